// How the host programs reach a plug-in: its library file, opened with
// dlopen (LoadLibrary on Windows), and its exported `main`.
#include <string>

#include "tools/plugin_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vrel::tools {

#if defined(_WIN32)
// Returns null on failure with the reason, which includes GetLastError's code, in `error`; open()
// then returns false without looking for an entry.
void* PluginLibrary::load(const std::string& path, std::string& error) {
    HMODULE module = ::LoadLibraryA(path.c_str());
    if (!module)
        error = "cannot load " + path + " (error " + std::to_string(::GetLastError()) + ")";
    return reinterpret_cast<void*>(module);
}

VstPluginMainProc PluginLibrary::findEntry(void* handle) noexcept {
    return reinterpret_cast<VstPluginMainProc>(
        ::GetProcAddress(static_cast<HMODULE>(handle), "main"));
}

void PluginLibrary::unload(void* handle) noexcept { ::FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* PluginLibrary::load(const std::string& path, std::string& error) {
    // RTLD_NOW resolves every symbol now, so a missing dependency fails this open instead of a
    // later call; RTLD_LOCAL keeps the plug-in's symbols from resolving other libraries.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null; the path then stands in the message.
        const char* why = ::dlerror();
        error = why ? why : "cannot load " + path;
    }
    return handle;
}

// open() treats null as "not a VST 2 plug-in" and closes the handle.
VstPluginMainProc PluginLibrary::findEntry(void* handle) noexcept {
    return reinterpret_cast<VstPluginMainProc>(::dlsym(handle, "main"));
}

void PluginLibrary::unload(void* handle) noexcept { ::dlclose(handle); }
#endif

}  // namespace vrel::tools
