// Opens a plug-in file the way a host does and finds its entry point `main`.
//
// PluginLibrary owns what it opened and hands it on when moved
// (plugin_loader.cpp). How a plug-in is reached is one of two files, linked
// with it: shared_library.cpp opens a library file (dlopen or LoadLibrary);
// page/linked_plugin.cpp, for a build with no dynamic loading, gives the
// entry point of the plug-in linked into the program.
#pragma once

#include <string>

#include "vst2/aeffect.h"

namespace vrel::tools {

class PluginLibrary {
public:
    PluginLibrary() = default;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;
    ~PluginLibrary();

    // Loads the library at `path`. On failure returns false and says why in
    // error().
    bool open(const std::string& path);
    // Unloads the library. Records it created must be closed before.
    void close() noexcept;

    bool isOpen() const noexcept { return handle_ != nullptr; }
    // The exported `main`, or null when the library has none.
    VstPluginMainProc entry() const noexcept { return entry_; }
    const std::string& error() const noexcept { return error_; }

private:
    // How a plug-in is reached, from the file linked in. `load` returns a
    // non-null handle, or null with the reason in `error`; `findEntry` the
    // entry point `main` of a handle `load` returned, or null; `unload`
    // releases such a handle.
    static void* load(const std::string& path, std::string& error);
    static VstPluginMainProc findEntry(void* handle) noexcept;
    static void unload(void* handle) noexcept;

    void* handle_ = nullptr;
    VstPluginMainProc entry_ = nullptr;
    std::string error_;
};

}  // namespace vrel::tools
