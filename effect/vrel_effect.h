// VrelEffect: the stereo waveshaper that keeps its input's dynamics.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

#include "effect/fast_kernels.h"
#include "effect/sine_block.h"
#include "effect/vrel_dsp.h"
#include "host/effect_base_ext.h"

class VrelEffect final : public EffectBaseExt {
public:
    // Parameter indices, in the order the host lists them.
    enum Param : VstInt32 {
        kPreCutoff = 0,
        kEnvSpeed = 1,
        kPreGain = 2,
        kPostCutoff = 3,
        kPostGain = 4,
        kNumParams = 5,
    };
    static constexpr VstInt32 kNumPrograms = 1;
    static constexpr VstInt32 kUniqueId = fourCharCode('V', 'r', 'e', 'l');
    static constexpr int kProgramNameSize = 32;  // 31 characters and the zero

    // Initial coefficients, to the bit.
    static constexpr float kInitialCutoff = std::bit_cast<float>(std::uint32_t{0x3f7fbe77});
    static constexpr float kInitialEnvDecay = std::bit_cast<float>(std::uint32_t{0x3f7ffb9c});
    static constexpr float kInitialPreGain = 2.0f;
    static constexpr float kInitialPostGain = 1.0f;

    explicit VrelEffect(audioMasterCallback host) noexcept;
    ~VrelEffect() override;

    // ---- Parameters --------------------------------------------------------
    void setParameter(VstInt32 index, float value) noexcept override;
    float getParameter(VstInt32 index) noexcept override;

    // ---- Audio -------------------------------------------------------------
    void process(float** inputs, float** outputs, VstInt32 frameCount) noexcept override;
    void processReplacing(float** inputs, float** outputs, VstInt32 frameCount) noexcept override;

    // ---- Program -----------------------------------------------------------
    void setProgramName(char* name) noexcept override;
    void getProgramName(char* name) noexcept override;

    // ---- Parameter texts ---------------------------------------------------
    void getParamLabel(VstInt32 index, char* label) noexcept override;
    void getParamDisplay(VstInt32 index, char* text) noexcept override;
    void getParamName(VstInt32 index, char* text) noexcept override;

    // How the audio operations compute. Both give the same bits; the plain
    // path reads the coefficients for every sample, the fast one for every
    // chunk of 64 samples and takes a chunk's sines with vector code.
    enum class Path { Plain, Fast };
    void setPath(Path path, vrel::dsp::SineWidth width = vrel::dsp::bestSineWidth()) noexcept {
        path_ = path;
        kernels_ = vrel::dsp::fastKernelsFor(width);
    }

    // The coefficients as the next sample will read them.
    vrel::dsp::Coefficients coefficients() const noexcept {
        return {load(preCutoff), load(envDecay), load(preGain), load(postCutoff), load(postGain)};
    }
    // Signal state, for inspection.
    const vrel::dsp::ChannelState& leftState() const noexcept { return left; }
    const vrel::dsp::ChannelState& rightState() const noexcept { return right; }

private:
    // One float each, replaced whole by setParameter on any thread and read
    // by the audio thread; relaxed atomics compile to plain loads and stores.
    using Coefficient = std::atomic<float>;
    static float load(const Coefficient& k) noexcept { return k.load(std::memory_order_relaxed); }
    static void store(Coefficient& k, float v) noexcept { k.store(v, std::memory_order_relaxed); }

    // Shared input buffer: one channel computed, written to both outputs.
    void processReplacingMono(const float* input, float** outputs, VstInt32 frameCount) noexcept;
    template <vrel::dsp::Output mode>
    void processStereo(float** inputs, float** outputs, VstInt32 frameCount) noexcept;

    Coefficient preCutoff{kInitialCutoff};
    Coefficient envDecay{kInitialEnvDecay};
    Coefficient preGain{kInitialPreGain};
    Coefficient postCutoff{kInitialCutoff};
    Coefficient postGain{kInitialPostGain};
    static_assert(Coefficient::is_always_lock_free);

    vrel::dsp::ChannelState left;
    vrel::dsp::ChannelState right;
    Path path_ = Path::Fast;
    vrel::dsp::FastKernels kernels_;
    static vrel::dsp::Coefficients readCoefficients(const void* self) noexcept {
        return static_cast<const VrelEffect*>(self)->coefficients();
    }
    char programName[kProgramNameSize];
};
