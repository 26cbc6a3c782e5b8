// Vrel as an LV2 plug-in: the same Engine as the VST 2 plug-in, driven
// through LV2's ports. Port i for i < 5 is the control of parameter i (the
// symbols and the 0-to-1 range are the VST 2 parameters'); ports 5 to 8 are
// the left and right inputs and outputs. The bundle's vrel.ttl describes them.
#include <lv2/core/lv2.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

#include "engine/engine.h"

namespace {

enum Port : std::uint32_t {
    kFirstControl = 0,  // ports 0 to 4: the parameters, in vrel::Param order
    kInLeft = vrel::kNumParams,
    kInRight,
    kOutLeft,
    kOutRight,
};

class VrelLv2 {
public:
    VrelLv2() noexcept {
        // What a fresh engine reports, so that a control still at its default
        // is never written: no value from 0 to 1 maps back onto the initial
        // pre- and post-cut-off coefficients, and writing the default would
        // change them by one unit.
        for (int i = 0; i < vrel::kNumParams; ++i) applied_[i] = engine_.getParameter(i);
    }

    void connect(std::uint32_t port, void* data) noexcept {
        if (port < kInLeft)
            control_[port] = static_cast<const float*>(data);
        else if (port == kInLeft)
            inLeft_ = static_cast<const float*>(data);
        else if (port == kInRight)
            inRight_ = static_cast<const float*>(data);
        else if (port == kOutLeft)
            outLeft_ = static_cast<float*>(data);
        else if (port == kOutRight)
            outRight_ = static_cast<float*>(data);
    }

    void run(std::uint32_t frames) noexcept {
        // A changed control takes effect for this whole block, as a VST 2
        // parameter change does at the next processReplacing. The comparison
        // is with the last value written (NaN compares unequal and is written
        // again each block, which changes nothing).
        for (int i = 0; i < vrel::kNumParams; ++i) {
            if (control_[i] == nullptr) continue;
            const float value = *control_[i];
            if (value != applied_[i]) {
                engine_.setParameter(i, value);
                applied_[i] = value;
            }
        }
        if (frames == 0 || !inLeft_ || !inRight_ || !outLeft_ || !outRight_) return;

        // The engine counts frames in an int; no host sends a block that
        // large, but a longer one is split rather than cut short.
        std::uint32_t done = 0;
        while (done < frames) {
            const int n = static_cast<int>(std::min<std::uint32_t>(frames - done, INT_MAX));
            if (inLeft_ == inRight_) {
                // One buffer on both inputs (a mono track): the VST 2
                // plug-in's shared-input path, one channel's state.
                engine_.processShared(inLeft_ + done, outLeft_ + done, outRight_ + done, n);
            } else {
                engine_.processStereo(inLeft_ + done, inRight_ + done, outLeft_ + done,
                                      outRight_ + done, n, vrel::dsp::Output::Replace);
            }
            done += static_cast<std::uint32_t>(n);
        }
    }

private:
    vrel::Engine engine_;
    float applied_[vrel::kNumParams];
    const float* control_[vrel::kNumParams] = {};
    const float* inLeft_ = nullptr;
    const float* inRight_ = nullptr;
    float* outLeft_ = nullptr;
    float* outRight_ = nullptr;
};

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) {
    // The sound does not depend on the sample rate.
    return new (std::nothrow) VrelLv2;
}

void connectPort(LV2_Handle instance, std::uint32_t port, void* data) {
    static_cast<VrelLv2*>(instance)->connect(port, data);
}

void run(LV2_Handle instance, std::uint32_t frames) {
    static_cast<VrelLv2*>(instance)->run(frames);
}

void cleanup(LV2_Handle instance) { delete static_cast<VrelLv2*>(instance); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {
    VREL_LV2_URI, instantiate, connectPort, nullptr, run, nullptr, cleanup, extensionData,
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
