// Audio through libsndfile, streamed: a source hands out interleaved frames a
// chunk at a time, a sink writes them, so memory stays flat for any length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/vrel/output_file.h"
#include "tools/vrel/quantize.h"

typedef struct sf_private_tag SNDFILE;

namespace vrel::cli {

enum class SampleFormat { Auto, Float, Pcm16, Pcm24 };
enum class Dither { Auto, None, Tpdf };
// The container of an output that has no file name ("-", standard output).
enum class StreamType { Flac, Au, Wav };

// Title, artist, comment...: libsndfile's string ids with their texts.
using Tags = std::vector<std::pair<int, std::string>>;

struct StreamInfo {
    int rate = 44100;
    int channels = 2;
    std::int64_t frames = -1;  // -1: not known in advance (a pipe)
    int format = 0;            // the libsndfile format of the input, 0 for generated audio
    Tags tags;
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    const StreamInfo& info() const { return info_; }
    // Fills `interleaved` with up to `frames` frames; fewer only at the end.
    virtual std::size_t read(float* interleaved, std::size_t frames) = 0;
    // Called after the last read: throws ToolError (file) when the input
    // ended before its header said it would, unless `allowShort`; then the
    // returned text says what was expected and what was read (else empty).
    virtual std::string finish(std::int64_t framesRead, bool allowShort) = 0;

protected:
    StreamInfo info_;
};

// A file, or standard input for "-". Throws ToolError (file) when it is
// missing, unreadable, not audio, or has other than 1 or 2 channels, and
// when its header promises more samples than the file holds.
std::unique_ptr<AudioSource> openAudioFile(const std::string& path, bool allowShort);

// Audio held in memory (the demo), channels of equal length.
std::unique_ptr<AudioSource> memorySource(std::vector<std::vector<float>> channels, int rate);

struct OutputChoice {
    SampleFormat format = SampleFormat::Auto;
    Dither dither = Dither::Auto;
    StreamType streamType = StreamType::Flac;
};

// The libsndfile format for an output: the container from the name's
// extension (or `choice.streamType` for "-"), the sample format of the input
// where the container holds it, or the one asked for. Throws ToolError
// (usage) for an unknown extension or a format the container cannot hold.
int outputFormatFor(const std::string& path, const StreamInfo& input, const OutputChoice& choice);

class AudioSink {
public:
    // Writes into `file`, with the input's tags where the container holds them.
    AudioSink(OutputFile& file, int format, int rate, int channels, const Tags& tags,
              Dither dither);
    ~AudioSink();
    AudioSink(const AudioSink&) = delete;
    AudioSink& operator=(const AudioSink&) = delete;

    // Throws ToolError (file) when the disk refuses.
    void write(const float* interleaved, std::size_t frames);
    // Finishes the file (libsndfile writes the final header) and commits it.
    void close();

    std::uint64_t clipped() const { return quantize_.clipped(); }
    std::uint64_t notFinite() const { return notFinite_ + quantize_.notFinite(); }

private:
    OutputFile& file_;
    SNDFILE* sf_ = nullptr;
    int channels_;
    int bits_ = 0;                   // 16 or 24 for integer output, 0 for float
    Quantizer quantize_{16, false};  // set up for integer output
    std::vector<int> ints_;
    std::uint64_t notFinite_ = 0;  // of float output
};

// The sample formats for messages: "32-bit float", "16-bit", "24-bit", ...
std::string describeFormat(int format);

}  // namespace vrel::cli
