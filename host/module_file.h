// module_file.h - a module file loaded into our host: dlopen on Linux,
// LoadLibrary on Windows, behind one interface.
#pragma once

#include <memory>
#include <string>

#include "host_sdk/host_abi.h"

namespace host {

class ModuleFile {
public:
    // Loads the file and finds its exported `main`. On failure returns null and
    // says why in `error`.
    static std::unique_ptr<ModuleFile> open(const std::string& path, std::string& error);
    ~ModuleFile();
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    // The module's `main`; valid while this object lives.
    ModuleEntry entry() const { return m_entry; }
    const std::string& path() const { return m_path; }

private:
    ModuleFile(void* handle, ModuleEntry entry, std::string path);
    void* m_handle;
    ModuleEntry m_entry;
    std::string m_path;
};

}  // namespace host
