// Writes the LV2 bundle's description from the engine's parameter tables, so
// the ports, their ranges and defaults are the numbers the plug-in uses:
//   vrel_ttl bundle DIR URI BINARY MINOR MICRO LICENSE MAINTAINER
//       manifest.ttl, vrel.ttl and presets.ttl in DIR
//   vrel_ttl readme
//       the README's table of the controls, in Markdown
//   vrel_ttl normalised INDEX VALUE RATE
//       the 0-to-1 value of parameter INDEX for VALUE in its unit (for tests)
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "engine/parameter_units.h"
#include "lv2/vrel_lv2_ports.h"

namespace {

using namespace vrel;

// A float as Turtle reads it back to the same float: the shortest digits, as
// an xsd:decimal literal, digits and a point, never an exponent (1e+05 is an
// xsd:double, which some hosts do not read: Qtractor left such a preset value
// unset).
std::string number(float v) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed).ptr;
    std::string s(text, end);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// The text a stream has built. Writing a null string fails a stream and cuts
// everything after it, so a failed stream stops the generator.
std::string text(const std::ostringstream& t) {
    if (!t) {
        std::fputs("vrel_ttl: a description could not be built whole\n", stderr);
        std::exit(1);
    }
    return t.str();
}

// What each control does, for the description's rdfs:comment.
constexpr const char* kMeaning[] = {
    "The -3 dB point of the low-pass before the shaper. At the top of the range, open, the "
    "signal passes unchanged; a value at or above half the sample rate sets the -3 dB point "
    "there.",
    "How fast the peak envelope that scales the output falls after a peak. At the top of the "
    "range it follows every sample (instant).",
    "Drive into the sine shaper: 0 dB is a drive of 1, 46 dB of 201.",
    "The -3 dB point of the low-pass after the shaper. At the top of the range, open, the "
    "signal passes unchanged; a value at or above half the sample rate sets the -3 dB point "
    "there.",
    "Output gain. At the bottom of the range: silence.",
};
static_assert(std::size(kMeaning) == kNumParams, "one meaning per parameter");

// How the VST 2 parameter of the same name turns 0 to 1 into its coefficient.
constexpr const char* kVst2Mapping[] = {
    "weight of the new sample v³",
    "decay per sample v^0.0025 · (1 − 2⁻²³)",
    "drive 200·v + 1",
    "weight of the new sample v³",
    "gain 3·v",
};
static_assert(std::size(kVst2Mapping) == kNumParams, "one mapping per parameter");

// A factory preset: a value in its unit for every parameter.
struct Preset {
    const char* id;
    const char* label;
    float values[kNumParams];  // PreCutOff, Env speed, PreGain, PostCutOff, PostGain
};

constexpr Preset kPresets[] = {
    {"warm_saturation", "Warm Saturation", {12000.0f, 26.0f, 12.0f, 9000.0f, 0.0f}},
    {"soft_fold", "Soft Fold", {kOpenCutoff, 26.0f, 24.0f, 7000.0f, -2.0f}},
    {"wavefold_fuzz", "Wavefold Fuzz", {kOpenCutoff, 40.0f, 40.0f, 5000.0f, -3.0f}},
    {"dark_drone", "Dark Drone", {400.0f, 6.0f, 30.0f, 1500.0f, 3.0f}},
    {"ring_buzz", "Ring Buzz", {8000.0f, 100000.0f, 18.0f, 6000.0f, 0.0f}},
};

// Each unit as a unit of the description's own, with its symbol and name:
// the controls' names carry the unit ("PreGain (dB)") for the hosts that show
// no unit (jalv, Qtractor), and a host that adds a unit to the name does so
// only for a unit it can name by a URI (Audacity shows "PreGain (dB) (db)"
// for units:db) or draws it with its units:render or its own text for a
// known unit (Ardour shows "6.02 dB" beside the name).
std::string unitResource(Unit unit) {
    const char *label = "", *symbol = "";
    switch (unit) {
        case Unit::Hertz: label = "hertz", symbol = "Hz"; break;
        case Unit::Decibels: label = "decibels", symbol = "dB"; break;
        case Unit::DecibelsPerSecond: label = "decibels per second", symbol = "dB/s"; break;
    }
    return std::string("[\n            a units:Unit ;\n            rdfs:label \"") + label +
           "\" ;\n            units:symbol \"" + symbol + "\"\n        ]";
}

float legacyDefault(int i) { return kParams[i].defaultValue; }

std::string controlPorts(const std::string& uri) {
    std::ostringstream t;
    for (int i = 0; i < kNumParams; ++i) {
        t << "[\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:index "
          << lv2::kFirstLegacy + i << " ;\n        lv2:symbol \"" << kParams[i].symbol
          << "\" ;\n        lv2:name \"" << kParams[i].name
          << " (0 to 1)\" ;\n        rdfs:comment \"The VST 2 parameter's value from 0 to 1, "
             "as sessions of the first release saved it; the "
          << kParams[i].units.symbol
          << " control sets the same parameter in its unit.\" ;\n        lv2:default "
          << number(legacyDefault(i)) << " ;\n        lv2:minimum " << number(kParams[i].minimum)
          << " ;\n        lv2:maximum " << number(kParams[i].maximum) << " ;\n        pg:group <"
          << uri << "#first_release> ;\n"
          << "        lv2:portProperty pprops:notOnGUI\n    ] , ";
    }
    for (int i = 0; i < kNumParams; ++i) {
        const UnitInfo& c = kParams[i].units;
        t << "[\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:index "
          << lv2::kFirstUnit + i << " ;\n        lv2:symbol \"" << c.symbol
          << "\" ;\n        lv2:name \"" << kParams[i].name << " (" << c.unitText
          << ")\" ;\n        rdfs:comment \"" << kMeaning[i] << "\" ;\n        lv2:default "
          << number(c.initial) << " ;\n        lv2:minimum " << number(c.minimum)
          << " ;\n        lv2:maximum " << number(c.maximum) << " ;\n        units:unit "
          << unitResource(c.unit) << " ;\n";
        if (c.logarithmic) t << "        lv2:portProperty pprops:logarithmic ;\n";
        if (c.special != SpecialEnd::None)
            t << "        lv2:scalePoint [ rdfs:label \"" << c.specialName << "\" ; rdf:value "
              << number(c.special == SpecialEnd::Top ? c.maximum : c.minimum) << " ] ;\n";
        t << "    ] , ";
    }
    return text(t);
}

// The oversampling choice and the latency it brings, after every port of the
// first release so that saved sessions keep their indices.
std::string oversamplingPorts() {
    std::ostringstream t;
    t << "[\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " << lv2::kOversampling
      << " ;\n        lv2:symbol \"oversampling\" ;\n        lv2:name \"Oversampling\" ;\n"
      << "        rdfs:comment \"Runs the effect at 2, 4, 8 or 16 times the sample rate, every "
         "control kept in its unit, so that less of what the shaper makes above half the rate "
         "folds back into the band; 1 is the effect at the rate, as the VST 2 plug-in has it. "
         "Each step costs CPU and adds a few frames of latency.\" ;\n"
      << "        lv2:default 1 ;\n        lv2:minimum 1 ;\n        lv2:maximum 16 ;\n"
      << "        lv2:portProperty lv2:integer , lv2:enumeration ;\n";
    for (int n : {1, 2, 4, 8, 16})
        t << "        lv2:scalePoint [ rdfs:label \""
          << (n == 1 ? std::string("1x (off)") : std::to_string(n) + "x") << "\" ; rdf:value " << n
          << " ] ;\n";
    t << "    ] , [\n        a lv2:OutputPort , lv2:ControlPort ;\n        lv2:index "
      << lv2::kLatency
      << " ;\n        lv2:symbol \"latency\" ;\n        lv2:name \"Latency (frames)\" ;\n"
      << "        rdfs:comment \"The frames the output lags the input by: 0 without "
         "oversampling.\" ;\n"
      << "        lv2:minimum 0 ;\n        lv2:maximum 16 ;\n"
      << "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
      << "        lv2:designation lv2:latency\n    ] .\n";
    return text(t);
}

std::string pluginDescription(const std::string& uri, const std::string& minor,
                              const std::string& micro, const std::string& license,
                              const std::string& maintainer) {
    std::ostringstream t;
    t << "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
         "@prefix foaf:   <http://xmlns.com/foaf/0.1/> .\n"
         "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix pg:     <http://lv2plug.in/ns/ext/port-groups#> .\n"
         "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
         "@prefix rdf:    <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
         "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
         "@prefix units:  <http://lv2plug.in/ns/extensions/units#> .\n\n"
         "# Generated by vrel_ttl from the engine's parameter tables: do not edit.\n\n"
      << "<" << uri << "#project>\n    a doap:Project ;\n    doap:name \"Vrel\" ;\n"
      << "    doap:license <" << license << "> ;\n    doap:maintainer <" << uri
      << "#maintainer> .\n\n<" << uri << "#maintainer>\n    a foaf:Person ;\n    foaf:name \""
      << maintainer << "\" .\n\n<" << uri << "#in>\n    a pg:InputGroup , pg:StereoGroup ;\n"
      << "    lv2:symbol \"in\" ;\n    rdfs:label \"Input\" .\n\n<" << uri
      << "#out>\n    a pg:OutputGroup , pg:StereoGroup ;\n    lv2:symbol \"out\" ;\n"
      << "    rdfs:label \"Output\" ;\n    pg:source <" << uri
      << "#in> .\n\n"
      // The first release's controls in a group of their own: hosts that
      // show them (Audacity) show them apart, under this label.
      << "<" << uri << "#first_release>\n    a pg:Group ;\n    lv2:symbol \"first_release\" ;\n"
      << "    rdfs:label \"First release's values (0 to 1), for its sessions\" .\n\n<" << uri
      << ">\n    a lv2:Plugin , lv2:DistortionPlugin ;\n    doap:name \"Vrel\" ;\n"
      << "    doap:license <" << license << "> ;\n    lv2:project <" << uri
      << "#project> ;\n    lv2:minorVersion " << minor << " ;\n    lv2:microVersion " << micro
      << " ;\n    rdfs:comment \"A stereo waveshaper: a low-pass, a sine shaper with drive and "
         "a second low-pass per channel, the output scaled by a peak envelope of the input. At "
         "44.1 kHz the same sound, bit for bit, as the VST 2 plug-in Vrel.\" ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable ;\n    pg:mainInput <" << uri
      << "#in> ;\n    pg:mainOutput <" << uri << "#out> ;\n    lv2:port " << controlPorts(uri);
    const struct {
        lv2::Port index;
        const char *direction, *symbol, *name, *group, *side;
    } audio[] = {
        {lv2::kInLeft, "Input", "in_left", "Left in", "in", "left"},
        {lv2::kInRight, "Input", "in_right", "Right in", "in", "right"},
        {lv2::kOutLeft, "Output", "out_left", "Left out", "out", "left"},
        {lv2::kOutRight, "Output", "out_right", "Right out", "out", "right"},
    };
    for (const auto& a : audio)
        t << "[\n        a lv2:" << a.direction << "Port , lv2:AudioPort ;\n        lv2:index "
          << a.index << " ;\n        lv2:symbol \"" << a.symbol << "\" ;\n        lv2:name \""
          << a.name << "\" ;\n        pg:group <" << uri << "#" << a.group
          << "> ;\n        lv2:designation pg:" << a.side << "\n    ] , ";
    t << "[\n        a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " << lv2::kEnabled
      << " ;\n        lv2:symbol \"enabled\" ;\n        lv2:name \"Enabled\" ;\n"
      << "        rdfs:comment \"Off passes the input through, with a 10 ms crossfade.\" ;\n"
      << "        lv2:default 1 ;\n        lv2:minimum 0 ;\n        lv2:maximum 1 ;\n"
      << "        lv2:portProperty lv2:integer , lv2:toggled ;\n"
      << "        lv2:designation lv2:enabled\n    ] , " << oversamplingPorts();
    return text(t);
}

std::string presetId(const std::string& uri, const Preset& p) {
    return "<" + uri + "#preset_" + p.id + ">";
}

std::string manifest(const std::string& uri, const std::string& binary) {
    std::ostringstream t;
    t << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
      << "<" << uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << binary
      << "> ;\n    rdfs:seeAlso <vrel.ttl> .\n";
    for (const Preset& p : kPresets)
        t << "\n"
          << presetId(uri, p) << "\n    a pset:Preset ;\n    lv2:appliesTo <" << uri
          << "> ;\n    rdfs:label \"" << p.label << "\" ;\n    rdfs:seeAlso <presets.ttl> .\n";
    return text(t);
}

// Each preset sets the controls in their units and the first release's
// 0-to-1 controls to their defaults, which hands every parameter to the unit
// control.
std::string presets(const std::string& uri) {
    std::ostringstream t;
    t << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    for (const Preset& p : kPresets) {
        t << "\n"
          << presetId(uri, p) << "\n    a pset:Preset ;\n    lv2:appliesTo <" << uri
          << "> ;\n    rdfs:label \"" << p.label << "\" ;\n    lv2:port ";
        for (int i = 0; i < kNumParams; ++i)
            t << "[ lv2:symbol \"" << kParams[i].units.symbol << "\" ; pset:value "
              << number(p.values[i]) << " ] ,\n        ";
        for (int i = 0; i < kNumParams; ++i)
            t << "[ lv2:symbol \"" << kParams[i].symbol << "\" ; pset:value "
              << number(legacyDefault(i)) << " ]" << (i + 1 < kNumParams ? " ,\n        " : " .\n");
    }
    return text(t);
}

// A number for people: whole numbers whole, others to four digits.
std::string readable(float v) {
    char text[32];
    std::snprintf(text, sizeof text,
                  v == static_cast<float>(static_cast<long>(v)) ? "%.0f" : "%.4g",
                  static_cast<double>(v));
    return text;
}

// The first release's default from 0 to 1, with the nine digits that give
// back the exact float.
std::string legacyText(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(legacyDefault(i)));
    return text;
}

std::string rangeText(const UnitInfo& c) {
    std::string low = readable(c.minimum), high = readable(c.maximum);
    if (c.special == SpecialEnd::Top) high += " (" + std::string(c.specialName) + ")";
    if (c.special == SpecialEnd::Bottom) low += " (" + std::string(c.specialName) + ")";
    return low + " to " + high;
}

std::string readmeTable() {
    std::ostringstream t;
    t << "| Control (LV2 symbol) | Unit | Range | Default | The VST 2 parameter's 0 to 1 "
         "(its LV2 symbol and default) |\n|---|---|---|---|---|\n";
    for (int i = 0; i < kNumParams; ++i) {
        const UnitInfo& c = kParams[i].units;
        const std::string initial = c.special == SpecialEnd::Top && c.initial >= c.maximum
                                        ? std::string(c.specialName)
                                        : readable(c.initial);
        t << "| " << kParams[i].name << " (`" << c.symbol << "`) | " << c.unitText << " | "
          << rangeText(c) << " | " << initial << " | " << kVst2Mapping[i] << " (`"
          << kParams[i].symbol << "`, default " << legacyText(i) << ") |\n";
    }
    return text(t);
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "vrel_ttl: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

// 0 when everything printed reached standard output, 1 (with a message)
// when it did not (a full disk, a closed pipe).
int finishStdout() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fputs("vrel_ttl: cannot write to standard output\n", stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "bundle" && argc == 9) {
        const std::string dir = argv[2], uri = argv[3];
        const bool ok = writeFile(dir + "/manifest.ttl", manifest(uri, argv[4])) &&
                        writeFile(dir + "/vrel.ttl",
                                  pluginDescription(uri, argv[5], argv[6], argv[7], argv[8])) &&
                        writeFile(dir + "/presets.ttl", presets(uri));
        return ok ? 0 : 1;
    }
    if (command == "readme" && argc == 2) {
        std::fputs(readmeTable().c_str(), stdout);
        return finishStdout();
    }
    if (command == "normalised" && argc == 5) {
        const int index = std::atoi(argv[2]);
        const float v =
            normalisedFromUnit(index, std::strtof(argv[3], nullptr), std::strtod(argv[4], nullptr));
        std::printf("%.9g\n", static_cast<double>(v));
        return finishStdout();
    }
    std::fputs(
        "usage: vrel_ttl bundle DIR URI BINARY MINOR MICRO LICENSE MAINTAINER\n"
        "       vrel_ttl readme\n"
        "       vrel_ttl normalised INDEX VALUE RATE\n",
        stderr);
    return 2;
}
