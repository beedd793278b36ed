// dll.h - the built Veltrane.dll, loaded once per test program through
// LoadLibrary/GetProcAddress the way a 32-bit Windows host loads it, and the
// x87 control word as the host sees it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host/module_file.h"

namespace windows_test {

// The x87 control word of the calling thread, read and written directly, so the
// host's view does not depend on the module's own helpers.
inline uint16_t x87_word()
{
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word) : : "memory");
    return word;
}

// Clears the exception flags first, as a host that unmasks exceptions must, so
// that flags left by earlier work do not trap at the next instruction.
inline void set_x87_word(uint16_t word)
{
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(word) : "memory");
}

constexpr uint16_t x87_all_masked = 0x003F;  // invalid, denormal, zero, overflow, underflow, precision
constexpr uint16_t x87_extended = 0x037F;    // 64-bit significand, all masked: MinGW programs
constexpr uint16_t x87_double = 0x027F;      // 53-bit significand, all masked: MSVC programs

// Restores the thread's x87 word when the test ends, whatever the test set.
class X87Guard {
public:
    X87Guard() : m_word(x87_word()) {}
    ~X87Guard() { set_x87_word(m_word); }
    X87Guard(const X87Guard&) = delete;
    X87Guard& operator=(const X87Guard&) = delete;

private:
    uint16_t m_word;
};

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
