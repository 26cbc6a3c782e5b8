// A host that loads a plug-in library, makes an instance, runs it for one
// block, closes it and unloads the library, 2,000 times over, as plug-in
// scanners and hosts that add and remove plug-ins do. After a warm-up the
// process's address space and resident memory must stay where they were:
// whatever a library leaves behind on every unload adds up here.
//
//   unload_cycles vst PLUGIN.so
//   unload_cycles lv2 LIBRARY.so BUNDLE_DIR
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vst2/aeffect.h"
#ifdef VREL_UNLOAD_LV2
#include <lv2/core/lv2.h>
#endif

namespace {

constexpr int kWarmUp = 100;
constexpr int kCycles = 2000;
// Allocator and loader bookkeeping may move by a page or two; a library
// that leaves something behind on every unload grows the process by
// kCycles times that.
constexpr long kSlackKb = 1024;

VstIntPtr VREL_CALLBACK host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct Memory {
    long sizeKb = -1;
    long residentKb = -1;
};

Memory readMemory() {
    Memory m;
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return m;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        std::sscanf(line, "VmSize: %ld kB", &m.sizeKb);
        std::sscanf(line, "VmRSS: %ld kB", &m.residentKb);
    }
    std::fclose(f);
    return m;
}

float in[2][64], out[2][64];

bool vstCycle(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "unload_cycles: %s\n", dlerror());
        return false;
    }
    auto entry = reinterpret_cast<VstPluginMainProc>(dlsym(library, "main"));
    AEffect* e = entry ? entry(&host) : nullptr;
    if (!e) {
        std::fprintf(stderr, "unload_cycles: %s gave no instance\n", path);
        dlclose(library);
        return false;
    }
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    float* ins[2] = {in[0], in[1]};
    float* outs[2] = {out[0], out[1]};
    e->processReplacing(e, ins, outs, 64);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    return dlclose(library) == 0;
}

#ifdef VREL_UNLOAD_LV2
bool lv2Cycle(const char* path, const char* bundle) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "unload_cycles: %s\n", dlerror());
        return false;
    }
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    const LV2_Descriptor* d = entry ? entry(0) : nullptr;
    LV2_Handle h = nullptr;
    const LV2_Feature* features[] = {nullptr};
    if (d) h = d->instantiate(d, 48000.0, bundle, features);
    if (!h) {
        std::fprintf(stderr, "unload_cycles: %s gave no instance\n", path);
        dlclose(library);
        return false;
    }
    float control = 0.5f;
    for (std::uint32_t port = 0; port < 5; ++port) d->connect_port(h, port, &control);
    d->connect_port(h, 5, in[0]);
    d->connect_port(h, 6, in[1]);
    d->connect_port(h, 7, out[0]);
    d->connect_port(h, 8, out[1]);
    if (d->activate) d->activate(h);
    d->run(h, 64);
    if (d->deactivate) d->deactivate(h);
    d->cleanup(h);
    return dlclose(library) == 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const bool vst = argc == 3 && std::strcmp(argv[1], "vst") == 0;
    const bool lv2 = argc == 4 && std::strcmp(argv[1], "lv2") == 0;
    if (!vst && !lv2) {
        std::fprintf(stderr, "usage: unload_cycles vst PLUGIN | lv2 LIBRARY BUNDLE\n");
        return 2;
    }
#ifndef VREL_UNLOAD_LV2
    if (lv2) {
        std::fprintf(stderr, "unload_cycles: built without the LV2 headers\n");
        return 2;
    }
#endif
    for (int i = 0; i < 64; ++i) in[0][i] = in[1][i] = static_cast<float>(i % 16) / 16.0f - 0.5f;
    auto cycle = [&] {
#ifdef VREL_UNLOAD_LV2
        if (lv2) return lv2Cycle(argv[2], argv[3]);
#endif
        return vstCycle(argv[2]);
    };
    for (int i = 0; i < kWarmUp; ++i)
        if (!cycle()) return 1;
    const Memory before = readMemory();
    for (int i = 0; i < kCycles; ++i)
        if (!cycle()) return 1;
    const Memory after = readMemory();
    if (before.sizeKb < 0 || before.residentKb < 0 || after.sizeKb < 0 || after.residentKb < 0) {
        std::fprintf(stderr, "unload_cycles: no VmSize/VmRSS in /proc/self/status\n");
        return 2;
    }
    std::printf("after %d warm-up cycles: VmSize %ld kB, VmRSS %ld kB\n", kWarmUp, before.sizeKb,
                before.residentKb);
    std::printf("after %d more cycles:    VmSize %ld kB, VmRSS %ld kB (%+ld kB, %+ld kB)\n",
                kCycles, after.sizeKb, after.residentKb, after.sizeKb - before.sizeKb,
                after.residentKb - before.residentKb);
    if (after.sizeKb - before.sizeKb > kSlackKb ||
        after.residentKb - before.residentKb > kSlackKb) {
        std::fprintf(stderr, "unload_cycles: the host grew by more than %ld kB\n", kSlackKb);
        return 1;
    }
    return 0;
}
