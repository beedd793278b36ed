// probe.cpp - one variant of the filter module as the design-space benchmark
// loads it (bench/space/space_bench.cpp): the module's entry, as its module
// file exports it, and a way to choose the unit its batch design runs on,
// which a module file does not give. Built once for each variant, as
// libveltrane_probe_table.so and libveltrane_probe_exact.so, each exporting
// only the two functions below, so that both variants live in one process
// without seeing each other's symbols.
#include <cstring>

#include "filter/module/entry.h"
#if defined(VELTRANE_PROBE_EXACT)
#include "filter/exact/choice.h"
namespace unit_choice = veltrane::exact;
#else
#include "filter/table/choice.h"
namespace unit_choice = veltrane::batch;
#endif

extern "C" {

// The module's `main`.
__attribute__((visibility("default"))) HostRecord* veltrane_probe_main(HostCallback host_callback)
{
    return veltrane::create_instance(host_callback);
}

// Chooses the unit named `name` for every batch from now on; false, with the
// choice unchanged, where there is no such unit or this CPU does not run it.
__attribute__((visibility("default"))) bool veltrane_probe_choose(const char* name)
{
    for (const auto& unit : unit_choice::units) {
        if (std::strcmp(unit.name, name) == 0 && unit.supported()) {
            unit_choice::choose(unit);
            return true;
        }
    }
    return false;
}

}  // extern "C"
