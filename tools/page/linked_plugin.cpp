// How the host programs reach the plug-in in a build with no dynamic
// loading: it is linked into the program, and "opening" it hands out its
// entry point, the function the library exports as `main`. The loader's
// ownership (tools/plugin_loader.cpp) and the host code above it (the vrel
// tool's, the checksum program's) compile unchanged.
#include <string>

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

void* PluginLibrary::load(const std::string&, std::string&) { return &gLinked; }

VstPluginMainProc PluginLibrary::findEntry(void*) noexcept { return &linkedEntry; }

void PluginLibrary::unload(void*) noexcept {}

}  // namespace vrel::tools
