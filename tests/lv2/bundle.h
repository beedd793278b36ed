// bundle.h - what the LV2 tests share: the CV plug-ins' port indices as a
// host sees them, the bundle's plug-ins, and the bundle loaded into one lilv
// world per test program.
#pragma once

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace lv2_test {

// Port indices of the CV plug-ins (urn:quorvik:veltrane, -exact), as saved
// sessions know them.
enum : uint32_t {
    PORT_IN = 0,
    PORT_OUT = 1,
    PORT_FILTER_TYPE = 2,
    PORT_INPUT_MODE = 3,
    PORT_QUALITY = 4,
    PORT_FREQ = 5,       // then bandwidth, gain, a0, a1, a2, b1, b2
    PORT_BANDWIDTH = 6,
    PORT_GAIN = 7,
    PORT_FREQ_CV = 13,   // then bandwidth and gain CV
    PORT_ENABLED = 16,
    PORT_COUNT = 17,
};

enum class Flavour { cv, mono, stereo };

// An instance its owner activates once its ports are connected: deactivated
// and freed with its owner.
struct ActiveInstanceRelease {
    void operator()(LilvInstance* instance) const
    {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
};
using ActiveInstance = std::unique_ptr<LilvInstance, ActiveInstanceRelease>;

// One plug-in of the bundle.
struct PluginCase {
    const char* uri;
    const char* name;  // doap:name
    Flavour flavour;
    bool exact;
};

// The bundle's plug-ins: Veltrane Exact's only where its module is built.
inline std::vector<PluginCase> plugin_cases()
{
    std::vector<PluginCase> cases{
        {VELTRANE_LV2_URI, "Veltrane CV", Flavour::cv, false},
        {VELTRANE_LV2_URI "-mono", "Veltrane Mono (fast tables, rough below 200 Hz)", Flavour::mono, false},
        {VELTRANE_LV2_URI "-stereo", "Veltrane Stereo (fast tables, rough below 200 Hz)", Flavour::stereo, false},
    };
#ifdef VELTRANE_LV2_HAS_EXACT
    cases.push_back({VELTRANE_LV2_EXACT_URI, "Veltrane Exact CV", Flavour::cv, true});
    cases.push_back(
        {VELTRANE_LV2_EXACT_URI "-mono", "Veltrane Exact Mono (exact, precise low frequencies)", Flavour::mono, true});
    cases.push_back({VELTRANE_LV2_EXACT_URI "-stereo", "Veltrane Exact Stereo (exact, precise low frequencies)",
                     Flavour::stereo, true});
#endif
    return cases;
}

// A fixture whose test suite loads the built bundle, as a host finds it.
class LilvBundle : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        world = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, VELTRANE_LV2_BUNDLE "/");
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
    }
    static void TearDownTestSuite()
    {
        lilv_world_free(world);
        world = nullptr;
    }
    // The plug-in of `uri`, or null.
    static const LilvPlugin* plugin(const char* uri)
    {
        LilvNode* node = lilv_new_uri(world, uri);
        const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        lilv_node_free(node);
        return found;
    }
    static inline LilvWorld* world = nullptr;
};

}  // namespace lv2_test
