// A picture of what the effect did, gathered while the audio streams past,
// in memory that does not grow with the file: the dry and processed
// waveforms around the loudest attack, the envelope of the whole file in dB
// (both channels), and the spectrum of input and output (Welch's average of
// Hann-windowed FFTs), which shows the harmonics the shaper adds.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vrel::cli {

class PlotCollector {
public:
    // `channels` (1 or 2) frames of dry and processed audio at `rate`.
    PlotCollector(int rate, int channels);
    ~PlotCollector();
    PlotCollector(const PlotCollector&) = delete;
    PlotCollector& operator=(const PlotCollector&) = delete;

    // Interleaved dry and processed frames, `channels` each.
    void add(const float* dry, const float* wet, std::size_t frames);

    // The SVG document; `settings` goes under the title.
    std::string svg(const std::string& title, const std::string& settings);

private:
    static constexpr int kFftSize = 4096;
    struct Spectrum;

    void addFrame(const float* dry, const float* wet);
    void snapshotExcerpt();
    void analyseSegment();
    // The parts of the picture, each below the last; `top` is where it starts.
    void finishAnalysis();
    void drawExcerpt(std::ostream& svg, int top) const;
    void drawEnvelope(std::ostream& svg, int top) const;
    void drawSpectra(std::ostream& svg, int top) const;

    int rate_;
    int channels_;
    std::uint64_t frames_ = 0;

    // Envelope: peak per bin and channel (dry L, dry R, wet L, wet R); bins
    // double in length whenever there are twice as many as pixel columns.
    std::vector<std::array<float, 4>> bins_;
    std::array<float, 4> current_{};
    std::uint64_t binFrames_ = 1, inBin_ = 0;

    // Excerpt: a ring of the last frames (dry peak, dry left, wet left); a
    // copy is taken once the loudest frame so far has enough frames after it.
    std::vector<std::array<float, 3>> ring_;
    std::size_t ringPos_ = 0;
    float loudest_ = -1.0f;
    std::uint64_t loudestAt_ = 0;
    bool snapshotDone_ = true;
    std::vector<std::array<float, 3>> excerpt_;
    std::uint64_t excerptStart_ = 0;

    // Spectrum: one segment per channel for dry and processed, half
    // overlapped, and the summed power of every segment so far.
    std::vector<float> segment_[2][2];
    std::size_t filled_ = 0;
    std::vector<double> power_[2];
    int segments_ = 0;
    Spectrum* fft_;
};

}  // namespace vrel::cli
