// PluginLibrary's ownership: one handle, released once, handed on by a move.
// `load`, `findEntry` and `unload` come from the file that says how a plug-in
// is reached (shared_library.cpp or page/linked_plugin.cpp).
#include "tools/plugin_loader.h"

#include <utility>

namespace vrel::tools {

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
    handle_ = load(path, error_);
    if (!handle_) return false;
    entry_ = findEntry(handle_);
    if (!entry_) {
        error_ = path + " has no entry point 'main': not a VST 2 plug-in";
        close();
        return false;
    }
    return true;
}

void PluginLibrary::close() noexcept {
    if (handle_) unload(handle_);
    handle_ = nullptr;
    entry_ = nullptr;
}

}  // namespace vrel::tools
