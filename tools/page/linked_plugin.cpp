// The plug-in loader of the host programs, for a build with no dynamic
// loading: the VST 2 plug-in is linked into the program, and "opening" it
// hands out its entry point, the function the library exports as `main`.
// The host code above the loader (the vrel tool's, the checksum program's)
// compiles unchanged.
#include <utility>

#include "tools/plugin_loader.h"
#include "vst2/aeffect.h"

// The plug-in's entry function (vst2/entry.h), which the library exports as
// `main`; declared here, since a host sees the interface, not the plug-in.
AEffect* pluginEntry(audioMasterCallback host) noexcept;

namespace vrel::tools {

namespace {

AEffect* VREL_CALLBACK linkedEntry(audioMasterCallback host) { return pluginEntry(host); }

// Any non-null handle: there is no library to release.
int gLinked;

}  // namespace

PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      entry_(std::exchange(other.entry_, nullptr)),
      error_(std::move(other.error_)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
    if (this != &other) {
        handle_ = std::exchange(other.handle_, nullptr);
        entry_ = std::exchange(other.entry_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

PluginLibrary::~PluginLibrary() { close(); }

bool PluginLibrary::open(const std::string&) {
    error_.clear();
    handle_ = &gLinked;
    entry_ = &linkedEntry;
    return true;
}

void PluginLibrary::close() noexcept {
    handle_ = nullptr;
    entry_ = nullptr;
}

}  // namespace vrel::tools
