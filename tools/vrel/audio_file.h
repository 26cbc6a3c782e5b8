// Audio files through libsndfile: whole files in and out, one vector per
// channel.
#pragma once

#include <string>
#include <vector>

namespace vrel::cli {

struct Audio {
    int sampleRate = 44100;
    std::vector<std::vector<float>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

enum class SampleFormat { Default, Float, Pcm16, Pcm24 };

// Reads a file; throws ToolError (file) when it is missing, unreadable or not
// audio.
Audio readAudio(const std::string& path);

// Writes `audio` to `path`, the container from the extension (.wav, .aif,
// .aiff, .flac, .ogg). Writes beside the target and renames at the end, so a
// failure leaves no partial file. Throws ToolError: usage for an unknown
// extension or a format the container cannot hold, file for write failures.
void writeAudio(const std::string& path, const Audio& audio, SampleFormat format);

// The hidden file beside `path` that a result is written to before it is
// renamed to `path`.
std::string partialPathFor(const std::string& path);

// Checks, before any work, that `path` has a known extension and that its
// folder exists and is writable.
void checkWritable(const std::string& path, SampleFormat format);

}  // namespace vrel::cli
