/*
 * Heap-allocates a Module and hands out only its host record.
 */
#include "filter/module/entry.h"

#include <new>

#include "filter/module/module.h"

namespace veltrane {

HostRecord* create_instance(HostCallback host_callback)
{
    // Exhausted memory gives null here, not an exception through the C entry.
    auto* module = new (std::nothrow) Module(host_callback);
    return module != nullptr ? module->host_record() : nullptr;
}

}  // namespace veltrane
