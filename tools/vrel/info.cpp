/*
 * Implements the info and version commands. runInfo loads the plug-in and prints the record's
 * fields, which need no session. It then starts a session at 44.1 kHz with 512-frame blocks for
 * the queries that go through dispatch: versions, category, program, a parameter table and the
 * effCanDo answers. runVersion prints the tool's version, loads the plug-in and adds its record
 * version and any vendor version.
 */
#include <cstdio>
#include <string>

#include "tools/vrel/commands.h"
#include "tools/vrel/hosted_plugin.h"
#include "tools/vrel/settings.h"
#include "tools/vrel/tool_error.h"
#include "vst2/can_do.h"

namespace vrel::cli {

namespace {

std::string flagNames(VstInt32 flags) {
    static constexpr struct {
        VstInt32 bit;
        const char* name;
    } kFlags[] = {{effFlagsHasEditor, "HasEditor"},
                  {effFlagsHasClip, "HasClip"},
                  {effFlagsHasVu, "HasVu"},
                  {effFlagsCanMono, "CanMono"},
                  {effFlagsCanReplacing, "CanReplacing"},
                  {effFlagsProgramChunks, "ProgramChunks"},
                  {effFlagsIsSynth, "IsSynth"},
                  {effFlagsNoSoundInStop, "NoSoundInStop"},
                  {effFlagsExtIsAsync, "ExtIsAsync"},
                  {effFlagsExtHasBuffer, "ExtHasBuffer"}};
    std::string names;
    VstInt32 known = 0;
    // known gathers every named bit, so bits no entry names are still reported after the names;
    // for example HasEditor with CanReplacing gives "HasEditor CanReplacing", and no bits at all
    // gives "none".
    for (const auto& f : kFlags) {
        known |= f.bit;
        if (flags & f.bit) names += (names.empty() ? "" : " ") + std::string(f.name);
    }
    if (flags & ~known)
        names += (names.empty() ? "" : " ") + std::string("other bits 0x") +
                 std::to_string(flags & ~known);
    return names.empty() ? "none" : names;
}

}  // namespace

int runInfo(const std::string& path) {
    // An empty path becomes the default plug-in; a load failure throws ToolError, which main
    // reports with its exit code.
    HostedPlugin plugin(pluginPath(path));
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
    // Everything printed above is read straight from the record; the queries below go through the
    // dispatcher, so the effect is opened and resumed first.
    plugin.start(44100.0, 512);
    std::printf("VST version    %ld\n", static_cast<long>(plugin.dispatch(effGetVstVersion)));
    std::printf("category       %ld\n", static_cast<long>(plugin.dispatch(effGetPlugCategory)));
    std::printf("program        \"%s\"\n", plugin.programName().c_str());
    // The column widths here match the row format below, so headings sit over their values.
    std::printf("\n%-5s %-16s %-12s %-10s %-12s %s\n", "index", "name", "label", "value", "display",
                "range (value 0 .. 1)");
    for (int i = 0; i < plugin.numParams(); ++i) {
        std::printf("%-5d %-16s %-12s %-10.6f %-12s %s\n", i, plugin.paramName(i).c_str(),
                    plugin.paramLabel(i).c_str(), static_cast<double>(plugin.getParameter(i)),
                    plugin.paramDisplay(i).c_str(), displayRange(plugin, i).c_str());
    }
    std::printf("\ncan do (effCanDo: 1 yes, -1 no, 0 don't know)\n");
    for (const char* keyword : kPlugCanDoKeywords) {
        // dispatch takes a non-const pointer, so each constant keyword is copied into a string
        // whose data() may be handed over.
        std::string k = keyword;
        std::printf("  %-22s %ld\n", keyword,
                    static_cast<long>(plugin.dispatch(effCanDo, 0, 0, k.data())));
    }
    return kExitOk;
}

int runVersion(const std::string& path) {
    // Printed before the plug-in loads, so the tool's version appears even when loading then
    // fails.
    std::printf("vrel %s\n", VREL_VERSION);
    HostedPlugin plugin(pluginPath(path));
    const VstIntPtr vendor = plugin.dispatch(effGetVendorVersion);
    std::printf("plug-in %s: version %d", plugin.path().c_str(), plugin.record().version);
    // A vendor version of 0 is left out of the line.
    if (vendor != 0) std::printf(" (vendor version %ld)", static_cast<long>(vendor));
    std::printf("\n");
    return kExitOk;
}

}  // namespace vrel::cli
