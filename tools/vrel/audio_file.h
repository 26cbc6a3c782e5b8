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
// The container of an output that has no file name ("-", standard output),
// or of every output in -d mode when asked.
enum class StreamType { Auto, Flac, Au, Wav, Aiff, Ogg };

// Title, artist, comment...: libsndfile's string ids with their texts.
using Tags = std::vector<std::pair<int, std::string>>;

// The chunks studios keep in a broadcast WAV, as libsndfile hands them out
// (its structures' bytes), carried into a WAV output.
struct StudioChunks {
    std::vector<unsigned char> bext;        // SF_BROADCAST_INFO_VAR: originator, time reference
    std::vector<unsigned char> cues;        // SF_CUES_VAR: markers ("cue ")
    std::vector<unsigned char> instrument;  // SF_INSTRUMENT: loops and root note ("smpl")
    std::vector<unsigned char> cart;        // SF_CART_INFO_VAR
    std::string ixml;                       // the iXML chunk's text
    bool empty() const {
        return bext.empty() && cues.empty() && instrument.empty() && cart.empty() && ixml.empty();
    }
    // "bext, cue, iXML": the chunks present.
    std::string names() const;
};

struct StreamInfo {
    int rate = 44100;
    int channels = 2;
    std::int64_t frames = -1;  // -1: not known in advance (a pipe, an MP3 without a length)
    int format = 0;            // the libsndfile format of the input, 0 for generated audio
    Tags tags;
    StudioChunks chunks;
    // The speaker of each channel (libsndfile's SF_CHANNEL_MAP_*) where an
    // extensible WAV names other than plain mono or left and right (side
    // left and right, say); else empty.
    std::vector<int> channelMap;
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
    // A stream that cannot be read again returns that text without throwing;
    // then, unless `allowShort`, keptShort() is true: the run keeps what was
    // read and still fails.
    virtual std::string finish(std::int64_t framesRead, bool allowShort) = 0;
    virtual bool keptShort() const { return false; }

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
    StreamType streamType = StreamType::Auto;  // FLAC for standard output
};

// The libsndfile format for an output: the container from the name's
// extension (or `choice.streamType` for "-"), the sample format of the input
// where the container holds it, or the one asked for. Throws ToolError
// (usage) for an unknown extension or a format the container cannot hold,
// and (file) for a known length the container cannot hold. A WAV output
// longer than 4 GiB, or of a length not known in advance, is written as
// RF64 (which libsndfile turns back into WAV when it stays small).
int outputFormatFor(const std::string& path, const StreamInfo& input, const OutputChoice& choice);

// Whether a file of this format may hold no samples: libsndfile writes an
// empty FLAC as no bytes at all and an empty AIFF without its SSND chunk,
// which no reader takes.
bool holdsNoSamples(int format);

// The extension of the files a container is written to: ".wav" for WAV.
std::string extensionFor(StreamType type);
// Whether vrel writes files with this extension (".wav", ".flac", ...).
bool writableExtension(const std::string& extension);

class AudioSink {
public:
    // Writes into `file`, with the input's tags where the container holds
    // them and its studio chunks into WAV.
    AudioSink(OutputFile& file, int format, int channels, const StreamInfo& input, Dither dither);
    ~AudioSink();
    AudioSink(const AudioSink&) = delete;
    AudioSink& operator=(const AudioSink&) = delete;

    // Throws ToolError (file) when the disk refuses.
    void write(const float* interleaved, std::size_t frames);
    // Finishes the file (libsndfile writes the final header) and commits it.
    void close();

    std::uint64_t clipped() const { return quantize_.clipped(); }
    std::uint64_t notFinite() const { return notFinite_ + quantize_.notFinite(); }
    // The input's studio chunks this output could not keep ("bext, cue"), or empty.
    const std::string& dropped() const { return dropped_; }
    // The input's speakers where this output could not keep them
    // ("side left, side right"), or empty.
    const std::string& droppedLayout() const { return droppedLayout_; }

private:
    OutputFile& file_;
    SNDFILE* sf_ = nullptr;
    int channels_;
    int bits_ = 0;                   // 16 or 24 for integer output, 0 for float
    Quantizer quantize_{16, false};  // set up for integer output
    std::vector<int> ints_;
    std::uint64_t notFinite_ = 0;  // of float output
    std::string dropped_;
    std::string droppedLayout_;
    void carryChunks(const StudioChunks& chunks, int format);
    void carryLayout(const std::vector<int>& map, int format);
    [[noreturn]] void failed(const std::string& libraryMessage);
};

// The sample formats for messages: "32-bit float", "16-bit", "24-bit", ...
std::string describeFormat(int format);

}  // namespace vrel::cli
