// The library's exported functions. C++ reserves the name `main` for the
// program entry, so the function has another name here and is exported as
// `main`: by an assembler label on ELF, by the .def file on Windows.
//
// Native module files also export `main_channels`, which makes an instance
// of several channels with the same controls (filter/module/channels.h) for
// the hosts of this project's own that run multichannel audio (the LV2
// plug-ins' Stereo flavours, the tool's multichannel files). The Windows
// DLL, whose hosts make one instance a channel, exports `main` alone.
#include "filter/module/channels.h"
#include "filter/module/entry.h"

#if defined(_WIN32)
extern "C" HostRecord* veltrane_main(HostCallback host_callback);
#else
extern "C" __attribute__((visibility("default"))) HostRecord* veltrane_main(
    HostCallback host_callback) __asm__("main");
#endif

// VELTRANE_MAIN_ONLY: a file as older builds were, `main` alone (the host
// tests run such a file one instance a channel).
#if !defined(_WIN32) && !defined(VELTRANE_MAIN_ONLY)
extern "C" __attribute__((visibility("default"))) HostRecord* main_channels(HostCallback host_callback,
                                                                           int32_t channels);

extern "C" HostRecord* main_channels(HostCallback host_callback, int32_t channels)
{
    return veltrane::create_channels_instance(host_callback, channels);
}
#endif

extern "C" HostRecord* veltrane_main(HostCallback host_callback)
{
    return veltrane::create_instance(host_callback);
}
