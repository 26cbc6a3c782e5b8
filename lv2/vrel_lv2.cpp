// Vrel as an LV2 plug-in: the same Engine as the VST 2 plug-in, driven
// through LV2's ports (the bundle's vrel.ttl, made by vrel_ttl.cpp, describes
// them):
//   0-4    the parameters as normalised values from 0 to 1, the VST 2
//          parameters' values, kept for sessions saved by the first release
//          and hidden from generic interfaces;
//   5-8    left and right inputs and outputs;
//   9-13   the parameters in their units (Hz, dB/s, dB), converted at the
//          sample rate given to instantiate;
//   14     lv2:enabled: off passes the input through, with a short crossfade;
//   15     oversampling: the effect at 1, 2, 4, 8 or 16 times the rate;
//   16     latency (output): the frames the output lags the input by at
//          that factor, which the bypassed signal is delayed by too.
#include <lv2/core/lv2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "engine/fp_state.h"
#include "engine/oversampled_engine.h"
#include "engine/parameter_units.h"
#include "lv2/vrel_lv2_ports.h"

namespace {

using namespace vrel::lv2;

// One parameter's two ports and what was last read from them.
struct ControlPair {
    const float* legacy = nullptr;
    const float* unit = nullptr;
    float lastLegacy = 0.0f;
    float lastUnit = 0.0f;
    // At a rate other than 44.1 kHz, the unit's default is applied at the
    // first block: the engine's initial coefficients are 44.1 kHz values.
    bool applyUnit = false;
};

class VrelLv2 {
public:
    explicit VrelLv2(double rate) noexcept : rate_(rate), fadeFrames_(fadeLength(rate)) { reset(); }

    void connect(std::uint32_t port, void* data) noexcept {
        const auto* in = static_cast<const float*>(data);
        if (port < kNumLegacy)
            controls_[port].legacy = in;
        else if (port >= kFirstUnit && port < kFirstUnit + std::uint32_t{vrel::kNumParams})
            controls_[port - kFirstUnit].unit = in;
        else if (port == kEnabled)
            enabled_ = in;
        else if (port == kOversampling)
            oversampling_ = in;
        else if (port == kLatency)
            latency_ = static_cast<float*>(data);
        else if (port == kInLeft)
            inLeft_ = in;
        else if (port == kInRight)
            inRight_ = in;
        else if (port == kOutLeft)
            outLeft_ = static_cast<float*>(data);
        else if (port == kOutRight)
            outRight_ = static_cast<float*>(data);
    }

    // A fresh instance's state: the engine as a fresh VST 2 instance has it,
    // the controls as if still at their defaults (the next block applies
    // every one that is not), bypass as the port says, without a fade.
    void reset() noexcept {
        engine_.emplace();
        engine_->setFactor(factorNow());
        dry_.reset();
        for (int i = 0; i < vrel::kNumParams; ++i) {
            controls_[i].lastLegacy = legacyDefault(i);
            controls_[i].lastUnit = vrel::kParams[i].units.initial;
            controls_[i].applyUnit = rate_ != vrel::kReferenceRate;
        }
        wet_ = enabledNow() ? 1.0 : 0.0;
        engineIdle_ = wet_ == 0.0;
    }

    void run(std::uint32_t frames) noexcept {
        readControls();
        // A new factor starts the chain afresh (no allocation: the buffers
        // for 16 are the engine's own) and changes the latency reported.
        engine_->setFactor(factorNow());
        dry_.setLength(engine_->latency());
        if (latency_) *latency_ = static_cast<float>(engine_->latency());
        if (frames == 0 || !inLeft_ || !inRight_ || !outLeft_ || !outRight_) return;
        const double target = enabledNow() ? 1.0 : 0.0;
        // The engine counts frames in an int; no host sends a block that
        // large, but a longer one is split rather than cut short.
        std::uint32_t done = 0;
        while (done < frames) {
            const std::uint32_t left = frames - done;
            std::uint32_t n;
            if (wet_ == target && target == 1.0) {
                n = std::min<std::uint32_t>(left, INT_MAX);
                process(inLeft_ + done, inRight_ + done, outLeft_ + done, outRight_ + done,
                        static_cast<int>(n));
            } else if (wet_ == target) {
                n = left;
                passThrough(done, n);
            } else {
                n = std::min<std::uint32_t>(left, kFadeChunk);
                fade(done, n, target);
            }
            done += n;
        }
    }

private:
    static constexpr std::uint32_t kNumLegacy = vrel::kNumParams;
    static constexpr std::uint32_t kFadeChunk = 256;

    // What a fresh VST 2 instance reports: the first release's defaults.
    static float legacyDefault(int i) noexcept { return vrel::kParams[i].defaultValue; }

    // 10 ms, at least one frame.
    static double fadeLength(double rate) noexcept {
        const double n = std::floor(rate / 100.0);
        return n >= 1.0 && n < 1e7 ? n : 1.0;
    }

    // The port's value as a factor: the nearest of 1, 2, 4, 8 and 16 (by
    // ratio), 1 for NaN or no port.
    int factorNow() const noexcept {
        if (!oversampling_) return 1;
        const float v = *oversampling_;
        if (!(v >= 1.5f)) return 1;
        return v < 2.83f ? 2 : v < 5.66f ? 4 : v < 11.3f ? 8 : 16;
    }

    bool enabledNow() const noexcept {
        // lv2:toggled: above zero is on; NaN is the default, on.
        return !enabled_ || !(*enabled_ <= 0.0f);
    }

    static float safeLegacy(const float* port, int i) noexcept {
        if (!port) return legacyDefault(i);
        const float v = *port;
        if (std::isnan(v)) return legacyDefault(i);
        return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    }

    // A control that changed takes effect for this whole block, as a VST 2
    // parameter change does at the next processReplacing. A control still at
    // its default is never written at 44.1 kHz: no value maps back exactly
    // onto the initial cut-off coefficients. The unit port wins when both
    // ports of a parameter change; a legacy port set back to its default (a
    // preset, a reset) hands the parameter back to the unit port.
    void readControls() noexcept {
        for (int i = 0; i < vrel::kNumParams; ++i) {
            ControlPair& c = controls_[i];
            const float unit =
                vrel::clampToRange(i, c.unit ? *c.unit : vrel::kParams[i].units.initial);
            const float legacy = safeLegacy(c.legacy, i);
            const bool unitChanged = unit != c.lastUnit;
            const bool legacyChanged = legacy != c.lastLegacy;
            if (unitChanged || (legacyChanged && legacy == legacyDefault(i)) ||
                (!legacyChanged && c.applyUnit))
                apply(i, vrel::normalisedFromUnit(i, unit, rate_));
            else if (legacyChanged)
                apply(i, legacy);
            c.lastUnit = unit;
            c.lastLegacy = legacy;
            c.applyUnit = false;
        }
    }

    void apply(int i, float normalised) noexcept { engine_->setParameter(i, normalised); }

    void process(const float* inL, const float* inR, float* outL, float* outR, int n) noexcept {
        if (engineIdle_) {
            // Back from bypass: the signal history starts afresh, with the
            // coefficients kept.
            engine_->reset();
            engineIdle_ = false;
        }
        if (inL == inR) {
            // One buffer on both inputs (a mono track): the VST 2 plug-in's
            // shared-input path, one channel's state.
            engine_->processShared(inL, outL, outR, n);
        } else {
            engine_->processStereo(inL, inR, outL, outR, n);
        }
    }

    // Through a copy: a host may hand an input's buffer as an output, even
    // crossed. Delayed by the latency reported, as the effect's output is.
    void passThrough(std::uint32_t at, std::uint32_t n) noexcept {
        engineIdle_ = true;
        float left[kFadeChunk], right[kFadeChunk];
        for (std::uint32_t j = 0; j < n; j += kFadeChunk) {
            const std::uint32_t m = std::min(n - j, kFadeChunk);
            std::memcpy(left, inLeft_ + at + j, m * sizeof(float));
            std::memcpy(right, inRight_ + at + j, m * sizeof(float));
            dry_.delay(left, right, m);
            std::memcpy(outLeft_ + at + j, left, m * sizeof(float));
            std::memcpy(outRight_ + at + j, right, m * sizeof(float));
        }
    }

    // A stretch of the crossfade: the wet share moves by 1/fadeFrames_ a
    // frame towards the target. The dry input is copied first, since the
    // outputs may be the input buffers.
    void fade(std::uint32_t at, std::uint32_t n, double target) noexcept {
        float dryL[kFadeChunk], dryR[kFadeChunk], wetL[kFadeChunk], wetR[kFadeChunk];
        std::memcpy(dryL, inLeft_ + at, n * sizeof(float));
        std::memcpy(dryR, inRight_ + at, n * sizeof(float));
        process(dryL, inLeft_ == inRight_ ? dryL : dryR, wetL, wetR, static_cast<int>(n));
        dry_.delay(dryL, dryR, n);
        const double step = (target > wet_ ? 1.0 : -1.0) / fadeFrames_;
        for (std::uint32_t j = 0; j < n; ++j) {
            wet_ += step;
            if ((step > 0 && wet_ > target) || (step < 0 && wet_ < target)) wet_ = target;
            outLeft_[at + j] = static_cast<float>(wet_ * wetL[j] + (1.0 - wet_) * dryL[j]);
            outRight_[at + j] = static_cast<float>(wet_ * wetR[j] + (1.0 - wet_) * dryR[j]);
        }
        if (wet_ == 0.0) engineIdle_ = true;
    }

    // The dry signal delayed by the latency, so that bypass and its
    // crossfade line up with the effect's output.
    class DryDelay {
    public:
        void reset() noexcept { length_ = 0; }
        // A new length starts from silence.
        void setLength(int length) noexcept {
            if (length == length_) return;
            length_ = length < kMaxDelay ? length : kMaxDelay;
            for (float* h : {left_, right_})
                for (int i = 0; i < kMaxDelay; ++i) h[i] = 0.0f;
        }
        void delay(float* left, float* right, std::uint32_t n) noexcept {
            if (length_ == 0) return;
            delayOne(left, left_, n);
            delayOne(right, right_, n);
        }

    private:
        static constexpr int kMaxDelay = 16;
        void delayOne(float* x, float* history, std::uint32_t n) noexcept {
            float joined[kFadeChunk + kMaxDelay];
            const auto length = static_cast<std::uint32_t>(length_);
            std::memcpy(joined, history, length * sizeof(float));
            std::memcpy(joined + length, x, n * sizeof(float));
            std::memcpy(x, joined, n * sizeof(float));
            std::memcpy(history, joined + n, length * sizeof(float));
        }
        int length_ = 0;
        float left_[kMaxDelay] = {};
        float right_[kMaxDelay] = {};
    };

    double rate_;
    double fadeFrames_;
    std::optional<vrel::OversampledEngine> engine_;
    DryDelay dry_;
    ControlPair controls_[vrel::kNumParams];
    double wet_ = 1.0;  // the share of the processed signal in the output
    bool engineIdle_ = false;
    const float* enabled_ = nullptr;
    const float* oversampling_ = nullptr;
    float* latency_ = nullptr;
    const float* inLeft_ = nullptr;
    const float* inRight_ = nullptr;
    float* outLeft_ = nullptr;
    float* outRight_ = nullptr;
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
    if (!(rate > 0.0) || !std::isfinite(rate)) return nullptr;
    const vrel::ScopedFpState fpState;  // the rate's mappings, in Vrel's state
    return new (std::nothrow) VrelLv2(rate);
}

void connectPort(LV2_Handle instance, std::uint32_t port, void* data) {
    static_cast<VrelLv2*>(instance)->connect(port, data);
}

// The LV2 core asks an instance to forget its signal history here: a
// re-activated instance sounds as a fresh one with the same controls.
void activate(LV2_Handle instance) {
    const vrel::ScopedFpState fpState;
    static_cast<VrelLv2*>(instance)->reset();
}

void run(LV2_Handle instance, std::uint32_t frames) {
    const vrel::ScopedFpState fpState;  // the host's given back on return
    static_cast<VrelLv2*>(instance)->run(frames);
}

void cleanup(LV2_Handle instance) { delete static_cast<VrelLv2*>(instance); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {
    VREL_LV2_URI, instantiate, connectPort, activate, run, nullptr, cleanup, extensionData,
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
