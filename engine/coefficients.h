// The types every part of the engine shares, and all a plug-in format's
// wrapper sees of the processing: the coefficients, a channel's signal state
// and how a result meets the output buffer.
#pragma once

namespace vrel::dsp {

// The five coefficients as the processing reads them.
struct Coefficients {
    float preCutoff;   // pre-filter weight of the new sample; 1 passes the input unchanged
    float envDecay;    // envelope decay factor per sample
    float preGain;     // drive inside the sine
    float postCutoff;  // post-filter weight of the new sample
    float postGain;    // output gain
};

// The filter complements (1 - coefficient).
struct Complements {
    float pre;
    float post;
};

// One reading of the coefficients, with each filter's complement taken from
// the same reading: a filter's gain, k / (1 - (1 - k)), then stays 1 however
// another thread moves the cut-offs between readings. The loops take one for
// every sample (plain) or every chunk (fast) and run every stage of a sample
// on its own sample's (or chunk's) reading.
struct Reading {
    Coefficients k;
    Complements c;
};

// The signal state of one channel.
struct ChannelState {
    float pre = 0.0f;   // pre-filter's last output
    float env = 0.0f;   // peak envelope
    float post = 0.0f;  // post-filter's last output
};

// How a result meets the output buffer.
enum class Output {
    Replace,  // written over it
    Add,      // added to it, the sum rounded once
};

}  // namespace vrel::dsp
