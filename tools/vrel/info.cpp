#include <cstdio>
#include <string>

#include "host/can_do.h"
#include "tools/vrel/commands.h"
#include "tools/vrel/hosted_plugin.h"

namespace vrel::cli {

namespace {

std::string flagNames(VstInt32 flags) {
    static constexpr struct {
        VstInt32 bit;
        const char* name;
    } kFlags[] = {{effFlagsHasEditor, "HasEditor"},         {effFlagsHasClip, "HasClip"},
                  {effFlagsHasVu, "HasVu"},                 {effFlagsCanMono, "CanMono"},
                  {effFlagsCanReplacing, "CanReplacing"},   {effFlagsProgramChunks, "ProgramChunks"},
                  {effFlagsIsSynth, "IsSynth"},             {effFlagsNoSoundInStop, "NoSoundInStop"},
                  {effFlagsExtIsAsync, "ExtIsAsync"},       {effFlagsExtHasBuffer, "ExtHasBuffer"}};
    std::string names;
    VstInt32 known = 0;
    for (const auto& f : kFlags) {
        known |= f.bit;
        if (flags & f.bit) names += (names.empty() ? "" : " ") + std::string(f.name);
    }
    if (flags & ~known) names += (names.empty() ? "" : " ") + std::string("other bits 0x") +
                                 std::to_string(flags & ~known);
    return names.empty() ? "none" : names;
}

}  // namespace

int runInfo(const std::string& path) {
    HostedPlugin plugin(path.empty() ? defaultPluginPath() : path);
    const AEffect& r = plugin.record();
    std::printf("plug-in        %s\n", plugin.path().c_str());
    std::printf("magic          '%s'\n", fourCharText(r.magic).c_str());
    std::printf("unique ID      '%s' (%d)\n", fourCharText(r.uniqueID).c_str(), r.uniqueID);
    std::printf("version        %d\n", r.version);
    std::printf("inputs         %d\n", r.numInputs);
    std::printf("outputs        %d\n", r.numOutputs);
    std::printf("flags          %d: %s\n", r.flags, flagNames(r.flags).c_str());
    std::printf("programs       %d\n", r.numPrograms);
    std::printf("parameters     %d\n", r.numParams);
    std::printf("initial delay  %d samples\n", r.initialDelay);
    plugin.dispatch(effOpen);
    std::printf("VST version    %ld\n", static_cast<long>(plugin.dispatch(effGetVstVersion)));
    std::printf("category       %ld\n", static_cast<long>(plugin.dispatch(effGetPlugCategory)));
    std::printf("program        \"%s\"\n", plugin.programName().c_str());
    std::printf("\n%-5s %-16s %-12s %-10s %s\n", "index", "name", "label", "value", "display");
    for (int i = 0; i < plugin.numParams(); ++i) {
        std::printf("%-5d %-16s %-12s %-10.6f %s\n", i, plugin.paramName(i).c_str(),
                    plugin.paramLabel(i).c_str(), static_cast<double>(plugin.getParameter(i)),
                    plugin.paramDisplay(i).c_str());
    }
    std::printf("\ncan do (effCanDo: 1 yes, -1 no, 0 don't know)\n");
    for (const char* keyword : kPlugCanDoKeywords) {
        std::string k = keyword;
        std::printf("  %-22s %ld\n", keyword, static_cast<long>(plugin.dispatch(effCanDo, 0, 0, k.data())));
    }
    plugin.close();
    return 0;
}

}  // namespace vrel::cli
