#include "tools/vrel/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

namespace vrel::cli {

namespace {

constexpr int kWidth = 1000;
constexpr int kLeft = 70;    // room for the amplitude labels
constexpr int kRight = 20;
constexpr int kPanelHeight = 180;
constexpr int kGap = 70;
constexpr int kTop = 60;
constexpr double kExcerptBefore = 0.005;  // seconds shown before the loudest attack
constexpr double kExcerptAfter = 0.045;   // and after it
constexpr double kAttackWindow = 0.001;   // seconds per step when looking for the attack
constexpr double kAttackSearch = 0.2;     // how far back from the loudest frame to look
constexpr float kQuietFraction = 0.1f;    // "still quiet": below this share of the peak
constexpr const char* kDryColour = "#4a7ab5";
constexpr const char* kWetColour = "#d9622b";

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string number(double v, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Largest |sample| over all channels of a frame.
float framePeak(const Audio& a, std::size_t i) {
    float m = 0.0f;
    for (const auto& ch : a.channels) {
        const float v = std::fabs(ch[i]);
        if (v > m || std::isnan(v)) m = std::isnan(v) ? m : v;
    }
    return m;
}

// A "nice" tick step for a range.
double tickStep(double range, int wanted) {
    const double raw = range / wanted;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * magnitude) return m * magnitude;
    return 10.0 * magnitude;
}

struct Panel {
    std::ostringstream& svg;
    int top;
    double x0, x1;  // data range on the time axis
    double y0, y1;  // data range on the value axis

    double px(double x) const { return kLeft + (x - x0) / (x1 - x0) * (kWidth - kLeft - kRight); }
    double py(double y) const { return top + (y1 - y) / (y1 - y0) * kPanelHeight; }

    void frame(const std::string& title, const std::string& xUnit, int xDecimals, double xScale) {
        svg << "<text x='" << kLeft << "' y='" << top - 10 << "' class='title'>" << escape(title)
            << "</text>\n";
        svg << "<rect x='" << kLeft << "' y='" << top << "' width='" << kWidth - kLeft - kRight
            << "' height='" << kPanelHeight << "' class='frame'/>\n";
        const double ys = tickStep(y1 - y0, 4);
        for (double y = std::ceil(y0 / ys) * ys; y <= y1 + 1e-9; y += ys) {
            svg << "<line x1='" << kLeft << "' x2='" << kWidth - kRight << "' y1='" << py(y) << "' y2='"
                << py(y) << "' class='grid'/>\n";
            svg << "<text x='" << kLeft - 6 << "' y='" << py(y) + 4 << "' class='ylabel'>"
                << number(std::fabs(y) < 1e-12 ? 0.0 : y, ys < 0.1 ? 2 : 1) << "</text>\n";
        }
        const double xs = tickStep((x1 - x0) * xScale, 8) / xScale;
        for (double x = std::ceil(x0 / xs) * xs; x <= x1 + 1e-12; x += xs) {
            svg << "<line x1='" << px(x) << "' x2='" << px(x) << "' y1='" << top + kPanelHeight
                << "' y2='" << top + kPanelHeight + 5 << "' class='axis'/>\n";
            svg << "<text x='" << px(x) << "' y='" << top + kPanelHeight + 18 << "' class='xlabel'>"
                << number(x * xScale, xDecimals) << "</text>\n";
        }
        svg << "<text x='" << kWidth - kRight << "' y='" << top + kPanelHeight + 34
            << "' class='unit'>" << xUnit << "</text>\n";
    }

    void polyline(const std::vector<std::pair<double, double>>& points, const char* colour) {
        svg << "<polyline fill='none' stroke='" << colour << "' stroke-width='1.2' points='";
        for (const auto& [x, y] : points) {
            const double yy = std::clamp(y, y0, y1);
            svg << number(px(x), 1) << "," << number(py(yy), 1) << " ";
        }
        svg << "'/>\n";
    }
};

}  // namespace

std::string plotSvg(const Audio& dry, const Audio& processed, const std::string& title) {
    const std::size_t frames = std::min(dry.frames(), processed.frames());
    const double rate = dry.sampleRate;
    std::ostringstream svg;
    const int height = kTop + 3 * kPanelHeight + 2 * kGap + 60;
    svg << "<?xml version='1.0' encoding='UTF-8'?>\n"
        << "<svg xmlns='http://www.w3.org/2000/svg' width='" << kWidth << "' height='" << height
        << "' viewBox='0 0 " << kWidth << " " << height << "' font-family='sans-serif'>\n"
        << "<style>.title{font-size:14px;font-weight:bold;fill:#222}"
           ".frame{fill:#fafafa;stroke:#888}.grid{stroke:#ddd}.axis{stroke:#888}"
           ".ylabel{font-size:11px;text-anchor:end;fill:#444}.xlabel{font-size:11px;text-anchor:middle;fill:#444}"
           ".unit{font-size:11px;text-anchor:end;fill:#444}.legend{font-size:12px;fill:#222}</style>\n"
        << "<rect width='100%' height='100%' fill='white'/>\n"
        << "<text x='" << kLeft << "' y='28' font-size='18' fill='#111'>" << escape(title) << "</text>\n";
    if (frames == 0) {
        svg << "<text x='" << kLeft << "' y='" << kTop + 20 << "' class='legend'>The file is empty.</text>\n</svg>\n";
        return svg.str();
    }

    // The excerpt around the loudest attack of the dry signal: from the
    // loudest frame, back to where the sound was still quiet.
    std::size_t loudest = 0;
    float peak = -1.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = framePeak(dry, i);
        if (v > peak) peak = v, loudest = i;
    }
    const auto window = std::max<std::size_t>(1, static_cast<std::size_t>(kAttackWindow * rate));
    const auto searchLimit = static_cast<std::size_t>(kAttackSearch * rate);
    std::size_t onset = loudest;
    for (std::size_t back = 0; back < searchLimit && onset >= window; back += window) {
        float level = 0.0f;
        for (std::size_t j = onset - window; j < onset; ++j) level = std::max(level, framePeak(dry, j));
        if (level < kQuietFraction * peak) break;
        onset -= window;
    }
    const auto before = static_cast<std::size_t>(kExcerptBefore * rate);
    const auto after = static_cast<std::size_t>(kExcerptAfter * rate);
    const std::size_t begin = onset > before ? onset - before : 0;
    const std::size_t end = std::min(frames, onset + after);
    float excerptPeak = 0.0f;
    for (std::size_t i = begin; i < end; ++i)
        excerptPeak = std::max({excerptPeak, framePeak(dry, i), framePeak(processed, i)});
    const double amplitude = std::max(0.1, std::ceil(excerptPeak * 10.0) / 10.0);

    const int columns = kWidth - kLeft - kRight;
    auto waveform = [&](const Audio& a) {
        // Left channel, at most two points per pixel column (min and max).
        std::vector<std::pair<double, double>> points;
        const std::size_t n = end - begin;
        const std::size_t perColumn = std::max<std::size_t>(1, n / columns);
        for (std::size_t i = begin; i < end; i += perColumn) {
            float lo = a.channels[0][i], hi = lo;
            for (std::size_t j = i; j < std::min(end, i + perColumn); ++j)
                lo = std::min(lo, a.channels[0][j]), hi = std::max(hi, a.channels[0][j]);
            points.emplace_back(i / rate, lo);
            if (hi != lo) points.emplace_back(i / rate, hi);
        }
        return points;
    };
    const double t0 = begin / rate, t1 = std::max(end, begin + 1) / rate;
    Panel top{svg, kTop, t0, t1, -amplitude, amplitude};
    top.frame("Dry input (left channel), around the loudest attack", "time, ms", 0, 1000.0);
    top.polyline(waveform(dry), kDryColour);
    Panel middle{svg, kTop + kPanelHeight + kGap, t0, t1, -amplitude, amplitude};
    middle.frame("Processed by the plug-in (left channel), same excerpt", "time, ms", 0, 1000.0);
    middle.polyline(waveform(processed), kWetColour);

    // The whole file's envelope: the peak of each pixel column, dry and processed.
    std::vector<std::pair<double, double>> dryEnv, wetEnv;
    double envMax = 0.1;
    const std::size_t perColumn = std::max<std::size_t>(1, frames / columns);
    for (std::size_t i = 0; i < frames; i += perColumn) {
        float d = 0.0f, w = 0.0f;
        for (std::size_t j = i; j < std::min(frames, i + perColumn); ++j)
            d = std::max(d, framePeak(dry, j)), w = std::max(w, framePeak(processed, j));
        dryEnv.emplace_back(i / rate, d);
        wetEnv.emplace_back(i / rate, w);
        envMax = std::max({envMax, static_cast<double>(d), static_cast<double>(w)});
    }
    envMax = std::ceil(envMax * 10.0) / 10.0;
    Panel bottom{svg, kTop + 2 * (kPanelHeight + kGap), 0.0, std::max(frames, std::size_t{2}) / rate, 0.0, envMax};
    bottom.frame("Envelope of the whole file: peak per pixel, all channels", "time, s", 1, 1.0);
    bottom.polyline(dryEnv, kDryColour);
    bottom.polyline(wetEnv, kWetColour);
    const int legendY = kTop + 2 * (kPanelHeight + kGap) + kPanelHeight + 48;
    svg << "<rect x='" << kLeft << "' y='" << legendY - 10 << "' width='14' height='4' fill='" << kDryColour
        << "'/><text x='" << kLeft + 20 << "' y='" << legendY - 4 << "' class='legend'>dry</text>\n"
        << "<rect x='" << kLeft + 70 << "' y='" << legendY - 10 << "' width='14' height='4' fill='" << kWetColour
        << "'/><text x='" << kLeft + 90 << "' y='" << legendY - 4 << "' class='legend'>processed</text>\n";
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace vrel::cli
