// entry.h - creating an instance, as the exported entry `main` does.
#pragma once

#include "host_sdk/host_abi.h"

namespace veltrane {

// Constructs a Module with the host callback (may be null) and returns the
// address of its host record; null if the object cannot be created. Neither
// opens the module nor calls the host.
HostRecord* create_instance(HostCallback host_callback);

}  // namespace veltrane
