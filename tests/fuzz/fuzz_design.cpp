// libFuzzer entry: coefficient design and the control mappings.
#include <cstdio>
#include <cstdlib>

#include "actions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string failure = veltrane_fuzz::run_design_actions(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "design actions: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
