// real_module.h - the built module file, loaded once per test program the way
// a host loads it, for tests that see the module only through host/.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/module_file.h"

namespace integration {

class RealModule : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (file() == nullptr)
            file() = host::ModuleFile::open(VELTRANE_MODULE_FILE, error());
    }
    void SetUp() override
    {
        ASSERT_NE(file(), nullptr) << "cannot load " << VELTRANE_MODULE_FILE << ": " << error();
    }
    static ModuleEntry entry() { return file()->entry(); }

private:
    // Loaded once and kept until the program ends: instances of every test use it.
    static std::unique_ptr<host::ModuleFile>& file()
    {
        static std::unique_ptr<host::ModuleFile> loaded;
        return loaded;
    }
    static std::string& error()
    {
        static std::string why;
        return why;
    }
};

}  // namespace integration
