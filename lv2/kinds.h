// kinds.h - the bundle's plug-ins: each one's URI, module file and flavour,
// for the plug-in binary and the UI binary alike (the UI learns from its
// plug-in's URI which module file to measure and where its ports are).
#pragma once

#include <cstdint>
#include <string>

#include "host/flavours.h"

namespace veltrane_lv2 {

// One plug-in of the bundle.
struct Kind {
    const char* uri;
    const char* module_file;  // beside the binaries in the bundle
    int flavour;              // into host::flavours
    bool tables;              // the module is Veltrane's table design, which the exact cookbook's curve is drawn beside
};

constexpr Kind kinds[] = {
    {VELTRANE_LV2_URI, VELTRANE_LV2_MODULE_FILE, host::cv_flavour, true},
    {VELTRANE_LV2_EXACT_URI, VELTRANE_LV2_EXACT_MODULE_FILE, host::cv_flavour, false},
    {VELTRANE_LV2_URI "-mono", VELTRANE_LV2_MODULE_FILE, host::mono_flavour, true},
    {VELTRANE_LV2_URI "-stereo", VELTRANE_LV2_MODULE_FILE, host::stereo_flavour, true},
    {VELTRANE_LV2_EXACT_URI "-mono", VELTRANE_LV2_EXACT_MODULE_FILE, host::mono_flavour, false},
    {VELTRANE_LV2_EXACT_URI "-stereo", VELTRANE_LV2_EXACT_MODULE_FILE, host::stereo_flavour, false},
};
constexpr uint32_t kind_count = sizeof kinds / sizeof kinds[0];

// The plug-in `uri`, or null.
inline const Kind* find_kind(const char* uri)
{
    for (const Kind& k : kinds)
        if (host::same_text(k.uri, uri))
            return &k;
    return nullptr;
}

// `bundle_path` with `file` appended.
inline std::string in_bundle(const char* bundle_path, const char* file)
{
    std::string path = bundle_path;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + file;
}

}  // namespace veltrane_lv2
