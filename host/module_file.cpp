/*
 * Loads a shared library through the platform's loader and keeps it loaded while its entry points
 * may be called. Small helpers hide the difference between Windows and the dlopen systems, so the
 * rest is written once. ModuleFile::open loads the file, looks up the symbols and hands the handle
 * to a new object, whose destructor unloads it.
 */
#include "module_file.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

namespace {

#if defined(_WIN32)
void* load(const std::string& path, std::string& error)
{
    HMODULE handle = LoadLibraryA(path.c_str());
    if (handle == nullptr)
        error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(handle);
}

void* find(void* handle, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void unload(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* load(const std::string& path, std::string& error)
{
    // RTLD_NOW resolves every undefined symbol here, so a missing one fails the load instead of a
    // later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "cannot load " + path;
    }
    return handle;
}

void* find(void* handle, const char* name) { return dlsym(handle, name); }

void unload(void* handle) { dlclose(handle); }
#endif

}  // namespace

std::unique_ptr<ModuleFile> ModuleFile::open(const std::string& path, std::string& error)
{
    void* handle = load(path, error);
    if (handle == nullptr)
        return nullptr;
    void* symbol = find(handle, "main");
    if (symbol == nullptr) {
        error = path + " is not a module: it exports no function `main`";
        // No object owns the handle yet, so this path has to unload it itself.
        unload(handle);
        return nullptr;
    }
    ModuleEntry entry;
    static_assert(sizeof entry == sizeof symbol, "function and data pointers differ in size");
    // Copying the bytes makes a function pointer of the data pointer without a cast between the
    // two kinds.
    std::memcpy(&entry, &symbol, sizeof entry);
    ChannelsEntry channels_entry = nullptr;
    if (void* channels = find(handle, "main_channels"))
        std::memcpy(&channels_entry, &channels, sizeof channels_entry);
    return std::unique_ptr<ModuleFile>(new ModuleFile(handle, entry, channels_entry, path));
}

ModuleFile::ModuleFile(void* handle, ModuleEntry entry, ChannelsEntry channels_entry, std::string path)
    : m_handle(handle), m_entry(entry), m_channels_entry(channels_entry), m_path(std::move(path))
{
}

ModuleFile::~ModuleFile() { unload(m_handle); }

}  // namespace host
