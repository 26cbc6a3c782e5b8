// The library's only export. C++ does not allow a function named `main` that
// returns a pointer, so the entry function has another name in the code and
// is exported under the symbol `main`: an asm label on ELF, the .def file on
// Windows.
#include "vst2/entry.h"

#if defined(_WIN32)
#include <windows.h>

extern "C" AEffect* VREL_CALLBACK vrelPluginMain(audioMasterCallback host) {
    return pluginEntry(host);
}

// The load hook: the library needs no set-up or tear-down of its own, so every
// notification succeeds.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#else
extern "C" __attribute__((visibility("default"))) AEffect* VREL_CALLBACK
vrelPluginMain(audioMasterCallback host) __asm__("main");

AEffect* VREL_CALLBACK vrelPluginMain(audioMasterCallback host) { return pluginEntry(host); }
#endif
