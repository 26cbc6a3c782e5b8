// Parameter settings: `--set NAME=VALUE`, preset files of the same lines,
// and values given in the parameter's own display unit.
#pragma once

#include <string>
#include <vector>

#include "tools/vrel/hosted_plugin.h"

namespace vrel::cli {

// One NAME=VALUE as the user wrote it, and where (for messages).
struct SettingText {
    std::string name;
    std::string value;
    std::string origin;  // "--set PreGain=0.5" or "warm.vrelpreset:3"
};

// Splits "NAME=VALUE"; throws ToolError (usage) without a name or '='.
SettingText parseSetOption(const std::string& text);

// The settings in a preset file: "name = value" lines, '#' starts a
// comment. Throws ToolError: file when unreadable, usage for a bad line.
std::vector<SettingText> readPreset(const std::string& path);

struct Setting {
    int index;
    float value;  // normalised, 0 to 1
};

// Finds each name (the parameter's name in any case, spaces, '_' and '-'
// ignored, or its index) and turns each value into the normalised value: a
// number from 0 to 1, or a number with the parameter's unit ("14dB"), found
// by searching the display (the plug-in must be started). Throws ToolError
// (usage) naming the valid choices.
std::vector<Setting> resolveSettings(HostedPlugin& plugin, const std::vector<SettingText>& texts);

// The names only, before anything is started; throws as above.
void checkNames(HostedPlugin& plugin, const std::vector<SettingText>& texts);

// The preset text for `settings` (the values as set, which a plug-in's
// read-back may not give exactly); the parameters not set appear as
// comments with their current display.
std::string presetText(HostedPlugin& plugin, const std::vector<Setting>& settings);

// What the parameter shows at 0 and at 1, e.g. "-inf .. 46.06 dB".
std::string displayRange(HostedPlugin& plugin, int index);

// The parameter's value as the tool shows it: Vrel's cut-offs and envelope
// in Hz and dB/s at the plug-in's sample rate ("940 Hz", "open", "25.7 dB/s"),
// any other parameter as the plug-in displays it ("14.00000 dB").
std::string shownInUnits(HostedPlugin& plugin, int index);

// "PreGain 0.02 (-0.82 dB), ..." for every parameter, shown as above.
std::string settingsSummary(HostedPlugin& plugin);

}  // namespace vrel::cli
