#include "tools/vrel/audio_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/vrel/text.h"
#include "tools/vrel/tool_error.h"

namespace vrel::cli {

namespace fs = std::filesystem;

namespace {

// The libsndfile format for an output path and sample format.
int outputFormat(const std::string& path, SampleFormat format) {
    const std::string ext = lower(fs::path(path).extension().string());
    int container = 0;
    if (ext == ".wav") container = SF_FORMAT_WAV;
    else if (ext == ".aif" || ext == ".aiff") container = SF_FORMAT_AIFF;
    else if (ext == ".flac") container = SF_FORMAT_FLAC;
    else if (ext == ".ogg") container = SF_FORMAT_OGG;
    else
        throw ToolError(kExitUsage, "cannot tell the output format from '" + path +
                                        "': use a name ending in .wav, .aiff, .flac or .ogg");

    if (container == SF_FORMAT_OGG) {
        if (format != SampleFormat::Default)
            throw ToolError(kExitUsage, "--format does not apply to Ogg Vorbis output");
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    }
    if (container == SF_FORMAT_FLAC) {
        if (format == SampleFormat::Float)
            throw ToolError(kExitUsage, "FLAC holds no float samples: use --format pcm16 or pcm24");
        return SF_FORMAT_FLAC | (format == SampleFormat::Pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    }
    switch (format) {
        case SampleFormat::Pcm16: return container | SF_FORMAT_PCM_16;
        case SampleFormat::Pcm24: return container | SF_FORMAT_PCM_24;
        default: return container | SF_FORMAT_FLOAT;  // keeps peaks above full scale
    }
}

}  // namespace

std::string partialPathFor(const std::string& path) {
    const fs::path target(path);
    return (target.parent_path() / ("." + target.filename().string() + ".partial")).string();
}

Audio readAudio(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec))
        throw ToolError(kExitFile, "input file " + path + " does not exist");
    if (fs::is_directory(path, ec))
        throw ToolError(kExitFile, "input " + path + " is a folder, not an audio file");
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        const std::string why = sf_strerror(nullptr);
        if (::access(path.c_str(), R_OK) != 0)
            throw ToolError(kExitFile, "cannot read " + path + ": " + std::strerror(errno));
        throw ToolError(kExitFile, path + " is not an audio file vrel can read (" + why +
                                       "); use WAV, AIFF, FLAC or Ogg");
    }
    if (info.channels < 1 || info.channels > 2) {
        sf_close(file);
        throw ToolError(kExitFile, path + " has " + std::to_string(info.channels) +
                                       " channels; vrel renders mono and stereo files only");
    }
    Audio audio;
    audio.sampleRate = info.samplerate;
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    if (got < 0) throw ToolError(kExitFile, "cannot read the samples of " + path);
    audio.channels.assign(info.channels, std::vector<float>(static_cast<std::size_t>(got)));
    for (sf_count_t i = 0; i < got; ++i)
        for (int c = 0; c < info.channels; ++c)
            audio.channels[c][i] = interleaved[static_cast<std::size_t>(i) * info.channels + c];
    return audio;
}

void checkWritable(const std::string& path, SampleFormat format) {
    outputFormat(path, format);
    const fs::path parent = fs::absolute(fs::path(path)).parent_path();
    std::error_code ec;
    if (!fs::is_directory(parent, ec))
        throw ToolError(kExitFile, "output folder " + parent.string() + " does not exist: create it first");
    if (fs::is_directory(path, ec))
        throw ToolError(kExitFile, "output " + path + " is a folder; give a file name");
    // Try it: a folder can look writable and still refuse files (read-only
    // mounts, special file systems).
    const std::string probe = partialPathFor(path);
    FILE* file = std::fopen(probe.c_str(), "wb");
    if (!file)
        throw ToolError(kExitFile, "cannot write into " + parent.string() + ": " + std::strerror(errno));
    std::fclose(file);
    fs::remove(probe, ec);
}

void writeAudio(const std::string& path, const Audio& audio, SampleFormat format) {
    checkWritable(path, format);
    SF_INFO info{};
    info.samplerate = audio.sampleRate;
    info.channels = static_cast<int>(audio.channels.size());
    info.format = outputFormat(path, format);

    // Beside the target, renamed at the end: never a half-written OUT.
    const fs::path target(path);
    const std::string partial = partialPathFor(path);
    SNDFILE* file = sf_open(partial.c_str(), SFM_WRITE, &info);
    if (!file) {
        throw ToolError(kExitFile, "cannot write " + path + ": " + sf_strerror(nullptr));
    }
    if (info.format == (SF_FORMAT_OGG | SF_FORMAT_VORBIS)) {
        double quality = 0.6;
        sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    // Integer formats clip at full scale rather than wrap around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    const std::size_t frames = audio.frames();
    const int channels = info.channels;
    constexpr std::size_t kChunk = 8192;
    std::vector<float> interleaved(kChunk * channels);
    bool ok = true;
    for (std::size_t start = 0; start < frames && ok; start += kChunk) {
        const std::size_t n = std::min(kChunk, frames - start);
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) interleaved[i * channels + c] = audio.channels[c][start + i];
        ok = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(n)) ==
             static_cast<sf_count_t>(n);
    }
    const std::string why = ok ? "" : sf_strerror(file);
    ok = sf_close(file) == 0 && ok;
    std::error_code ec;
    if (!ok) {
        fs::remove(partial, ec);
        throw ToolError(kExitFile, "writing " + path + " failed" + (why.empty() ? "" : ": " + why));
    }
    fs::rename(partial, target, ec);
    if (ec) {
        fs::remove(partial, ec);
        throw ToolError(kExitFile, "cannot move the finished file to " + path);
    }
}

}  // namespace vrel::cli
