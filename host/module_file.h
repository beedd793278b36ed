// module_file.h - a module file loaded into our host: dlopen on Linux,
// LoadLibrary on Windows, behind one interface.
#pragma once

#include <memory>
#include <string>

#include "host_sdk/host_abi.h"

namespace host {

class ModuleFile {
public:
    // Loads the file and finds its exported `main`, and `main_channels` where
    // it has one. On failure returns null and says why in `error`.
    static std::unique_ptr<ModuleFile> open(const std::string& path, std::string& error);
    ~ModuleFile();
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    // The module's `main`; valid while this object lives.
    ModuleEntry entry() const { return m_entry; }
    // The module's `main_channels` (host_sdk/host_abi.h), valid while this
    // object lives; null for a file without one (the Windows DLL, an older
    // build, another module), which is run one `main` instance a channel.
    ChannelsEntry channels_entry() const { return m_channels_entry; }
    const std::string& path() const { return m_path; }

private:
    ModuleFile(void* handle, ModuleEntry entry, ChannelsEntry channels_entry, std::string path);
    void* m_handle;
    ModuleEntry m_entry;
    ChannelsEntry m_channels_entry;
    std::string m_path;
};

}  // namespace host
