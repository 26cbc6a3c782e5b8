// The page's host side (compiled into its second WebAssembly module by
// web/CMakeLists.txt). What the page asks of Vrel besides the sound, from the same code the vrel
// tool runs: the VST 2 plug-in (linked in) hosted by the tool's own host
// class, for the parameters' names, display texts and the values in the
// units the tool shows (Hz, dB/s, dB) at the page's sample rate; the tool's
// preset text, demo signal, plot and 16-bit quantizer. Exported as C
// functions; texts are returned in a buffer that the next call replaces.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/vrel/demo_signal.h"
#include "tools/vrel/hosted_plugin.h"
#include "tools/vrel/quantize.h"
#include "tools/vrel/settings.h"
#include "tools/vrel/svg_plot.h"

using vrel::cli::HostedPlugin;

namespace {

HostedPlugin& plugin() {
    static HostedPlugin hosted("Vrel (built in)");
    return hosted;
}

const char* text(std::string s) {
    static std::string held;
    held = std::move(s);
    return held.c_str();
}

std::vector<std::vector<float>> gDemo;

// The sample rate the page renders at (the open audio's), for the values in
// Hz and dB/s; the block size only completes the plug-in's start.
double gRate = 44100.0;
constexpr int kBlock = 128;

// A new instance at the page's rate.
std::unique_ptr<HostedPlugin> started() {
    auto fresh = std::make_unique<HostedPlugin>("Vrel (built in)");
    fresh->start(gRate, kBlock);
    return fresh;
}

// A new instance with the values the page has set; a value below 0 is not
// set (the parameter keeps its initial value, as in the tool without --set).
std::unique_ptr<HostedPlugin> configured(const float* values,
                                         std::vector<vrel::cli::Setting>& settings) {
    auto fresh = started();
    for (int i = 0; i < fresh->numParams(); ++i) {
        if (!(values[i] >= 0.0f)) continue;
        settings.push_back({i, values[i]});
        fresh->setParameter(i, values[i]);
    }
    return fresh;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int vrel_param_count() { return plugin().numParams(); }

EMSCRIPTEN_KEEPALIVE const char* vrel_param_name(int index) {
    return text(plugin().paramName(index));
}

EMSCRIPTEN_KEEPALIVE const char* vrel_param_label(int index) {
    return text(plugin().paramLabel(index));
}

// The display text of a normalised value, as the plug-in shows it.
EMSCRIPTEN_KEEPALIVE const char* vrel_param_display(int index, float value) {
    plugin().setParameter(index, value);
    return text(plugin().paramDisplay(index));
}

// The value the plug-in starts with, read back, and what it shows.
EMSCRIPTEN_KEEPALIVE float vrel_param_initial(int index) {
    HostedPlugin fresh("Vrel (built in)");
    return fresh.getParameter(index);
}
EMSCRIPTEN_KEEPALIVE const char* vrel_param_initial_display(int index) {
    HostedPlugin fresh("Vrel (built in)");
    return text(fresh.paramDisplay(index));
}

// The page's sample rate (see gRate).
EMSCRIPTEN_KEEPALIVE void vrel_set_rate(double rate) {
    gRate = rate;
    plugin().start(rate, kBlock);
    plugin().stop();
}

// The value as the vrel tool shows it at the page's rate ("940 Hz", "open",
// "25.7 dB/s", "14.00000 dB"); below 0, the value the plug-in starts with.
EMSCRIPTEN_KEEPALIVE const char* vrel_param_units(int index, float value) {
    if (!(value >= 0.0f)) return text(vrel::cli::shownInUnits(*started(), index));
    plugin().setParameter(index, value);
    return text(vrel::cli::shownInUnits(plugin(), index));
}

// "-inf .. 46.06 dB": what the parameter shows at 0 and at 1.
EMSCRIPTEN_KEEPALIVE const char* vrel_param_range(int index) {
    return text(vrel::cli::displayRange(plugin(), index));
}

// The preset file `vrel render --preset` reads, for the values given (one
// per parameter, below 0 for one not set).
EMSCRIPTEN_KEEPALIVE const char* vrel_preset_text(const float* values) {
    std::vector<vrel::cli::Setting> settings;
    const auto fresh = configured(values, settings);
    return text(vrel::cli::presetText(*fresh, settings));
}

// The demo signal at `rate`; returns its length in frames.
EMSCRIPTEN_KEEPALIVE int vrel_demo(int rate) {
    gDemo = vrel::cli::demoSignal(rate);
    return static_cast<int>(gDemo[0].size());
}
EMSCRIPTEN_KEEPALIVE const float* vrel_demo_channel(int channel) {
    return gDemo[channel & 1].data();
}
EMSCRIPTEN_KEEPALIVE void vrel_demo_free() { gDemo = {}; }

// The plot: interleaved dry and processed frames added in chunks.
EMSCRIPTEN_KEEPALIVE vrel::cli::PlotCollector* vrel_plot_new(int rate, int channels) {
    return new vrel::cli::PlotCollector(rate, channels);
}
EMSCRIPTEN_KEEPALIVE void vrel_plot_add(vrel::cli::PlotCollector* plot, const float* dry,
                                        const float* wet, int frames) {
    plot->add(dry, wet, static_cast<std::size_t>(frames));
}
EMSCRIPTEN_KEEPALIVE const char* vrel_plot_svg(vrel::cli::PlotCollector* plot, const char* title,
                                               const float* values) {
    std::vector<vrel::cli::Setting> settings;
    const auto fresh = configured(values, settings);
    return text(plot->svg(title, vrel::cli::settingsSummary(*fresh)));
}
EMSCRIPTEN_KEEPALIVE void vrel_plot_free(vrel::cli::PlotCollector* plot) { delete plot; }

// 16-bit samples with the tool's TPDF dither (or none), one generator for
// the whole file: interleaved floats in, interleaved 16-bit integers out.
EMSCRIPTEN_KEEPALIVE vrel::cli::Quantizer* vrel_quantizer_new(int dither) {
    return new vrel::cli::Quantizer(16, dither != 0);
}
EMSCRIPTEN_KEEPALIVE void vrel_quantize16(vrel::cli::Quantizer* q, const float* in,
                                          std::int16_t* out, int samples) {
    for (int i = 0; i < samples; ++i) out[i] = static_cast<std::int16_t>((*q)(in[i]) >> 16);
}
EMSCRIPTEN_KEEPALIVE double vrel_quantizer_clipped(vrel::cli::Quantizer* q) {
    return static_cast<double>(q->clipped());
}
EMSCRIPTEN_KEEPALIVE void vrel_quantizer_free(vrel::cli::Quantizer* q) { delete q; }

}  // extern "C"
