// dll.h - the built Veltrane.dll, loaded once per test program through
// LoadLibrary/GetProcAddress the way a 32-bit Windows host loads it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/module_file.h"
#include "tests/support/host_fp.h"

namespace windows_test {

class Dll {
public:
    // The module's `main`; fails the calling test when the DLL does not load.
    static ModuleEntry entry()
    {
        static std::string error;
        static const std::unique_ptr<host::ModuleFile> file =
            host::ModuleFile::open(VELTRANE_MODULE_FILE, error);
        EXPECT_NE(file, nullptr) << "cannot load " << VELTRANE_MODULE_FILE << ": " << error;
        return file != nullptr ? file->entry() : nullptr;
    }
};

}  // namespace windows_test
