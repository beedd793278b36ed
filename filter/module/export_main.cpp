// The library's one exported function. C++ reserves the name `main` for the
// program entry, so the function has another name here and is exported as
// `main`: by an assembler label on ELF, by the .def file on Windows.
#include "filter/module/entry.h"

#if defined(_WIN32)
extern "C" HostRecord* veltrane_main(HostCallback host_callback);
#else
extern "C" __attribute__((visibility("default"))) HostRecord* veltrane_main(
    HostCallback host_callback) __asm__("main");
#endif

extern "C" HostRecord* veltrane_main(HostCallback host_callback)
{
    return veltrane::create_instance(host_callback);
}
