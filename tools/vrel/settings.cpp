/*
 * Turns settings written as NAME=VALUE, from `--set` options or preset lines, into parameter
 * indices and normalised 0-to-1 values for a hosted plug-in, and prints settings back as preset
 * text and one-line summaries. A name matches by its key(), which ignores case, spaces, '_' and
 * '-', or else by a decimal index. A value is a plain number from 0 to 1, a number in the engine
 * table's unit converted by formula, or a number in the plug-in's own label unit, found by
 * bisecting over what the display shows. The helpers that probe the display set the parameter and
 * read paramDisplay, then put back the value they kept, so the parameter ends as it began.
 * Failures throw ToolError with the usage or file exit code, and the message starts with the
 * setting's origin.
 */
#include "tools/vrel/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "engine/parameter_units.h"
#include "tools/vrel/text.h"
#include "tools/vrel/tool_error.h"

namespace vrel::cli {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so a preset saved with CRLF line ends
// still parses; an empty or all-blank string gives "".
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Names and units compared without case, spaces, '_' or '-'.
std::string key(const std::string& s) {
    // Example: "Pre_Gain" and "pre gain" both give "pregain".
    std::string k;
    for (char c : lower(s))
        if (c != ' ' && c != '_' && c != '-') k += c;
    return k;
}

// Builds the error-message list of every parameter as its index and quoted name, e.g. `0
// "PreGain", 1 "..."`.
std::string validNames(HostedPlugin& plugin) {
    std::string names;
    for (int i = 0; i < plugin.numParams(); ++i)
        names += (i ? ", " : "") + std::to_string(i) + " \"" + plugin.paramName(i) + "\"";
    return "valid parameters: " + names;
}

// A name match is tried first, so a parameter whose name is itself all digits wins over reading
// the text as an index.
int findParameter(HostedPlugin& plugin, const SettingText& s) {
    for (int i = 0; i < plugin.numParams(); ++i)
        if (key(plugin.paramName(i)) == key(s.name)) return i;
    // Only plain digits, fewer than six of them, are read as an index, so stoi cannot overflow and
    // a sign is never accepted; "3" picks parameter 3 only if there are more than three.
    if (!s.name.empty() && s.name.size() < 6 &&
        std::all_of(s.name.begin(), s.name.end(),
                    [](unsigned char c) { return std::isdigit(c); })) {
        const int n = std::stoi(s.name);
        if (n < plugin.numParams()) return n;
    }
    throw ToolError(kExitUsage,
                    s.origin + ": no parameter \"" + s.name + "\"; " + validNames(plugin));
}

// A display text as a number: "-46.1", or "-oo"/"-inf" for minus infinity.
std::optional<double> displayNumber(const std::string& text) {
    // Lowercased first, so "-INF" and "-Inf" match the spellings below.
    const std::string t = lower(trim(text));
    if (t == "-oo" || t == "-inf" || t == "-infinity") return -INFINITY;
    if (t == "oo" || t == "+oo" || t == "inf" || t == "+inf") return INFINITY;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // Rejects text with no leading number and text with anything after the number, so "-46.1 dB"
    // gives no number because " dB" is left over.
    if (end == t.c_str() || trim(end) != "") return std::nullopt;
    return v;
}

// The normalised value whose display is closest to `target`, by bisection:
// the display must rise or fall steadily from 0 to 1.
float invertDisplay(HostedPlugin& plugin, int index, double target, const SettingText& s) {
    // The current value is kept so that every exit, including both throws, restores it.
    const float kept = plugin.getParameter(index);
    auto shownAt = [&](float v) {
        plugin.setParameter(index, v);
        return displayNumber(plugin.paramDisplay(index));
    };
    // Both ends are probed before the search; either one showing no number makes the search
    // impossible.
    const auto low = shownAt(0.0f), high = shownAt(1.0f);
    if (!low || !high) {
        plugin.setParameter(index, kept);
        throw ToolError(kExitUsage, s.origin + ": " + plugin.paramName(index) +
                                        " shows no number to search; give a value from 0 to 1");
    }
    // A flat display counts as rising.
    const bool rising = *high >= *low;
    // A target outside the two ends is rejected before any bisection, with the reachable range in
    // the message.
    if (target < std::min(*low, *high) || target > std::max(*low, *high)) {
        plugin.setParameter(index, kept);
        throw ToolError(kExitUsage, s.origin + ": " + plugin.paramName(index) + " reaches " +
                                        displayRange(plugin, index) + " only");
    }
    float lo = 0.0f, hi = 1.0f;
    // Forty halvings exceed a float's precision, so the loop normally stops earlier at the check
    // below, when the midpoint can no longer differ from an end.
    for (int step = 0; step < 40; ++step) {
        const float mid = lo + (hi - lo) / 2;
        if (mid == lo || mid == hi) break;
        // A midpoint showing no number is placed on the side of 0 in both directions: minus
        // infinity when rising, plus infinity when falling, so the search then moves upward.
        const double shown = shownAt(mid).value_or(rising ? -INFINITY : INFINITY);
        // Example: rising display 0 .. 46 dB, target 14; if 0.5 shows 20, then 20 < 14 is false,
        // which differs from rising, so hi becomes 0.5.
        if ((shown < target) == rising)
            lo = mid;
        else
            hi = mid;
    }
    // Picks whichever end of the final interval shows the nearer number; an end with no number
    // counts as infinitely far, and a tie goes to lo.
    const double errLo = std::fabs(shownAt(lo).value_or(INFINITY) - target);
    const double errHi = std::fabs(shownAt(hi).value_or(INFINITY) - target);
    plugin.setParameter(index, kept);
    return errLo <= errHi ? lo : hi;
}

// Vrel's parameter `index`, as its name and label show: it also takes the
// unit of the engine's table (Hz, dB/s, dB), converted as every format does.
const UnitInfo* vrelUnits(HostedPlugin& plugin, int index) {
    // Table units apply only when the hosted parameter's name and label both equal the engine
    // table's entry; any other plug-in or index gives nullptr.
    if (!isParam(index) || plugin.paramName(index) != kParams[index].name ||
        plugin.paramLabel(index) != kParams[index].label)
        return nullptr;
    return &kParams[index].units;
}

std::string shortNumber(double v) {
    char text[32];
    // Seven significant digits, so 20000 prints as "20000" and 0.1 as "0.1", with no trailing
    // zeros.
    std::snprintf(text, sizeof text, "%.7g", v);
    return text;
}

// A value in the unit of the engine's table at the plug-in's sample rate;
// the range's ends are "-inf"/"inf" too where they stand for no number.
float unitValue(HostedPlugin& plugin, int index, double number, const SettingText& s) {
    const UnitInfo& c = kParams[index].units;
    // A number beyond the top (or the bottom) of a range whose end is special stands for that end
    // and is accepted, e.g. a cut-off above its maximum meaning the special top.
    const bool special = (c.special == SpecialEnd::Top && number > c.maximum) ||
                         (c.special == SpecialEnd::Bottom && number < c.minimum);
    // Written as a negated range test so that a NaN also fails and is rejected.
    if (!special && !(number >= c.minimum && number <= c.maximum)) {
        std::string range =
            shortNumber(c.minimum) + " .. " + shortNumber(c.maximum) + " " + c.unitText;
        if (c.special != SpecialEnd::None)
            range += std::string(" (") + (c.special == SpecialEnd::Top ? "the top" : "the bottom") +
                     " is " + c.specialName + ")";
        throw ToolError(kExitUsage, s.origin + ": " + plugin.paramName(index) + " takes " + range);
    }
    // The conversion depends on the plug-in's sample rate, so the same Hz value can map to
    // different normalised values at different rates.
    return normalisedFromUnit(index, static_cast<float>(number), plugin.sampleRate());
}

float valueFor(HostedPlugin& plugin, int index, const SettingText& s) {
    const std::string text = trim(s.value);
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // strtod always sets `end`, and whatever follows the number is the unit: "14dB" gives 14 and
    // "dB".
    const std::string unit = trim(end ? end : "");
    if (end == text.c_str())
        throw ToolError(kExitUsage, s.origin +
                                        ": the value must be a number from 0 to 1, or a number "
                                        "with the unit " +
                                        plugin.paramLabel(index));
    // Order of cases: no unit means a 0-to-1 value, then the table unit converts directly, then
    // the label unit bisects over the display, and anything else is an error.
    if (unit.empty()) {
        // The negated test also rejects NaN.
        if (!(number >= 0.0 && number <= 1.0))
            throw ToolError(kExitUsage, s.origin +
                                            ": the value must be a number from 0 to 1 "
                                            "(or with its unit: " +
                                            displayRange(plugin, index) + ")");
        return static_cast<float>(number);
    }
    const std::string label = plugin.paramLabel(index);
    const UnitInfo* units = vrelUnits(plugin, index);
    if (units && key(unit) == key(units->unitText)) return unitValue(plugin, index, number, s);
    // An empty label never matches, so a parameter without a label accepts only the table unit or
    // a bare 0-to-1 value.
    if (key(label).empty() || key(unit) != key(label))
        throw ToolError(kExitUsage, s.origin + ": " + plugin.paramName(index) + " takes \"" +
                                        (units && key(units->unitText) != key(label)
                                             ? std::string(units->unitText) + "\" or \""
                                             : "") +
                                        label + "\", not \"" + unit +
                                        "\"; or give a value from 0 to 1");
    return invertDisplay(plugin, index, number, s);
}

}  // namespace

SettingText parseSetOption(const std::string& text) {
    // Splits at the first '=', so a value may itself contain '='; the origin keeps the whole
    // option text for messages.
    const auto eq = text.find('=');
    if (eq == std::string::npos || trim(text.substr(0, eq)).empty())
        throw ToolError(kExitUsage, "--set " + text + ": expected NAME=VALUE");
    return {trim(text.substr(0, eq)), trim(text.substr(eq + 1)), "--set " + text};
}

std::vector<SettingText> readPreset(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw ToolError(kExitFile, "cannot read the preset " + path);
    std::vector<SettingText> settings;
    // Every physical line is counted, blank and comment lines included, so the origin names the
    // real line in the file.
    int number = 0;
    for (std::string line; std::getline(file, line);) {
        ++number;
        // Only the first line can carry a UTF-8 byte order mark, and it is removed before parsing.
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // a BOM
        // Everything from the first '#' on is dropped, even a '#' that appears inside a value.
        const std::string content = trim(line.substr(0, line.find('#')));
        if (content.empty()) continue;
        const std::string origin = path + ":" + std::to_string(number);
        const auto eq = content.find('=');
        if (eq == std::string::npos || trim(content.substr(0, eq)).empty())
            throw ToolError(kExitUsage,
                            origin + ": expected \"name = value\", found \"" + content + "\"");
        settings.push_back({trim(content.substr(0, eq)), trim(content.substr(eq + 1)), origin});
    }
    return settings;
}

void checkNames(HostedPlugin& plugin, const std::vector<SettingText>& texts) {
    // Only the lookup's throw matters here; the index found is discarded.
    for (const auto& s : texts) findParameter(plugin, s);
}

std::vector<Setting> resolveSettings(HostedPlugin& plugin, const std::vector<SettingText>& texts) {
    std::vector<Setting> settings;
    for (const auto& s : texts) {
        // Settings resolve in the order given, duplicates included; bisection may move a parameter
        // while probing but restores it, and nothing here applies the values.
        const int index = findParameter(plugin, s);
        settings.push_back({index, valueFor(plugin, index, s)});
    }
    return settings;
}

std::string presetText(HostedPlugin& plugin, const std::vector<Setting>& settings) {
    std::string text = "# vrel preset: name = value from 0 to 1 (the display in the comment)\n";
    for (int i = 0; i < plugin.numParams(); ++i) {
        const Setting* set = nullptr;
        for (const auto& s : settings)
            if (s.index == i) set = &s;  // the last one counts
        char line[512];
        // The comment shows the plug-in's current display, which reflects the set value only if
        // the settings were applied before this call.
        const std::string shows = trim(plugin.paramDisplay(i)) + " " + plugin.paramLabel(i);
        if (set)
            std::snprintf(line, sizeof line, "%-16s = %-12.9g # %s\n", plugin.paramName(i).c_str(),
                          static_cast<double>(set->value), shows.c_str());
        else
            std::snprintf(line, sizeof line, "# %-14s (not set: %s)\n", plugin.paramName(i).c_str(),
                          shows.c_str());
        text += line;
    }
    return text;
}

std::string displayRange(HostedPlugin& plugin, int index) {
    // Probes both ends, then restores the kept value so the parameter is unchanged afterwards.
    const float kept = plugin.getParameter(index);
    plugin.setParameter(index, 0.0f);
    const std::string low = trim(plugin.paramDisplay(index));
    plugin.setParameter(index, 1.0f);
    const std::string high = trim(plugin.paramDisplay(index));
    plugin.setParameter(index, kept);
    return low + " .. " + high + " " + plugin.paramLabel(index);
}

std::string shownInUnits(HostedPlugin& plugin, int index) {
    // Vrel's cut-offs and envelope in Hz and dB/s at the sample rate; every
    // other parameter as the plug-in shows it.
    const UnitInfo* units = vrelUnits(plugin, index);
    // Converts through the table only when the table unit differs from the plug-in's label;
    // otherwise the plug-in's own display already shows that unit.
    if (units && key(units->unitText) != key(plugin.paramLabel(index)))
        return unitText(index, plugin.getParameter(index), plugin.sampleRate());
    return trim(plugin.paramDisplay(index)) + " " + plugin.paramLabel(index);
}

std::string settingsSummary(HostedPlugin& plugin) {
    std::string text;
    for (int i = 0; i < plugin.numParams(); ++i) {
        const std::string shows = shownInUnits(plugin, i);
        char part[256];
        // Each part is the name, the normalised value to four significant digits, and the shown
        // value in parentheses; only the first part has no leading ", ".
        std::snprintf(part, sizeof part, "%s%s %.4g (%s)", i ? ", " : "",
                      plugin.paramName(i).c_str(), static_cast<double>(plugin.getParameter(i)),
                      shows.c_str());
        text += part;
    }
    return text;
}

}  // namespace vrel::cli
