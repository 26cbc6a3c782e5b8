/*
 * Runs a hosted plugin at a multiple of the session's sample rate. takeOversampling takes the
 * factor out of the parsed settings. OversampledPlugin's constructor restarts the plugin at the
 * higher rate. Each render up-samples the input through the resampler, renders the plugin at the
 * high rate into scratch buffers and down-samples the result back. restore returns the plugin to
 * its own rate and recorded parameter values. With factor 1, the constructor, render and restore
 * add nothing to a plain render.
 */
#include "tools/vrel/oversampling.h"

#include <algorithm>
#include <cstdlib>

#include "engine/parameter_units.h"
#include "tools/vrel/text.h"
#include "tools/vrel/tool_error.h"

namespace vrel::cli {

namespace {

// Ignores case, spaces, underscores and hyphens, so "Over_Sampling" and "over-sample" both match.
bool isOversamplingName(const std::string& name) {
    std::string k;
    for (char c : lower(name))
        if (c != ' ' && c != '_' && c != '-') k += c;
    return k == "oversampling" || k == "oversample";
}

// Vrel, as its parameters' names and labels show: its parameters are mapped.
bool isVrel(HostedPlugin& plugin) {
    if (plugin.numParams() != kNumParams) return false;
    // Every parameter's name and label must match kParams, so only a plugin laid out exactly like
    // that table has its values converted.
    for (int i = 0; i < kNumParams; ++i)
        if (plugin.paramName(i) != kParams[i].name || plugin.paramLabel(i) != kParams[i].label)
            return false;
    return true;
}

}  // namespace

int takeOversampling(std::vector<SettingText>& settings) {
    // Stays 0 when no oversampling setting is given; with several, each is checked and removed and
    // the last one wins.
    int factor = 0;
    for (auto it = settings.begin(); it != settings.end();) {
        if (!isOversamplingName(it->name)) {
            ++it;
            continue;
        }
        char* end = nullptr;
        const long n = std::strtol(it->value.c_str(), &end, 10);
        // Rejects an empty value (end still at the start), trailing text such as "4x" (end not at
        // '\0') and any number that isOversamplingFactor refuses.
        if (end == it->value.c_str() || *end != '\0' ||
            !dsp::isOversamplingFactor(static_cast<int>(n)))
            throw ToolError(kExitUsage, it->origin + ": oversampling takes 1, 2, 4, 8 or 16");
        factor = static_cast<int>(n);
        // erase returns the next element, so the loop goes on without incrementing.
        it = settings.erase(it);
    }
    return factor;
}

std::string oversamplingLine(int factor) {
    // Empty for factors 0 and 1, so the line appears only when oversampling is on.
    return factor > 1 ? "oversampling     = " + std::to_string(factor) + "\n" : "";
}

OversampledPlugin::OversampledPlugin(HostedPlugin& plugin, int factor,
                                     const std::vector<Setting>& settings)
    : plugin_(plugin), resampler_(factor) {
    if (resampler_.factor() == 1) return;
    for (int i = 0; i < plugin.numParams(); ++i) base_.push_back(plugin.getParameter(i));
    for (const Setting& s : settings) base_[s.index] = s.value;  // as set, not as read back
    // Each buffer holds one block at the high rate: with factor 4, four times kMaxFrames samples.
    const int high = dsp::Resampler::kMaxFrames * resampler_.factor();
    for (auto& buffer : high_) buffer.resize(high);
    plugin.stop();
    plugin.start(plugin.sampleRate() * resampler_.factor(), high);
    // Other plugins keep their values; only Vrel's are passed through oversampledNormalised with
    // the factor.
    if (!isVrel(plugin)) return;
    for (int i = 0; i < kNumParams; ++i)
        plugin.setParameter(i, oversampledNormalised(i, base_[i], resampler_.factor()));
}

void OversampledPlugin::render(float** inputs, float** outputs, int frames) {
    const int n = resampler_.factor();
    if (n == 1) {
        plugin_.render(inputs, outputs, frames);
        return;
    }
    // One source pointer means one channel: it is up-sampled once into high_[0], and both plugin
    // inputs read it.
    const bool shared = inputs[0] == inputs[1];
    const int outChannels = std::min(plugin_.record().numOutputs, 2);
    if (!shared && outChannels == 2) {
        renderStereo(inputs, outputs, frames);
        return;
    }
    // Blocks of at most kMaxFrames keep each high-rate buffer from overflowing; with factor 2, m
    // frames become 2m plugin frames.
    for (int done = 0; done < frames; done += dsp::Resampler::kMaxFrames) {
        const int m = std::min(dsp::Resampler::kMaxFrames, frames - done);
        const float* in[2] = {inputs[0] + done, inputs[1] + done};
        float* up[2] = {high_[0].data(), high_[shared ? 0 : 1].data()};
        resampler_.up(in, shared ? 1 : 2, m, up);
        float* highOut[2] = {high_[2].data(), high_[3].data()};
        plugin_.render(up, highOut, m * n);
        const float* processed[2] = {high_[2].data(), high_[3].data()};
        // With one output channel, both pointers name outputs[0] and down writes only that one.
        float* out[2] = {outputs[0] + done, outputs[outChannels > 1 ? 1 : 0] + done};
        resampler_.down(processed, outChannels, m, out);
    }
}

// Two channels in and out: each block's down-sampling beside the next one's
// up-sampling, as OversampledEngine runs them (the same bits as one after the
// other).
void OversampledPlugin::renderStereo(float** inputs, float** outputs, int frames) {
    const int n = resampler_.factor(), block = dsp::Resampler::kMaxFrames;
    // The first block is up-sampled before the loop; each pass renders one block, then
    // down-samples it and up-samples the next one in a single downUp call.
    int m = std::min(block, frames);
    const float* first[2] = {inputs[0], inputs[1]};
    float* up[2] = {high_[0].data(), high_[1].data()};
    resampler_.up(first, 2, m, up);
    for (int done = 0; done < frames;) {
        float* highOut[2] = {high_[2].data(), high_[3].data()};
        plugin_.render(up, highOut, m * n);
        const float* processed[2] = {high_[2].data(), high_[3].data()};
        float* out[2] = {outputs[0] + done, outputs[1] + done};
        // following is 0 after the last block, so that block only goes through down.
        const int next = done + m, following = std::min(block, frames - next);
        if (following > 0) {
            const float* in[2] = {inputs[0] + next, inputs[1] + next};
            resampler_.downUp(processed, m, out, in, following, up);
        } else {
            resampler_.down(processed, 2, m, out);
        }
        done = next;
        m = following;
    }
}

void OversampledPlugin::restore() {
    if (resampler_.factor() == 1) return;
    plugin_.stop();
    // Dividing undoes the constructor's multiplication; then each parameter gets back the value
    // recorded there, undoing any Vrel conversion.
    plugin_.start(plugin_.sampleRate() / resampler_.factor(), dsp::Resampler::kMaxFrames);
    for (int i = 0; i < static_cast<int>(base_.size()); ++i) plugin_.setParameter(i, base_[i]);
}

}  // namespace vrel::cli
