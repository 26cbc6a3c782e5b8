#include "tools/plugin_loader.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vrel::tools {

namespace {

#if defined(_WIN32)
void* loadLibrary(const std::string& path, std::string& error) {
    HMODULE module = ::LoadLibraryA(path.c_str());
    if (!module)
        error = "cannot load " + path + " (error " + std::to_string(::GetLastError()) + ")";
    return reinterpret_cast<void*>(module);
}
void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name));
}
void unloadLibrary(void* handle) { ::FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* loadLibrary(const std::string& path, std::string& error) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : "cannot load " + path;
    }
    return handle;
}
void* findSymbol(void* handle, const char* name) { return ::dlsym(handle, name); }
void unloadLibrary(void* handle) { ::dlclose(handle); }
#endif

}  // namespace

PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      entry_(std::exchange(other.entry_, nullptr)),
      error_(std::move(other.error_)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        entry_ = std::exchange(other.entry_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

PluginLibrary::~PluginLibrary() { close(); }

bool PluginLibrary::open(const std::string& path) {
    close();
    error_.clear();
    handle_ = loadLibrary(path, error_);
    if (!handle_) return false;
    entry_ = reinterpret_cast<VstPluginMainProc>(findSymbol(handle_, "main"));
    if (!entry_) {
        error_ = path + " has no entry point 'main': not a VST 2 plug-in";
        close();
        return false;
    }
    return true;
}

void PluginLibrary::close() noexcept {
    if (handle_) unloadLibrary(handle_);
    handle_ = nullptr;
    entry_ = nullptr;
}

}  // namespace vrel::tools
