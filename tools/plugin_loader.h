// Opens a plug-in file the way a host does and finds its entry point `main`.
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
    void* handle_ = nullptr;
    VstPluginMainProc entry_ = nullptr;
    std::string error_;
};

}  // namespace vrel::tools
