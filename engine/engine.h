// Vrel's sound engine: the five coefficients, the two channels' state and the
// block processing, with no host interface attached. The VST 2 effect and
// every other plug-in format wrap one Engine each.
#pragma once

#include <atomic>

#include "engine/coefficients.h"
#include "engine/kernels.h"
#include "engine/parameters.h"
#include "engine/sine_block.h"

namespace vrel {

class Engine {
public:
    Engine() noexcept;

    // ---- Parameters: any thread --------------------------------------------
    // Maps a normalised value to its coefficient and stores it with one store.
    // A cut-off or the Env speed below 0 or above 1 is taken as 0 or 1, so is
    // a drive or a gain whose coefficient would not be finite; NaN or an
    // index outside 0 to 4 changes nothing.
    void setParameter(int index, float value) noexcept;
    // The normalised value the stored coefficient reads back as (a value set
    // outside 0 to 1 reads back as the end it took); 0 for an index outside
    // 0 to 4.
    float getParameter(int index) const noexcept;
    // The stored coefficient of a parameter; 0 for an index outside 0 to 4.
    float coefficient(int index) const noexcept;
    // The coefficients as the next sample will read them.
    dsp::Coefficients coefficients() const noexcept {
        return {load(preCutoff_), load(envDecay_), load(preGain_), load(postCutoff_),
                load(postGain_)};
    }

    // ---- Audio: one thread at a time -----------------------------------------
    // Two inputs, two outputs; in-place and crossed buffers are allowed.
    void processStereo(const float* inL, const float* inR, float* outL, float* outR, int frames,
                       dsp::Output mode) noexcept;
    // One input fed to both channels: only the left channel's state advances,
    // and both outputs get the same samples (written over them).
    void processShared(const float* in, float* outL, float* outR, int frames) noexcept;

    // How the audio operations compute. Both give the same bits; the plain
    // path reads the coefficients for every sample, the fast one for every
    // chunk and takes a chunk's sines with vector code.
    enum class Path { Plain, Fast };
    void setPath(Path path, dsp::SineWidth width = dsp::bestSineWidth()) noexcept {
        path_ = path;
        kernels_ = dsp::fastKernelsFor(width);
    }

    // Signal state, for inspection.
    const dsp::ChannelState& leftState() const noexcept { return left_; }
    const dsp::ChannelState& rightState() const noexcept { return right_; }

private:
    // One float each, replaced whole by setParameter on any thread and read
    // by the audio thread; relaxed atomics compile to plain loads and stores.
    using Coefficient = std::atomic<float>;
    static float load(const Coefficient& k) noexcept { return k.load(std::memory_order_relaxed); }
    static void store(Coefficient& k, float v) noexcept { k.store(v, std::memory_order_relaxed); }
    Coefficient* field(int index) noexcept;
    const Coefficient* field(int index) const noexcept;
    static dsp::Coefficients readCoefficients(const void* self) noexcept {
        return static_cast<const Engine*>(self)->coefficients();
    }

    Coefficient preCutoff_{kInitialCutoff};
    Coefficient envDecay_{kInitialEnvDecay};
    Coefficient preGain_{kInitialPreGain};
    Coefficient postCutoff_{kInitialCutoff};
    Coefficient postGain_{kInitialPostGain};
    static_assert(Coefficient::is_always_lock_free);

    dsp::ChannelState left_;
    dsp::ChannelState right_;
    Path path_ = Path::Fast;
    dsp::FastKernels kernels_;
};

}  // namespace vrel
