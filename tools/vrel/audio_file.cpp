#include "tools/vrel/audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/vrel/text.h"
#include "tools/vrel/tool_error.h"

namespace vrel::cli {

namespace fs = std::filesystem;

namespace {

constexpr int kTagIds[] = {SF_STR_TITLE,       SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST,
                           SF_STR_COMMENT,     SF_STR_DATE,      SF_STR_ALBUM,    SF_STR_LICENSE,
                           SF_STR_TRACKNUMBER, SF_STR_GENRE};

std::string seconds(std::int64_t frames, int rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / rate);
    return text;
}

// libsndfile notes a header that promises more than the file holds in its
// log, as "data : 11520000 (should be 100000)" (WAV) or "SSND : ..." (AIFF),
// and then reads what is there. Returns the two byte counts, or false.
bool shortDataChunk(SNDFILE* file, long long& promised, long long& held) {
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    for (const char* chunk : {"data : ", "SSND : "}) {
        const char* at = std::strstr(log, chunk);
        if (at &&
            std::sscanf(at + std::strlen(chunk), "%lld (should be %lld)", &promised, &held) == 2)
            return held < promised;
    }
    return false;
}

// Whether standard input is a pipe that carries FLAC, read without taking
// anything out of it: tee() copies the first bytes into a pipe of our own.
// libsndfile reads WAV and AU from a pipe itself, and everything from a file.
bool stdinIsFlacPipe() {
    struct stat st = {};
    if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
    int copy[2];
    if (::pipe(copy) != 0) return false;
    char magic[4] = {};
    std::size_t have = 0;
    while (have < sizeof magic) {  // tee waits for data, and may copy less than asked
        const ssize_t n = ::tee(STDIN_FILENO, copy[1], sizeof magic, 0);
        if (n <= 0) break;
        have = static_cast<std::size_t>(n);
        if (have < sizeof magic) {  // not all there yet: drop the copy and look again
            char drop[sizeof magic];
            if (::read(copy[0], drop, have) < 0) break;
            have = 0;
            ::usleep(1000);
        }
    }
    if (have == sizeof magic && ::read(copy[0], magic, sizeof magic) != sizeof magic) have = 0;
    ::close(copy[0]);
    ::close(copy[1]);
    return have == sizeof magic && std::memcmp(magic, "fLaC", sizeof magic) == 0;
}

// FLAC through a pipe, for libsndfile, which reads FLAC from a seekable file
// only: the first bytes are kept, so that it may seek back within the header,
// and the rest is read as it comes.
class StdinStream {
public:
    static SF_VIRTUAL_IO* functions() {
        static SF_VIRTUAL_IO io = {
            [](void*) -> sf_count_t { return SF_COUNT_MAX; },
            [](sf_count_t offset, int whence, void* self) {
                return static_cast<StdinStream*>(self)->seek(offset, whence);
            },
            [](void* ptr, sf_count_t count, void* self) {
                return static_cast<StdinStream*>(self)->read(static_cast<unsigned char*>(ptr),
                                                             count);
            },
            nullptr, [](void* self) { return static_cast<StdinStream*>(self)->position_; }};
        return &io;
    }

private:
    static constexpr std::size_t kKept = 1 << 20;

    sf_count_t seek(sf_count_t offset, int whence) {
        const sf_count_t target = whence == SEEK_SET   ? offset
                                  : whence == SEEK_CUR ? position_ + offset
                                                       : -1;
        if (target < 0 || (target < consumed_ && target > static_cast<sf_count_t>(kept_.size())))
            return -1;  // behind what is kept, or from the end of a stream
        unsigned char skip[4096];
        while (consumed_ < target)  // forward: read and drop
            if (pull(skip, std::min<sf_count_t>(sizeof skip, target - consumed_)) <= 0) return -1;
        position_ = target;
        return position_;
    }

    sf_count_t read(unsigned char* out, sf_count_t count) {
        sf_count_t done = 0;
        if (position_ < consumed_) {  // from the kept head
            done = std::min(count, static_cast<sf_count_t>(kept_.size()) - position_);
            std::memcpy(out, kept_.data() + position_, static_cast<std::size_t>(done));
            position_ += done;
            if (position_ < consumed_) return done;  // the bytes after the head are gone
        }
        while (done < count) {
            const sf_count_t n = pull(out + done, count - done);
            if (n <= 0) break;
            done += n;
            position_ += n;
        }
        return done;
    }

    // Reads from the descriptor at the end of what was consumed.
    sf_count_t pull(unsigned char* out, sf_count_t count) {
        ssize_t n;
        do n = ::read(STDIN_FILENO, out, static_cast<std::size_t>(count));
        while (n < 0 && errno == EINTR);
        if (n <= 0) return n;
        const std::size_t keep = std::min<std::size_t>(n, kKept - std::min(kKept, kept_.size()));
        if (consumed_ == static_cast<sf_count_t>(kept_.size()))
            kept_.insert(kept_.end(), out, out + keep);
        consumed_ += n;
        return n;
    }

    std::vector<unsigned char> kept_;
    sf_count_t consumed_ = 0;  // bytes taken from the descriptor
    sf_count_t position_ = 0;  // where libsndfile is
};

class FileSource final : public AudioSource {
public:
    FileSource(const std::string& path, bool allowShort) : path_(path) {
        const bool stdinput = path == "-";
        SF_INFO sf{};
        if (stdinput) {
            file_ = stdinIsFlacPipe()
                        ? sf_open_virtual(StdinStream::functions(), SFM_READ, &sf, &stdin_)
                        : sf_open_fd(STDIN_FILENO, SFM_READ, &sf, SF_FALSE);
            if (!file_)
                throw ToolError(kExitFile,
                                std::string("standard input holds no audio vrel can read as a "
                                            "stream (") +
                                    sf_strerror(nullptr) + "); use WAV, FLAC or AU");
        } else {
            std::error_code ec;
            if (!fs::exists(path, ec))
                throw ToolError(kExitFile, "input file " + path + " does not exist");
            if (fs::is_directory(path, ec))
                throw ToolError(kExitFile, "input " + path + " is a folder, not an audio file");
            file_ = sf_open(path.c_str(), SFM_READ, &sf);
            if (!file_) {
                const std::string why = sf_strerror(nullptr);
                if (::access(path.c_str(), R_OK) != 0)
                    throw ToolError(kExitFile, "cannot read " + path + ": " + std::strerror(errno));
                throw ToolError(kExitFile, path + " is not an audio file vrel can read (" + why +
                                               "); use WAV, AIFF, FLAC or Ogg");
            }
        }
        if (sf.channels < 1 || sf.channels > 2) {
            sf_close(file_);
            throw ToolError(kExitFile, name() + " has " + std::to_string(sf.channels) +
                                           " channels; vrel renders mono and stereo files only");
        }
        info_.rate = sf.samplerate;
        info_.channels = sf.channels;
        info_.format = sf.format;
        info_.frames = sf.frames == SF_COUNT_MAX || sf.frames < 0 ? -1 : sf.frames;
        for (int id : kTagIds)
            if (const char* text = sf_get_string(file_, id)) info_.tags.emplace_back(id, text);

        long long promised = 0, held = 0;
        if (shortDataChunk(file_, promised, held)) {
            shortNote_ = name() + " is truncated: its header promises " + std::to_string(promised) +
                         " bytes of samples, the file holds " + std::to_string(held) + " (" +
                         seconds(sf.frames, sf.samplerate) + ")";
            if (!allowShort) {
                sf_close(file_);
                file_ = nullptr;
                throw ToolError(kExitFile,
                                shortNote_ + "; --allow-truncated renders what is there");
            }
        }
    }
    ~FileSource() override {
        if (file_) sf_close(file_);
    }

    std::size_t read(float* interleaved, std::size_t frames) override {
        std::size_t done = 0;
        while (done < frames) {  // a pipe may hand out less than asked
            const sf_count_t got = sf_readf_float(file_, interleaved + done * info_.channels,
                                                  static_cast<sf_count_t>(frames - done));
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        if (done < frames && sf_error(file_) != SF_ERR_NO_ERROR)
            throw ToolError(kExitFile, "reading " + name() + " failed: " + sf_strerror(file_));
        return done;
    }

    std::string finish(std::int64_t framesRead, bool allowShort) override {
        if (info_.frames < 0 || framesRead >= info_.frames) return shortNote_;
        const std::string note =
            name() + " is truncated: its header promises " + std::to_string(info_.frames) +
            " frames (" + seconds(info_.frames, info_.rate) + "), " + "read " +
            std::to_string(framesRead) + " (" + seconds(framesRead, info_.rate) + ")";
        if (!allowShort)
            throw ToolError(kExitFile, note + "; --allow-truncated keeps what was read");
        return note;
    }

private:
    std::string name() const { return path_ == "-" ? "standard input" : path_; }

    std::string path_;
    StdinStream stdin_;
    SNDFILE* file_ = nullptr;
    std::string shortNote_;
};

class MemorySource final : public AudioSource {
public:
    MemorySource(std::vector<std::vector<float>> channels, int rate)
        : channels_(std::move(channels)) {
        info_.rate = rate;
        info_.channels = static_cast<int>(channels_.size());
        info_.frames = static_cast<std::int64_t>(channels_[0].size());
    }
    std::size_t read(float* interleaved, std::size_t frames) override {
        const std::size_t n = std::min(frames, channels_[0].size() - position_);
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < info_.channels; ++c)
                interleaved[i * info_.channels + c] = channels_[c][position_ + i];
        position_ += n;
        return n;
    }
    std::string finish(std::int64_t, bool) override { return ""; }

private:
    std::vector<std::vector<float>> channels_;
    std::size_t position_ = 0;
};

int containerFor(const std::string& path, StreamType streamType) {
    if (path == "-") {
        switch (streamType) {
            case StreamType::Flac: return SF_FORMAT_FLAC;
            case StreamType::Au: return SF_FORMAT_AU;
            case StreamType::Wav:
                throw ToolError(kExitUsage,
                                "WAV cannot go to standard output (its header is written after the "
                                "samples); use --type flac or au, or a file name");
        }
    }
    const std::string ext = lower(fs::path(path).extension().string());
    if (ext == ".wav") return SF_FORMAT_WAV;
    if (ext == ".aif" || ext == ".aiff") return SF_FORMAT_AIFF;
    if (ext == ".flac") return SF_FORMAT_FLAC;
    if (ext == ".ogg" || ext == ".oga") return SF_FORMAT_OGG;
    if (ext == ".au") return SF_FORMAT_AU;
    throw ToolError(kExitUsage, "cannot tell the output format from '" + path +
                                    "': use a name ending in .wav, .aiff, .flac, .ogg or .au");
}

// The input's sample format as one of those vrel writes.
SampleFormat followInput(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
        case SF_FORMAT_GSM610: return SampleFormat::Pcm16;
        case SF_FORMAT_PCM_24: return SampleFormat::Pcm24;
        default: return SampleFormat::Float;  // float, double, 32-bit, Vorbis, generated audio
    }
}

}  // namespace

std::unique_ptr<AudioSource> openAudioFile(const std::string& path, bool allowShort) {
    return std::make_unique<FileSource>(path, allowShort);
}

std::unique_ptr<AudioSource> memorySource(std::vector<std::vector<float>> channels, int rate) {
    return std::make_unique<MemorySource>(std::move(channels), rate);
}

int outputFormatFor(const std::string& path, const StreamInfo& input, const OutputChoice& choice) {
    const int container = containerFor(path, choice.streamType);
    if (container == SF_FORMAT_OGG) {
        if (choice.format != SampleFormat::Auto)
            throw ToolError(kExitUsage, "--format does not apply to Ogg Vorbis output");
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    }
    SampleFormat format =
        choice.format == SampleFormat::Auto ? followInput(input.format) : choice.format;
    if (container == SF_FORMAT_FLAC && format == SampleFormat::Float) {
        if (choice.format == SampleFormat::Float)
            throw ToolError(kExitUsage, "FLAC holds no float samples: use --format pcm16 or pcm24");
        format = SampleFormat::Pcm24;  // the closest FLAC holds
    }
    switch (format) {
        case SampleFormat::Pcm16: return container | SF_FORMAT_PCM_16;
        case SampleFormat::Pcm24: return container | SF_FORMAT_PCM_24;
        default: return container | SF_FORMAT_FLOAT;
    }
}

std::string describeFormat(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_16: return "16-bit";
        case SF_FORMAT_PCM_24: return "24-bit";
        case SF_FORMAT_FLOAT: return "32-bit float";
        case SF_FORMAT_VORBIS: return "Vorbis";
        default: return "format " + std::to_string(format & SF_FORMAT_SUBMASK);
    }
}

AudioSink::AudioSink(OutputFile& file, int format, int rate, int channels, const Tags& tags,
                     Dither dither)
    : file_(file), channels_(channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    sf_ = sf_open_fd(file.fd(), SFM_WRITE, &info, SF_FALSE);
    if (!sf_)
        throw ToolError(kExitFile, "cannot write " + file.target() + ": " + sf_strerror(nullptr));
    for (const auto& [id, text] : tags) sf_set_string(sf_, id, text.c_str());  // where it fits
    if (info.format == (SF_FORMAT_OGG | SF_FORMAT_VORBIS)) {
        double quality = 0.6;
        sf_command(sf_, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    const int sub = format & SF_FORMAT_SUBMASK;
    bits_ = sub == SF_FORMAT_PCM_16 ? 16 : sub == SF_FORMAT_PCM_24 ? 24 : 0;
    if (bits_ != 0)
        quantize_ =
            Quantizer(bits_, dither == Dither::Tpdf || (dither == Dither::Auto && bits_ == 16));
}

AudioSink::~AudioSink() {
    if (sf_) sf_close(sf_);
}

void AudioSink::write(const float* interleaved, std::size_t frames) {
    const std::size_t samples = frames * channels_;
    sf_count_t wrote = 0;
    if (bits_ == 0) {
        for (std::size_t i = 0; i < samples; ++i) notFinite_ += !std::isfinite(interleaved[i]);
        wrote = sf_writef_float(sf_, interleaved, static_cast<sf_count_t>(frames));
    } else {
        // Rounded to nearest here, not by libsndfile (whose clipping mode
        // floors); libsndfile then takes the top `bits_` bits of each int
        // unchanged.
        ints_.resize(samples);
        for (std::size_t i = 0; i < samples; ++i) ints_[i] = quantize_(interleaved[i]);
        wrote = sf_writef_int(sf_, ints_.data(), static_cast<sf_count_t>(frames));
    }
    if (wrote != static_cast<sf_count_t>(frames))
        throw ToolError(kExitFile, "writing " + file_.target() + " failed: " + sf_strerror(sf_));
}

void AudioSink::close() {
    const int status = sf_close(sf_);
    sf_ = nullptr;
    if (status != 0)
        throw ToolError(kExitFile,
                        "writing " + file_.target() + " failed: " + sf_error_number(status));
    file_.commit();
}

}  // namespace vrel::cli
