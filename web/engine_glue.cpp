// Vrel's engine for the page's AudioWorklet: one engine per WebAssembly
// instance, and its buffers in static memory, so that processing allocates
// nothing and calls nothing outside the module. The worklet copies a render
// quantum into the input buffers, calls vrel_process and copies the outputs
// out.
//
// Oversampling: vrel_set_oversampling(n) runs the effect at n times the rate
// (1, 2, 4, 8 or 16; OversampledEngine, the LV2 plug-in's and the vrel
// tool's chain, same bits); vrel_latency() is the frames the output then lags
// the input by. An offline render that must equal `vrel render --oversample
// n` drops the first vrel_latency() output frames and feeds as many frames
// of silence after the input.
#include <new>

#include "engine/oversampled_engine.h"

namespace {

// Frames per call at most: a render quantum is 128 frames.
constexpr int kMaxFrames = 4096;

alignas(vrel::OversampledEngine) unsigned char gStorage[sizeof(vrel::OversampledEngine)];
vrel::OversampledEngine* gEngine = nullptr;
float gBuffers[4][kMaxFrames];  // input left, input right, output left, output right

}  // namespace

extern "C" {

// A fresh engine: initial parameters, silent state, no oversampling.
__attribute__((export_name("vrel_reset"))) void vrel_reset() {
    if (gEngine) gEngine->~OversampledEngine();
    gEngine = new (gStorage) vrel::OversampledEngine();
}

// Runs the effect at `factor` times the rate from the next call (1, 2, 4, 8
// or 16; anything else is 1), parameters kept; a change starts the signal
// history afresh. Returns the factor taken. Allocates nothing.
__attribute__((export_name("vrel_set_oversampling"))) int vrel_set_oversampling(int factor) {
    if (!gEngine) vrel_reset();
    gEngine->setFactor(factor);
    return gEngine->factor();
}

// The frames the output lags the input by at the current factor (0 at 1).
__attribute__((export_name("vrel_latency"))) int vrel_latency() {
    return gEngine ? gEngine->latency() : 0;
}

__attribute__((export_name("vrel_max_frames"))) int vrel_max_frames() { return kMaxFrames; }

// Where buffer `which` (0 to 3, as above) lives in the module's memory.
__attribute__((export_name("vrel_buffer"))) float* vrel_buffer(int which) {
    return gBuffers[which & 3];
}

__attribute__((export_name("vrel_set_parameter"))) void vrel_set_parameter(int index, float value) {
    gEngine->setParameter(index, value);
}

__attribute__((export_name("vrel_get_parameter"))) float vrel_get_parameter(int index) {
    return gEngine->getParameter(index);
}

// Processes `frames` frames (at most vrel_max_frames): two input channels, or
// one fed to both inputs (the left state alone advances, as in the plug-in
// when a host hands it one buffer twice).
__attribute__((export_name("vrel_process"))) void vrel_process(int frames, int channels) {
    if (frames <= 0 || frames > kMaxFrames) return;
    if (channels == 1)
        gEngine->processShared(gBuffers[0], gBuffers[2], gBuffers[3], frames);
    else
        gEngine->processStereo(gBuffers[0], gBuffers[1], gBuffers[2], gBuffers[3], frames);
}

// 2^-140 times one: a subnormal in IEEE arithmetic, zero on a thread that
// flushes subnormal numbers (some browsers' audio threads do), where the
// engine's quietest samples would differ from the plug-in's.
__attribute__((export_name("vrel_subnormal_probe"))) float vrel_subnormal_probe() {
    volatile float tiny = 0x1p-140f;
    volatile float one = 1.0f;
    return tiny * one;
}

}  // extern "C"
