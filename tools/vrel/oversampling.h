// --oversample N and "oversampling = N": the hosted plug-in run at N times
// the rate between Vrel's own up- and down-sampler (engine/oversampler.h),
// with Vrel's parameters held in their units (oversampledNormalised), so that
// vrel, the LV2 plug-in and the page give the same bits at each factor.
#pragma once

#include <string>
#include <vector>

#include "engine/oversampler.h"
#include "tools/vrel/hosted_plugin.h"
#include "tools/vrel/settings.h"

namespace vrel::cli {

// The factor that "oversampling = N" lines ask for (a preset file's, or
// --set's), taken out of `settings`; the last one counts, 0 when none.
// Throws ToolError (usage) for a value other than 1, 2, 4, 8 or 16.
int takeOversampling(std::vector<SettingText>& settings);

// The line a saved preset carries for a factor above 1.
std::string oversamplingLine(int factor);

// A started plug-in, run at `factor` times its rate.
class OversampledPlugin {
public:
    // `plugin` is started at the base rate with its parameters set (the
    // values in `settings`, read back for the others). At a factor above 1
    // it is started again at that multiple of the rate, and Vrel's
    // parameters get their equivalents there; any other plug-in's keep their
    // values.
    OversampledPlugin(HostedPlugin& plugin, int factor, const std::vector<Setting>& settings);

    int factor() const { return resampler_.factor(); }
    // Frames the output lags the input by.
    int latency() const { return dsp::oversamplingLatency(factor()); }

    // As HostedPlugin::render; both input pointers equal: one channel up,
    // given to the plug-in as one buffer on both inputs.
    void render(float** inputs, float** outputs, int frames);

    // The base-rate values back in the plug-in, for what is shown and saved
    // after the render.
    void restore();

private:
    void renderStereo(float** inputs, float** outputs, int frames);

    HostedPlugin& plugin_;
    dsp::Resampler resampler_;
    std::vector<float> base_;
    std::vector<float> high_[4];  // at the high rate: input left, right; output left, right
};

}  // namespace vrel::cli
