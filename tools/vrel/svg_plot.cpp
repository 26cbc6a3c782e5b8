/*
 * Collects dry and processed audio frame by frame and renders it as one SVG page of four panels:
 * the dry and processed waveforms around the loudest attack, the envelope of the whole file, and
 * the averaged spectra. PlotCollector::add feeds addFrame, which updates three summaries at once:
 * peak bins for the envelope that halve their resolution as they fill, Hann-windowed
 * half-overlapping FFT segments whose power is summed per side, and a ring buffer that is copied
 * out around the loudest dry frame. svg() must come after the last add: it calls finishAnalysis to
 * flush partial state, writes the head, then draws each panel at a fixed vertical offset. Panel
 * maps data values to pixel coordinates and writes frames, grids, ticks, polylines and legends
 * into the shared stream.
 */
#include "tools/vrel/svg_plot.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

namespace vrel::cli {

namespace {

constexpr int kWidth = 1000;
constexpr int kLeft = 70;  // room for the value labels
constexpr int kRight = 20;
// 910 pixel columns of plotting area, which also sets how many envelope bins are kept.
constexpr int kColumns = kWidth - kLeft - kRight;
constexpr int kPanelHeight = 170;
constexpr int kGap = 85;
constexpr int kTop = 110;
constexpr double kExcerptBefore = 0.005;  // seconds shown before the loudest attack
constexpr double kExcerptAfter = 0.045;   // and after it
constexpr double kAttackWindow = 0.001;   // seconds per step when looking for the attack
constexpr double kAttackSearch = 0.2;     // how far back from the loudest frame to look
constexpr float kQuietFraction = 0.1f;    // "still quiet": below this share of the peak
constexpr double kFloorDb = -80.0;        // the bottom of the dB scales
constexpr const char* kDryColour = "#4a7ab5";
constexpr const char* kWetColour = "#d9622b";

// The length of the well-formed UTF-8 sequence of a character XML takes
// starting at `at` (2 to 4 bytes), or 0.
std::size_t utf8Length(const std::string& s, std::size_t at) {
    // Lead bytes 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms.
    const auto lead = static_cast<unsigned char>(s[at]);
    const std::size_t n = lead >= 0xC2 && lead < 0xE0   ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    if (n == 0 || at + n > s.size()) return 0;
    // Keeps the lead byte's payload bits: 0x7F >> 2 is 0x1F for two bytes, 0x0F for three and 0x07
    // for four.
    std::uint32_t code = lead & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const auto next = static_cast<unsigned char>(s[at + i]);
        // Each following byte must have the continuation form 10xxxxxx.
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    // Rejects overlong encodings, e.g. E0 80 80 decodes to 0, below the 0x800 that three bytes
    // require.
    const bool shortest = code >= (n == 2 ? 0x80u : n == 3 ? 0x800u : 0x10000u);
    // Also rejects surrogates, code points past U+10FFFF, U+FFFE and U+FFFF, and the C1 controls
    // 0x80 to 0x9F.
    const bool allowed = code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) && code != 0xFFFE &&
                         code != 0xFFFF && (code < 0x80 || code > 0x9F);
    return shortest && allowed ? n : 0;
}

// Text as XML takes it: the markup characters as entities, and what XML
// cannot hold (control characters, bytes that are not UTF-8, such as a file
// name's 0xff) as U+FFFD, the replacement character.
std::string escape(const std::string& s) {
    static const std::string kReplacement = "\xEF\xBF\xBD";
    std::string out;
    for (std::size_t at = 0; at < s.size();) {
        const auto c = static_cast<unsigned char>(s[at]);
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                if (c >= 0x80) {  // one whole UTF-8 sequence, or the replacement
                    const std::size_t n = utf8Length(s, at);
                    // An invalid lead byte consumes only that byte, so the bytes after it are
                    // examined again on their own.
                    out += n ? s.substr(at, n) : kReplacement;
                    at += n ? n : 1;
                    continue;
                }
                // Tab and newline are replaced too, since every byte below 0x20 is.
                if (c < 0x20 || c == 0x7F) {
                    out += kReplacement;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++at;
    }
    return out;
}

std::string number(double v, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

double decibels(double amplitude) {
    // Zero, negative and very small amplitudes all give the floor: 0.5 gives about -6.02 dB, while
    // 1e-5 would give -100 and is clamped to -80.
    return amplitude > 0.0 ? std::max(kFloorDb, 20.0 * std::log10(amplitude)) : kFloorDb;
}

// A "nice" tick step for a range.
double tickStep(double range, int wanted) {
    // Example: range 66 with 4 ticks wanted gives raw 16.5 and magnitude 10; 10 is too small, 20
    // fits, so the step is 20.
    const double raw = range / wanted;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * magnitude) return m * magnitude;
    return 10.0 * magnitude;
}

using Points = std::vector<std::pair<double, double>>;

// Built by aggregate initialisation as {svg, top, x0, x1, y0, y1, logX}; the draw methods write
// straight into the referenced stream.
struct Panel {
    std::ostream& svg;
    int top;
    double x0, x1;  // data range on the horizontal axis
    double y0, y1;  // data range on the vertical axis
    bool logX = false;

    double px(double x) const {
        // On a log axis x0 must be positive; e.g. x0 = 20, x1 = 24000, x = 1000 gives ln 50 / ln
        // 1200 = 0.552, so pixel 70 + 0.552 * 910 = 572.
        const double f = logX ? std::log(x / x0) / std::log(x1 / x0) : (x - x0) / (x1 - x0);
        return kLeft + f * kColumns;
    }
    // Inverted so that y1 sits at the panel's top edge and y0 at its bottom.
    double py(double y) const { return top + (y1 - y) / (y1 - y0) * kPanelHeight; }

    void tickX(double x, const std::string& label) {
        svg << "<line x1='" << number(px(x), 1) << "' x2='" << number(px(x), 1) << "' y1='"
            << top + kPanelHeight << "' y2='" << top + kPanelHeight + 5 << "' class='axis'/>"
            << "<text x='" << number(px(x), 1) << "' y='" << top + kPanelHeight + 18
            << "' class='xlabel'>" << label << "</text>\n";
    }

    void frame(const std::string& title, const std::string& xUnit, const std::string& yUnit,
               int xDecimals, double xScale) {
        svg << "<text x='" << kLeft << "' y='" << top - 10 << "' class='title'>" << escape(title)
            << "</text>\n<rect x='" << kLeft << "' y='" << top << "' width='" << kColumns
            << "' height='" << kPanelHeight << "' class='frame'/>\n";
        const double ys = tickStep(y1 - y0, 4);
        // Gridlines start at the first step multiple at or above y0; the small tolerance keeps the
        // top line despite accumulated rounding in the repeated additions.
        for (double y = std::ceil(y0 / ys) * ys; y <= y1 + 1e-9; y += ys) {
            svg << "<line x1='" << kLeft << "' x2='" << kWidth - kRight << "' y1='"
                << number(py(y), 1) << "' y2='" << number(py(y), 1) << "' class='grid'/><text x='"
                << kLeft - 6 << "' y='" << number(py(y) + 4, 1) << "' class='ylabel'>"
                << number(std::fabs(y) < 1e-12 ? 0.0 : y, ys < 0.1 ? 2
                                                          : ys < 1 ? 1
                                                                   : 0)
                << "</text>\n";
        }
        svg << "<text x='" << kLeft - 6 << "' y='" << top - 10 << "' class='ylabel'>" << yUnit
            << "</text>\n";
        if (logX) {
            // Ticks at 1, 2 and 5 times each decade from 10 Hz up, kept only inside the range;
            // values from 1000 up are labelled with "k", e.g. 2000 as "2k".
            for (double decade = 10.0; decade < x1; decade *= 10.0)
                for (double m : {1.0, 2.0, 5.0})
                    if (m * decade >= x0 && m * decade <= x1)
                        tickX(m * decade, m * decade >= 1000 ? number(m * decade / 1000, 0) + "k"
                                                             : number(m * decade, 0));
        } else {
            // xScale turns data units into label units, e.g. seconds times 1000 for milliseconds;
            // the step is chosen in label units and converted back.
            const double xs = tickStep((x1 - x0) * xScale, 8) / xScale;
            for (double x = std::ceil(x0 / xs) * xs; x <= x1 + 1e-12; x += xs)
                tickX(x, number(x * xScale, xDecimals));
        }
        svg << "<text x='" << kWidth - kRight << "' y='" << top + kPanelHeight + 34
            << "' class='unit'>" << xUnit << "</text>\n";
    }

    void polyline(const Points& points, const char* colour, bool dashed = false) {
        svg << "<polyline fill='none' stroke='" << colour << "' stroke-width='1.2'"
            << (dashed ? " stroke-dasharray='4 2'" : "") << " points='";
        for (const auto& [x, y] : points)
            svg << number(px(x), 1) << "," << number(py(std::clamp(y, y0, y1)), 1) << " ";
        svg << "'/>\n";
    }

    void legend(int x, const char* colour, bool dashed, const std::string& text) {
        // Legends sit below the x labels and the unit text.
        const int y = top + kPanelHeight + 48;
        svg << "<line x1='" << x << "' x2='" << x + 18 << "' y1='" << y - 4 << "' y2='" << y - 4
            << "' stroke='" << colour << "' stroke-width='2'"
            << (dashed ? " stroke-dasharray='4 2'" : "") << "/><text x='" << x + 24 << "' y='" << y
            << "' class='legend'>" << text << "</text>\n";
    }
};

}  // namespace

struct PlotCollector::Spectrum {
    // Members initialise in declaration order, so both buffers exist before the plan is made from
    // them.
    float* in = fftwf_alloc_real(kFftSize);
    fftwf_complex* out = fftwf_alloc_complex(kFftSize / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(kFftSize, in, out, FFTW_ESTIMATE);
    std::vector<float> window = std::vector<float>(kFftSize);
    Spectrum() {
        for (int i = 0; i < kFftSize; ++i)
            window[i] =
                static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kFftSize));
    }
    ~Spectrum() {
        fftwf_destroy_plan(plan);
        fftwf_free(out);
        fftwf_free(in);
    }
};

PlotCollector::PlotCollector(int rate, int channels)
    : rate_(rate), channels_(channels), fft_(new Spectrum) {
    // History before the current frame: the 0.2 s attack search, the 5 ms lead-in and 10 ms more,
    // i.e. 0.215 s, which is 10320 frames at 48000 Hz.
    const auto history = static_cast<std::size_t>((kAttackSearch + kExcerptBefore + 0.01) * rate);
    // Adds the 45 ms kept after the loudest frame, plus one; at 48000 Hz that gives 10320 + 2160 +
    // 1 = 12481 frames.
    ring_.assign(history + static_cast<std::size_t>(kExcerptAfter * rate) + 1, {});
    for (auto& side : segment_)
        for (auto& channel : side) channel.assign(kFftSize, 0.0f);
    for (auto& p : power_) p.assign(kFftSize / 2 + 1, 0.0);
}

PlotCollector::~PlotCollector() { delete fft_; }

void PlotCollector::add(const float* dry, const float* wet, std::size_t frames) {
    // Both buffers are interleaved, with channels_ floats per frame.
    for (std::size_t i = 0; i < frames; ++i) addFrame(dry + i * channels_, wet + i * channels_);
}

void PlotCollector::addFrame(const float* dry, const float* wet) {
    // Non-finite samples count as silence for every peak taken here.
    auto magnitude = [](float v) { return std::isfinite(v) ? std::fabs(v) : 0.0f; };
    float dryPeak = 0.0f;
    for (int c = 0; c < 2; ++c) {
        // A mono input feeds channel 0 into both columns; channels past the second are not read.
        const int from = std::min(c, channels_ - 1);
        current_[c] = std::max(current_[c], magnitude(dry[from]));
        current_[2 + c] = std::max(current_[2 + c], magnitude(wet[from]));
        dryPeak = std::max(dryPeak, magnitude(dry[from]));
        // Raw samples go into the FFT segment; a non-finite one shows up later only as a
        // non-finite power, which analyseSegment skips.
        segment_[0][c][filled_] = dry[from];
        segment_[1][c][filled_] = wet[from];
    }
    if (++inBin_ == binFrames_) {
        bins_.push_back(current_);
        current_ = {};
        inBin_ = 0;
        // With 1820 bins the pairs are merged by their maximum into 910 and each bin then covers
        // twice as many frames, so the bins always fit at most two per pixel column.
        if (bins_.size() == 2 * kColumns) {  // halve the resolution
            for (std::size_t i = 0; i < kColumns; ++i)
                for (int k = 0; k < 4; ++k)
                    bins_[i][k] = std::max(bins_[2 * i][k], bins_[2 * i + 1][k]);
            bins_.resize(kColumns);
            binFrames_ *= 2;
        }
    }
    if (++filled_ == kFftSize) analyseSegment();

    // The ring holds the dry peak across channels and the left dry and processed samples, the last
    // two being what drawExcerpt plots.
    ring_[ringPos_] = {dryPeak, dry[0], wet[0]};
    ringPos_ = (ringPos_ + 1) % ring_.size();
    // Only a strictly louder frame moves the mark, so ties keep the earlier attack; a new loudest
    // frame calls for a new snapshot.
    if (dryPeak > loudest_) {
        loudest_ = dryPeak;
        loudestAt_ = frames_;
        snapshotDone_ = false;
    }
    ++frames_;
    // The snapshot waits until 45 ms have passed after the loudest frame, so the ring holds both
    // the lead-up and the aftermath.
    if (!snapshotDone_ && frames_ - loudestAt_ >= static_cast<std::uint64_t>(kExcerptAfter * rate_))
        snapshotExcerpt();
}

// Keeps the ring, oldest frame first: the loudest frame and what came before
// and after it.
void PlotCollector::snapshotExcerpt() {
    // Early in a file fewer frames than the ring's size exist, so only those are copied.
    const std::size_t held = std::min<std::uint64_t>(frames_, ring_.size());
    excerpt_.clear();
    for (std::size_t i = 0; i < held; ++i)
        excerpt_.push_back(ring_[(ringPos_ + ring_.size() - held + i) % ring_.size()]);
    // The absolute frame number of excerpt_[0], which the draw code uses to turn indices into
    // times.
    excerptStart_ = frames_ - held;
    snapshotDone_ = true;
}

void PlotCollector::analyseSegment() {
    for (int side = 0; side < 2; ++side) {
        for (int c = 0; c < channels_; ++c) {
            for (int i = 0; i < kFftSize; ++i) fft_->in[i] = segment_[side][c][i] * fft_->window[i];
            fftwf_execute(fft_->plan);
            for (int k = 0; k <= kFftSize / 2; ++k) {
                const double re = fft_->out[k][0], im = fft_->out[k][1];
                const double p = re * re + im * im;
                // Powers are summed, not averaged, over channels and segments; drawSpectra divides
                // by the dry maximum, so the overall scale cancels.
                if (std::isfinite(p)) power_[side][k] += p;
            }
        }
    }
    ++segments_;
    // Half overlap: the second half becomes the first.
    for (auto& side : segment_)
        for (auto& channel : side)
            std::copy(channel.begin() + kFftSize / 2, channel.end(), channel.begin());
    // Keeping the second half means the next analysis runs after kFftSize / 2 more frames, giving
    // 50% overlap.
    filled_ = kFftSize / 2;
}

namespace {

// The document's head, style, title and the settings under it.
void writeHead(std::ostream& svg, const std::string& title, const std::string& settings) {
    // Four panels, three gaps and a bottom margin: 110 + 680 + 255 + 60 = 1105 pixels.
    const int height = kTop + 4 * kPanelHeight + 3 * kGap + 60;
    svg << "<?xml version='1.0' encoding='UTF-8'?>\n"
        << "<svg xmlns='http://www.w3.org/2000/svg' width='" << kWidth << "' height='" << height
        << "' viewBox='0 0 " << kWidth << " " << height << "' font-family='sans-serif'>\n"
        << "<style>.title{font-size:14px;font-weight:bold;fill:#222}"
           ".frame{fill:#fafafa;stroke:#888}.grid{stroke:#ddd}.axis{stroke:#888}"
           ".ylabel{font-size:11px;text-anchor:end;fill:#444}"
           ".xlabel{font-size:11px;text-anchor:middle;fill:#444}"
           ".unit{font-size:11px;text-anchor:end;fill:#444}.legend{font-size:12px;fill:#222}"
           ".settings{font-size:11px;fill:#444}</style>\n"
        << "<rect width='100%' height='100%' fill='white'/>\n"
        << "<text x='" << kLeft << "' y='28' font-size='18' fill='#111'>" << escape(title)
        << "</text>\n";
    // The settings, in lines of at most about 130 characters.
    std::string line;
    int lineY = 48;
    std::istringstream words(settings);
    // A line breaks before a word that would take it past 130 characters; a single longer word
    // stays whole on its own line.
    for (std::string word; words >> word;) {
        if (line.size() + word.size() > 130) {
            svg << "<text x='" << kLeft << "' y='" << lineY << "' class='settings'>" << escape(line)
                << "</text>\n";
            lineY += 14;
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The last line is always written, even when the settings text is empty.
    svg << "<text x='" << kLeft << "' y='" << lineY << "' class='settings'>" << escape(line)
        << "</text>\n";
}

}  // namespace

// Analyses what is still pending: the excerpt, a file shorter than one
// spectrum segment (zero-padded), the last envelope bin.
void PlotCollector::finishAnalysis() {
    // Needed when the loudest frame came within the last 45 ms, before the snapshot in addFrame
    // could run.
    if (!snapshotDone_) snapshotExcerpt();
    // Padding happens only when no segment was analysed; in a longer file the trailing partial
    // segment is left out of the spectrum.
    if (segments_ == 0 && filled_ > 0) {  // shorter than one segment: zero-padded
        for (auto& side : segment_)
            for (auto& channel : side) std::fill(channel.begin() + filled_, channel.end(), 0.0f);
        analyseSegment();
    }
    if (inBin_ > 0) bins_.push_back(current_), inBin_ = 0, current_ = {};
}

// The dry and processed waveforms around the loudest attack: from the
// loudest frame back to where the sound was still quiet, then a little
// before and after.
void PlotCollector::drawExcerpt(std::ostream& svg, int top) const {
    const double rate = rate_;
    // The loudest frame's position inside the excerpt.
    const std::size_t loudest = loudestAt_ - excerptStart_;
    const auto window = std::max<std::size_t>(1, static_cast<std::size_t>(kAttackWindow * rate));
    const auto searchLimit = static_cast<std::size_t>(kAttackSearch * rate);
    std::size_t onset = loudest;
    // Walks back in 1 ms windows while each window's dry peak stays at least 10% of the loudest,
    // stopping at the first quieter window, after 0.2 s, or at the excerpt's start; at 48000 Hz a
    // window is 48 frames.
    for (std::size_t back = 0; back < searchLimit && onset >= window; back += window) {
        float level = 0.0f;
        for (std::size_t j = onset - window; j < onset; ++j)
            level = std::max(level, excerpt_[j][0]);
        if (level < kQuietFraction * loudest_) break;
        onset -= window;
    }
    const auto before = static_cast<std::size_t>(kExcerptBefore * rate);
    const std::size_t begin = onset > before ? onset - before : 0;
    // The 45 ms after is counted from the onset, not from the loudest frame.
    const std::size_t end =
        std::min(excerpt_.size(), onset + static_cast<std::size_t>(kExcerptAfter * rate));
    float excerptPeak = 0.0f;
    for (std::size_t i = begin; i < end; ++i)
        excerptPeak = std::max({excerptPeak, std::fabs(excerpt_[i][1]), std::fabs(excerpt_[i][2])});
    // A non-finite sample would make the scale meaningless, so it falls back to 1.
    if (!std::isfinite(excerptPeak)) excerptPeak = 1.0f;
    // Rounds the peak up to a tenth, at least 0.1: a peak of 0.43 gives a scale of plus and minus
    // 0.5.
    const double amplitude = std::max(0.1, std::ceil(excerptPeak * 10.0) / 10.0);
    auto waveform = [&](int which) {  // at most two points per pixel column
        Points points;
        // Example: 2400 frames over 910 columns gives 2 frames per point group, each plotted as
        // its minimum and, if different, its maximum.
        const std::size_t perColumn = std::max<std::size_t>(1, (end - begin) / kColumns);
        for (std::size_t i = begin; i < end; i += perColumn) {
            float lo = excerpt_[i][which], hi = lo;
            for (std::size_t j = i; j < std::min(end, i + perColumn); ++j)
                lo = std::min(lo, excerpt_[j][which]), hi = std::max(hi, excerpt_[j][which]);
            const double t = static_cast<double>(excerptStart_ + i) / rate;
            points.emplace_back(t, lo);
            if (hi != lo) points.emplace_back(t, hi);
        }
        return points;
    };
    const double t0 = (excerptStart_ + begin) / rate;
    // At least one frame wide, so the time axis never has zero length.
    const double t1 = (excerptStart_ + std::max(end, begin + 1)) / rate;
    Panel dryPanel{svg, top, t0, t1, -amplitude, amplitude};
    dryPanel.frame("Dry input (left channel), around the loudest attack", "time, ms", "", 0,
                   1000.0);
    dryPanel.polyline(waveform(1), kDryColour);
    Panel wetPanel{svg, top + kPanelHeight + kGap, t0, t1, -amplitude, amplitude};
    wetPanel.frame("Processed (left channel), same moment", "time, ms", "", 0, 1000.0);
    wetPanel.polyline(waveform(2), kWetColour);
}

// The envelope of the whole file: the peak of each bin in dB.
void PlotCollector::drawEnvelope(std::ostream& svg, int top) const {
    const double rate = rate_;
    // Starting at -60 dB keeps the scale's top from dropping below -54 dB for very quiet files.
    double envTop = -60.0;
    Points env[4];
    const std::size_t perColumn = (bins_.size() + kColumns - 1) / kColumns;  // 1 or 2
    for (std::size_t i = 0; i < bins_.size(); i += perColumn) {
        // Each point sits at the start time of the first bin in its column.
        const double t = static_cast<double>(i * binFrames_) / rate;
        for (int k = 0; k < 4; ++k) {
            float peak = 0.0f;
            for (std::size_t j = i; j < std::min(bins_.size(), i + perColumn); ++j)
                peak = std::max(peak, bins_[j][k]);
            env[k].emplace_back(t, decibels(peak));
            envTop = std::max(envTop, env[k].back().second);
        }
    }
    // Rounds up to 6 dB and adds 6 dB of headroom over a 66 dB span: a peak of -0.8 dB gives a top
    // of 6 and a scale of -60 to 6 dBFS.
    envTop = std::ceil(envTop / 6.0) * 6.0 + 6.0;
    // At least two frames, so the time axis has width even for a one-frame file.
    Panel envPanel{svg, top, 0.0, std::max<double>(frames_, 2) / rate, envTop - 66.0, envTop};
    envPanel.frame("Envelope of the whole file: peak per pixel column", "time, s", "dBFS", 1, 1.0);
    // Any input that is not stereo is shown as one channel; the right channel, when shown, is
    // dashed.
    const int shownChannels = channels_ == 2 ? 2 : 1;
    for (int c = 0; c < shownChannels; ++c) {
        envPanel.polyline(env[c], kDryColour, c == 1);
        envPanel.polyline(env[2 + c], kWetColour, c == 1);
    }
    envPanel.legend(kLeft, kDryColour, false, shownChannels == 2 ? "dry left" : "dry");
    envPanel.legend(kLeft + 200, kWetColour, false,
                    shownChannels == 2 ? "processed left" : "processed");
    if (shownChannels == 2) {
        envPanel.legend(kLeft + 100, kDryColour, true, "dry right");
        envPanel.legend(kLeft + 330, kWetColour, true, "processed right");
    }
}

// The spectra, in dB against the dry spectrum's strongest bin, the
// strongest bin per pixel column on a logarithmic frequency axis.
void PlotCollector::drawSpectra(std::ostream& svg, int top) const {
    const double rate = rate_;
    const double nyquist = rate / 2;
    double reference = 0.0;
    // The dry spectrum's strongest bin becomes 0 dB; an all-silent dry input uses 1 instead,
    // avoiding a division by zero.
    for (double p : power_[0]) reference = std::max(reference, p);
    if (reference <= 0.0) reference = 1.0;
    // At least 20 Hz and one bin width, so the DC bin is skipped and the log axis starts above
    // zero.
    const double lowest = std::max(20.0, rate / kFftSize);
    auto spectrum = [&](const std::vector<double>& power, double& highest) {
        // Used only for px, to tell which pixel column a frequency lands in; it writes nothing.
        Panel probe{svg, top, lowest, nyquist, 0, 1, true};
        Points points;
        int column = -1;
        for (int k = 1; k <= kFftSize / 2; ++k) {
            const double f = k * rate / kFftSize;
            if (f < lowest) continue;
            // Empty bins get -200 dB, which the polyline clamps to the panel's bottom.
            const double db = power[k] > 0 ? 10.0 * std::log10(power[k] / reference) : -200.0;
            highest = std::max(highest, db);
            const int x = static_cast<int>(probe.px(f));
            // Bins landing in the same pixel column keep their strongest value, so dense high
            // frequencies collapse into one point per column.
            if (x == column && !points.empty())
                points.back().second = std::max(points.back().second, db);
            else
                points.emplace_back(f, db), column = x;
        }
        return points;
    };
    // Starting at 0 dB keeps the top at least 10 dB.
    double highest = 0.0;
    const Points drySpectrum = spectrum(power_[0], highest);
    const Points wetSpectrum = spectrum(power_[1], highest);
    // A 120 dB span topped at the next 10 dB above the highest bin plus 10: a highest of 3.2 dB
    // gives 20, so the scale runs from -100 to 20 dB.
    const double specTop = std::ceil(highest / 10.0) * 10.0 + 10.0;
    Panel specPanel{svg, top, lowest, nyquist, specTop - 120.0, specTop, true};
    specPanel.frame("Spectrum, averaged over the whole file (" + std::to_string(segments_) +
                        " windows of " + std::to_string(kFftSize) + ")",
                    "frequency, Hz", "dB", 0, 1.0);
    specPanel.polyline(drySpectrum, kDryColour);
    specPanel.polyline(wetSpectrum, kWetColour);
    specPanel.legend(kLeft, kDryColour, false, "dry");
    specPanel.legend(kLeft + 100, kWetColour, false, "processed");
}

std::string PlotCollector::svg(const std::string& title, const std::string& settings) {
    // Must come first, so the last bin, the excerpt and a short file's only segment are included.
    finishAnalysis();
    std::ostringstream svg;
    writeHead(svg, title, settings);
    if (frames_ == 0) {
        svg << "<text x='" << kLeft << "' y='" << kTop + 20
            << "' class='legend'>The file is empty.</text>\n</svg>\n";
        return svg.str();
    }
    // The excerpt takes the first two panel slots, so the envelope starts two slots down and the
    // spectra three.
    drawExcerpt(svg, kTop);
    drawEnvelope(svg, kTop + 2 * (kPanelHeight + kGap));
    drawSpectra(svg, kTop + 3 * (kPanelHeight + kGap));
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace vrel::cli
