#include "tools/vrel/audio_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tools/vrel/text.h"
#include "tools/vrel/tool_error.h"

namespace vrel::cli {

namespace fs = std::filesystem;

namespace {

// libsndfile keeps the reason a file did not open in one process-wide
// variable (what sf_strerror(nullptr) reads), which an open in another thread
// may overwrite in between: a batch rendering on several threads then said
// "No Error." for a file it could not read. So every open takes place, and
// its reason is read, under one lock.
std::mutex& sndfileOpenLock() {
    static std::mutex lock;
    return lock;
}

template <class Open>
SNDFILE* openSndfile(Open open, std::string& why) {
    const std::lock_guard<std::mutex> hold(sndfileOpenLock());
    SNDFILE* file = open();
    if (!file) why = sf_strerror(nullptr);
    return file;
}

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

// Up to `count` first bytes of a pipe (standard input, /dev/stdin, <(...)),
// read without taking anything out of it: tee() copies them into a pipe of
// our own. Waits for the first bytes, then a little for the rest.
std::string peekPipe(int fd, std::size_t count) {
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return "";
    int copy[2];
    if (::pipe(copy) != 0) return "";
    // Waits for the first bytes (or the end), however long the writer takes.
    pollfd ready = {fd, POLLIN, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
    std::string head;
    std::size_t last = 0;
    for (int round = 0; round < 400; ++round) {  // tee waits for data, and may copy less
        const ssize_t n = ::tee(fd, copy[1], count, SPLICE_F_NONBLOCK);
        head.assign(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
        if (n > 0 && ::read(copy[0], head.data(), head.size()) != n) head.clear();
        if (head.size() >= count || (n == 0 && round > 0)) break;       // all there, or the end
        if (!head.empty() && head.size() == last && round > 20) break;  // the writer paused
        last = head.size();
        ::usleep(round < 20 ? 1000 : 5000);
    }
    ::close(copy[0]);
    ::close(copy[1]);
    return head;
}

std::uint32_t le32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// Where the size field of a WAV stream's data chunk is in `head`, or 0.
std::size_t wavDataSizeAt(const std::string& head) {
    if (head.size() < 12 || head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "WAVE") != 0)
        return 0;
    for (std::size_t at = 12; at + 8 <= head.size();) {
        if (head.compare(at, 4, "data") == 0) return at + 4;
        at += 8 + le32(head, at + 4) + (le32(head, at + 4) & 1);
    }
    return 0;
}

// A WAV stream whose data chunk says 0 bytes (a writer that could not go back
// to fill it in) is fed to libsndfile through a pipe of our own, its size
// changed to "unknown" (0xFFFFFFFF), so that it is read to its end.
class PatchedPipe {
public:
    // Returns the descriptor to read from: `in` itself, or the pipe.
    int open(int in) {
        const std::string head = peekPipe(in, 4096);
        const std::size_t at = wavDataSizeAt(head);
        if (at == 0 || le32(head, at) != 0) return in;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return in;
        std::string patched(at + 4, '\0');
        if (::read(in, patched.data(), patched.size()) != static_cast<ssize_t>(patched.size()))
            throw ToolError(kExitFile, "reading the stream failed");
        patched.replace(at, 4, "\xff\xff\xff\xff");
        readEnd_ = fds[0];
        pump_ = std::thread([patched, in, out = fds[1]] {
            // A reader that stops early gives EPIPE here, not a signal.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            auto put = [out](const char* p, std::size_t n) {
                while (n > 0) {
                    const ssize_t w = ::write(out, p, n);
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) return false;
                    p += w, n -= static_cast<std::size_t>(w);
                }
                return true;
            };
            char buffer[65536];
            bool ok = put(patched.data(), patched.size());
            while (ok) {
                const ssize_t n = ::read(in, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                ok = put(buffer, static_cast<std::size_t>(n));
            }
            ::close(out);
        });
        return readEnd_;
    }
    ~PatchedPipe() {
        if (readEnd_ >= 0) ::close(readEnd_);
        if (pump_.joinable()) pump_.join();
    }

private:
    int readEnd_ = -1;
    std::thread pump_;
};

// FLAC through a pipe, for libsndfile, which reads FLAC from a seekable file
// only: the first bytes are kept, so that it may seek back within the header,
// and the rest is read as it comes.
class PipeStream {
public:
    void use(int fd) { fd_ = fd; }
    static SF_VIRTUAL_IO* functions() {
        static SF_VIRTUAL_IO io = {
            [](void*) -> sf_count_t { return SF_COUNT_MAX; },
            [](sf_count_t offset, int whence, void* self) {
                return static_cast<PipeStream*>(self)->seek(offset, whence);
            },
            [](void* ptr, sf_count_t count, void* self) {
                return static_cast<PipeStream*>(self)->read(static_cast<unsigned char*>(ptr),
                                                            count);
            },
            nullptr, [](void* self) { return static_cast<PipeStream*>(self)->position_; }};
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
        do n = ::read(fd_, out, static_cast<std::size_t>(count));
        while (n < 0 && errno == EINTR);
        if (n <= 0) return n;
        const std::size_t keep = std::min<std::size_t>(n, kKept - std::min(kKept, kept_.size()));
        if (consumed_ == static_cast<sf_count_t>(kept_.size()))
            kept_.insert(kept_.end(), out, out + keep);
        consumed_ += n;
        return n;
    }

    int fd_ = STDIN_FILENO;
    std::vector<unsigned char> kept_;
    sf_count_t consumed_ = 0;  // bytes taken from the descriptor
    sf_count_t position_ = 0;  // where libsndfile is
};

// A WAV file whose data chunk says 0 bytes but holds samples after its
// header (a stream saved by `| tee` or `| cat >`), handed to libsndfile with
// that size read as "unknown" (0xFFFFFFFF), so that it reads to the end.
class PatchedFile {
public:
    // Whether the file open on `fd` is such a file; if so, reads go through here.
    bool open(int fd) {
        struct stat st = {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        std::string head(4096, '\0');
        const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
        head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        at_ = wavDataSizeAt(head);
        if (at_ == 0 || le32(head, at_) != 0 || st.st_size <= static_cast<off_t>(at_ + 4) ||
            onlyChunksFrom(fd, at_ + 4, st.st_size))
            return false;
        fd_ = fd;
        length_ = st.st_size;
        return true;
    }
    // Whether what follows `from` is whole chunks (an id of four letters and
    // a size) up to the end: an empty WAV with chunks after its samples,
    // which is left as it is.
    static bool onlyChunksFrom(int fd, off_t from, off_t end) {
        while (from + 8 <= end) {
            std::string header(8, '\0');
            if (::pread(fd, header.data(), 8, from) != 8) return false;
            for (int i = 0; i < 4; ++i)
                if (header[i] < 0x20 || header[i] > 0x7E) return false;
            const std::uint32_t size = le32(header, 4);
            from += 8 + static_cast<off_t>(size) + (size & 1);
        }
        return from == end || from == end + 1;  // the last one's pad byte may be missing
    }

    static SF_VIRTUAL_IO* functions() {
        static SF_VIRTUAL_IO io = {
            [](void* self) { return static_cast<PatchedFile*>(self)->length_; },
            [](sf_count_t offset, int whence, void* self) {
                auto* file = static_cast<PatchedFile*>(self);
                const sf_count_t base = whence == SEEK_SET   ? 0
                                        : whence == SEEK_CUR ? file->position_
                                                             : file->length_;
                if (base + offset < 0) return static_cast<sf_count_t>(-1);
                return file->position_ = base + offset;
            },
            [](void* ptr, sf_count_t count, void* self) {
                return static_cast<PatchedFile*>(self)->read(static_cast<char*>(ptr), count);
            },
            nullptr, [](void* self) { return static_cast<PatchedFile*>(self)->position_; }};
        return &io;
    }

private:
    sf_count_t read(char* out, sf_count_t count) {
        ssize_t n;
        do n = ::pread(fd_, out, static_cast<std::size_t>(count), position_);
        while (n < 0 && errno == EINTR);
        if (n <= 0) return 0;
        for (sf_count_t i = 0; i < n; ++i)  // the size field's bytes, as 0xFF
            if (position_ + i >= static_cast<sf_count_t>(at_) &&
                position_ + i < static_cast<sf_count_t>(at_ + 4))
                out[i] = static_cast<char>(0xFF);
        position_ += n;
        return n;
    }

    int fd_ = -1;
    std::size_t at_ = 0;
    sf_count_t length_ = 0;
    sf_count_t position_ = 0;
};

// The size a WAV or AU header gives its samples, from libsndfile's log
// ("data : 4294967295", "Data Size   : -1"); false when not found.
bool headerDataSize(SNDFILE* file, long long& size) {
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    for (const char* field : {"\ndata : ", "Data Size   : "}) {
        const char* at = std::strstr(log, field);
        if (at && std::sscanf(at + std::strlen(field), "%lld", &size) == 1) return true;
    }
    return false;
}

// What writers put in the header of a stream whose length they cannot know:
// 0 or 0xFFFFFFFF (ffmpeg, libsndfile's AU), 0x7FFFF000 (SoX) and their kin,
// or such a size rounded down to whole frames of `frameBytes` (SoX's 24-bit
// streams: 0x7FFFEFFC in stereo, 0x7FFFEFFF in mono).
bool unknownStreamSize(long long size, int frameBytes) {
    if (size <= 0) return true;
    for (const long long marker :
         {0xFFFFFFFFll, 0x7FFFF000ll, 0x7FFFFFFFll, 0x80000000ll, 0xFFFFFFFEll})
        if (size <= marker && marker - size < std::max(1, frameBytes)) return true;
    return false;
}

// The bytes of one frame of a PCM or float file, or 0 when not fixed.
int frameBytesOf(const SF_INFO& sf) {
    switch (sf.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return sf.channels;
        case SF_FORMAT_PCM_16: return 2 * sf.channels;
        case SF_FORMAT_PCM_24: return 3 * sf.channels;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4 * sf.channels;
        case SF_FORMAT_DOUBLE: return 8 * sf.channels;
        default: return 0;
    }
}

// libsndfile's structures, with room for the longest texts and most markers.
typedef SF_BROADCAST_INFO_VAR(16384) LongBroadcastInfo;
typedef SF_CUES_VAR(2000) ManyCues;
typedef SF_CART_INFO_VAR(16384) LongCartInfo;

// What vrel reads from standard input and other streams.
constexpr const char* kStreamTypes = "WAV, AIFF, FLAC, Ogg or AU";

constexpr int kLowestRate = 1;
constexpr int kHighestRate = 1536000;  // the highest rate vrel bench and the plug-in take

class FileSource final : public AudioSource {
public:
    FileSource(const std::string& path, bool allowShort) : path_(path) {
        SF_INFO sf{};
        if (path == "-") {
            openStream(STDIN_FILENO, sf);
        } else {
            openFile(sf);
        }
        if (sf.channels < 1 || sf.channels > 2)
            fail(name() + " has " + std::to_string(sf.channels) +
                 " channels; vrel renders mono and stereo files only");
        if (sf.samplerate < kLowestRate || sf.samplerate > kHighestRate)
            fail(name() + " says its sample rate is " + std::to_string(sf.samplerate) +
                 " Hz; vrel takes 1 Hz to " + std::to_string(kHighestRate) +
                 " Hz (a damaged header?)");
        info_.rate = sf.samplerate;
        info_.channels = sf.channels;
        info_.format = sf.format;
        info_.frames = sf.frames == SF_COUNT_MAX || sf.frames < 0 ? -1 : sf.frames;
        // An MP3's length is an estimate unless a header gave it: what
        // decodes is what it holds.
        if ((sf.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) info_.frames = -1;
        // A stream of unknown length is read to its end; saved to a file, it
        // holds what the file holds, and is not truncated.
        long long size = 0;
        const bool unknownLength =
            headerDataSize(file_, size) && unknownStreamSize(size, frameBytesOf(sf));
        if (!regularFile_ && unknownLength) info_.frames = -1;
        for (int id : kTagIds)
            if (const char* text = sf_get_string(file_, id)) info_.tags.emplace_back(id, text);
        readChunks();
        readChannelMap();

        long long promised = 0, held = 0;
        if (regularFile_ && !unknownLength && shortDataChunk(file_, promised, held)) {
            shortNote_ = name() + " is truncated: its header promises " + std::to_string(promised) +
                         " bytes of samples, the file holds " + std::to_string(held) + " (" +
                         seconds(sf.frames, sf.samplerate) + ")";
            if (!allowShort) fail(shortNote_ + "; --allow-truncated renders what is there");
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
        if (done < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
            // Short of the length the header gives, a decoder that stops
            // (FLAC's "lost sync") has met the end of a truncated file.
            if (info_.frames < 0 || position_ + static_cast<std::int64_t>(done) >= info_.frames)
                throw ToolError(kExitFile, "reading " + name() + " failed: " + sf_strerror(file_));
            decoderStopped_ = sf_strerror(file_);  // "Error : flac decoder lost sync."
            if (decoderStopped_.rfind("Error : ", 0) == 0) decoderStopped_.erase(0, 8);
            if (!decoderStopped_.empty() && decoderStopped_.back() == '.')
                decoderStopped_.pop_back();
        }
        position_ += static_cast<std::int64_t>(done);
        return done;
    }

    std::string finish(std::int64_t framesRead, bool allowShort) override {
        if (info_.frames < 0 || framesRead >= info_.frames) return shortNote_;
        std::string note =
            name() + " is truncated: its header promises " + std::to_string(info_.frames) +
            " frames (" + seconds(info_.frames, info_.rate) + "), " + "read " +
            std::to_string(framesRead) + " (" + seconds(framesRead, info_.rate) + ")";
        if (!decoderStopped_.empty())
            note += ", where the decoder stopped (" + decoderStopped_ + ")";
        if (!allowShort && regularFile_)
            throw ToolError(kExitFile, note + "; --allow-truncated keeps what was read");
        keptShort_ = !allowShort;  // a stream cannot be read again: what came is kept
        return note;
    }
    bool keptShort() const override { return keptShort_; }

private:
    std::string name() const { return path_ == "-" ? "standard input" : path_; }

    [[noreturn]] void fail(const std::string& message) {
        if (file_) sf_close(file_);
        file_ = nullptr;
        throw ToolError(kExitFile, message);
    }

    // Standard input, or a path that is not a regular file (/dev/stdin,
    // <(...), a FIFO), open on `fd`.
    void openStream(int fd, SF_INFO& sf) {
        if (::isatty(fd))
            throw ToolError(kExitUsage, name() +
                                            " is a terminal; pipe audio in (... | vrel render - "
                                            "OUT) or give a file name");
        struct stat st = {};
        regularFile_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        std::string why;
        if (regularFile_ && patchedFile_.open(fd)) {
            file_ = openSndfile(
                [&] {
                    return sf_open_virtual(PatchedFile::functions(), SFM_READ, &sf, &patchedFile_);
                },
                why);
        } else if (peekPipe(fd, 4).compare(0, 4, "fLaC") == 0) {
            stdin_.use(fd);
            file_ = openSndfile(
                [&] { return sf_open_virtual(PipeStream::functions(), SFM_READ, &sf, &stdin_); },
                why);
        } else {
            const int in = patched_.open(fd);
            file_ = openSndfile([&] { return sf_open_fd(in, SFM_READ, &sf, SF_FALSE); }, why);
        }
        if (!file_)
            throw ToolError(kExitFile, name() + " holds no audio vrel can read as a stream (" +
                                           why + "); use " + kStreamTypes);
    }

    void openFile(SF_INFO& sf) {
        std::error_code ec;
        if (!fs::exists(path_, ec))
            throw ToolError(kExitFile, "input file " + path_ + " does not exist");
        if (fs::is_directory(path_, ec))
            throw ToolError(kExitFile, "input " + path_ + " is a folder, not an audio file");
        if (!fs::is_regular_file(path_, ec)) {  // read as a stream
            owned_.fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            if (owned_.fd < 0)
                throw ToolError(kExitFile, "cannot read " + path_ + ": " + std::strerror(errno));
            openStream(owned_.fd, sf);
            return;
        }
        regularFile_ = true;
        std::string why;
        owned_.fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (owned_.fd >= 0 && patchedFile_.open(owned_.fd)) {
            openStream(owned_.fd, sf);
            return;
        }
        if (owned_.fd >= 0) ::close(owned_.fd);
        owned_.fd = -1;
        file_ = openSndfile([&] { return sf_open(path_.c_str(), SFM_READ, &sf); }, why);
        if (!file_) {
            if (::access(path_.c_str(), R_OK) != 0)
                throw ToolError(kExitFile, "cannot read " + path_ + ": " + std::strerror(errno));
            // libsndfile's "System error : Too many open files.": not the file's fault.
            if (why.rfind("System error", 0) == 0)
                throw ToolError(kExitFile,
                                "cannot read " + path_ + ": " +
                                    why.substr(why.find(':') + 2, why.size() - why.find(':') - 3));
            if (why.find("SF_INFO struct incomplete") != std::string::npos)
                throw ToolError(kExitFile, path_ +
                                               " says its sample rate or channel count is 0 "
                                               "(a damaged header?)");
            throw ToolError(kExitFile, path_ + " is not an audio file vrel can read (" + why +
                                           "); use WAV, AIFF, FLAC, Ogg, W64, CAF or MP3");
        }
    }

    // The speakers of an extensible WAV's channels, where they are not the
    // plain ones.
    void readChannelMap() {
        std::vector<int> map(info_.channels, 0);
        if (sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                       static_cast<int>(map.size() * sizeof(int))) != SF_TRUE)
            return;
        const bool plainMono =
            map.size() == 1 && (map[0] == SF_CHANNEL_MAP_MONO || map[0] == SF_CHANNEL_MAP_CENTER ||
                                map[0] == SF_CHANNEL_MAP_FRONT_CENTER);
        const bool plainStereo =
            map.size() == 2 &&
            ((map[0] == SF_CHANNEL_MAP_LEFT && map[1] == SF_CHANNEL_MAP_RIGHT) ||
             (map[0] == SF_CHANNEL_MAP_FRONT_LEFT && map[1] == SF_CHANNEL_MAP_FRONT_RIGHT));
        if (!plainMono && !plainStereo) info_.channelMap = map;
    }

    // bext, cue, smpl, cart and iXML, where libsndfile finds them.
    void readChunks() {
        StudioChunks& c = info_.chunks;
        auto take = [this](int command, std::vector<unsigned char>& into, std::size_t size) {
            into.assign(size, 0);
            if (sf_command(file_, command, into.data(), static_cast<int>(size)) != SF_TRUE)
                into.clear();
        };
        // libsndfile takes back the texts' structures at the size they fill.
        take(SFC_GET_BROADCAST_INFO, c.bext, sizeof(LongBroadcastInfo));
        if (!c.bext.empty()) {
            const auto* bext = reinterpret_cast<const LongBroadcastInfo*>(c.bext.data());
            c.bext.resize(std::max(sizeof(SF_BROADCAST_INFO),
                                   offsetof(LongBroadcastInfo, coding_history) +
                                       std::min<std::size_t>(bext->coding_history_size, 16384)));
        }
        take(SFC_GET_CUE, c.cues, sizeof(ManyCues));
        take(SFC_GET_INSTRUMENT, c.instrument, sizeof(SF_INSTRUMENT));
        take(SFC_GET_CART_INFO, c.cart, sizeof(LongCartInfo));
        if (!c.cart.empty()) {
            const auto* cart = reinterpret_cast<const LongCartInfo*>(c.cart.data());
            c.cart.resize(std::max(sizeof(SF_CART_INFO),
                                   offsetof(LongCartInfo, tag_text) +
                                       std::min<std::size_t>(cart->tag_text_size, 16384)));
        }
        SF_CHUNK_INFO wanted{};
        std::memcpy(wanted.id, "iXML", 4);
        wanted.id_size = 4;
        if (SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file_, &wanted)) {
            SF_CHUNK_INFO chunk = wanted;
            if (sf_get_chunk_size(it, &chunk) == SF_ERR_NO_ERROR && chunk.datalen > 0) {
                std::string data(chunk.datalen, '\0');
                chunk.data = data.data();
                if (sf_get_chunk_data(it, &chunk) == SF_ERR_NO_ERROR) c.ixml = data;
            }
        }
    }

    struct OwnedFd {
        int fd = -1;
        ~OwnedFd() {
            if (fd >= 0) ::close(fd);
        }
    };

    std::string path_;
    OwnedFd owned_;  // the input's own descriptor, closed after what reads it
    PipeStream stdin_;
    PatchedPipe patched_;
    PatchedFile patchedFile_;
    SNDFILE* file_ = nullptr;
    bool regularFile_ = false;
    bool keptShort_ = false;
    std::string shortNote_;
    std::int64_t position_ = 0;   // frames read so far
    std::string decoderStopped_;  // why the decoder stopped short, or empty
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

int containerOf(StreamType type) {
    switch (type) {
        case StreamType::Au: return SF_FORMAT_AU;
        case StreamType::Wav: return SF_FORMAT_WAV;
        case StreamType::Aiff: return SF_FORMAT_AIFF;
        case StreamType::Ogg: return SF_FORMAT_OGG;
        default: return SF_FORMAT_FLAC;
    }
}

int containerFor(const std::string& path, StreamType streamType) {
    if (path == "-") {
        if (streamType == StreamType::Flac || streamType == StreamType::Au ||
            streamType == StreamType::Auto)
            return containerOf(streamType);
        throw ToolError(kExitUsage,
                        "standard output takes FLAC or AU (WAV, AIFF and Ogg headers are written "
                        "after the samples); use --type flac or au, or a file name");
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

int bytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        default: return 4;
    }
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

bool holdsNoSamples(int format) {
    const int type = format & SF_FORMAT_TYPEMASK;
    return type != SF_FORMAT_FLAC && type != SF_FORMAT_AIFF;
}

std::string extensionFor(StreamType type) {
    switch (type) {
        case StreamType::Au: return ".au";
        case StreamType::Wav: return ".wav";
        case StreamType::Aiff: return ".aiff";
        case StreamType::Ogg: return ".ogg";
        default: return ".flac";
    }
}

bool writableExtension(const std::string& extension) {
    const std::string ext = lower(extension);
    for (const char* known : {".wav", ".aif", ".aiff", ".flac", ".ogg", ".oga", ".au"})
        if (ext == known) return true;
    return false;
}

std::string StudioChunks::names() const {
    std::string list;
    auto add = [&](bool present, const char* name) {
        if (present) list += (list.empty() ? "" : ", ") + std::string(name);
    };
    add(!bext.empty(), "bext");
    add(!cues.empty(), "cue");
    add(!instrument.empty(), "smpl");
    add(!cart.empty(), "cart");
    add(!ixml.empty(), "iXML");
    return list;
}

int outputFormatFor(const std::string& path, const StreamInfo& input, const OutputChoice& choice) {
    int container = containerFor(path, choice.streamType);
    if (container == SF_FORMAT_OGG) {
        if (choice.format != SampleFormat::Auto)
            throw ToolError(kExitUsage, "--format does not apply to Ogg Vorbis output");
        if (input.rate > 192000)
            throw ToolError(kExitUsage, "Ogg Vorbis holds rates up to 192000 Hz, the input has " +
                                            std::to_string(input.rate) +
                                            " Hz; write FLAC or WAV instead");
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    }
    if (container == SF_FORMAT_FLAC && input.rate > 655350)
        throw ToolError(kExitUsage, "FLAC holds rates up to 655350 Hz, the input has " +
                                        std::to_string(input.rate) + " Hz; write WAV instead");
    SampleFormat format =
        choice.format == SampleFormat::Auto ? followInput(input.format) : choice.format;
    if (container == SF_FORMAT_FLAC && format == SampleFormat::Float) {
        if (choice.format == SampleFormat::Float)
            throw ToolError(kExitUsage, "FLAC holds no float samples: use --format pcm16 or pcm24");
        format = SampleFormat::Pcm24;  // the closest FLAC holds
    }
    const int sub = format == SampleFormat::Pcm16   ? SF_FORMAT_PCM_16
                    : format == SampleFormat::Pcm24 ? SF_FORMAT_PCM_24
                                                    : SF_FORMAT_FLOAT;
    // The samples of a stereo output, which a 32-bit size field must hold.
    const double bytes = input.frames < 0 ? -1.0 : 2.0 * bytesPerSample(sub) * input.frames;
    const double limit = 4294967295.0 - 65536;  // the header and chunks besides
    if (container == SF_FORMAT_WAV && (input.frames < 0 || bytes > limit)) {
        container = SF_FORMAT_RF64;  // back to WAV when it stays small
    } else if ((container == SF_FORMAT_AIFF || container == SF_FORMAT_AU) && bytes > limit) {
        throw ToolError(kExitFile, "the output " + path + " would hold " +
                                       std::to_string(static_cast<long long>(bytes)) +
                                       " bytes of samples, more than " +
                                       (container == SF_FORMAT_AU ? "AU" : "AIFF") +
                                       " holds (4 GiB); write .wav (RF64) or .flac instead");
    }
    return container | sub;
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

AudioSink::AudioSink(OutputFile& file, int format, int channels, const StreamInfo& input,
                     Dither dither)
    : file_(file), channels_(channels) {
    SF_INFO info{};
    info.samplerate = input.rate;
    info.channels = channels;
    info.format = format;
    if (!input.channelMap.empty() && (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
        static_cast<int>(input.channelMap.size()) == channels)
        info.format = SF_FORMAT_WAVEX | (format & SF_FORMAT_SUBMASK);  // it names the speakers
    std::string why;
    sf_ = openSndfile([&] { return sf_open_fd(file.fd(), SFM_WRITE, &info, SF_FALSE); }, why);
    if (!sf_) throw ToolError(kExitFile, "cannot write " + file.target() + ": " + why);
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        sf_command(sf_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    for (const auto& [id, text] : input.tags)
        sf_set_string(sf_, id, text.c_str());  // where it fits
    carryChunks(input.chunks, format);
    carryLayout(input.channelMap, info.format);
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

// The studio chunks go into a WAV output as they were (the output has the
// input's length and rate, so markers and loops stay where they were);
// what the output cannot keep is named in dropped().
void AudioSink::carryChunks(const StudioChunks& chunks, int format) {
    const int type = format & SF_FORMAT_TYPEMASK;
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_RF64) {
        dropped_ = chunks.names();
        return;
    }
    StudioChunks lost;
    auto put = [this](int command, const std::vector<unsigned char>& data,
                      std::vector<unsigned char>& lostData) {
        if (data.empty()) return;
        std::vector<unsigned char> copy = data;
        if (sf_command(sf_, command, copy.data(), static_cast<int>(copy.size())) != SF_TRUE)
            lostData = data;
    };
    put(SFC_SET_BROADCAST_INFO, chunks.bext, lost.bext);
    put(SFC_SET_CUE, chunks.cues, lost.cues);
    put(SFC_SET_INSTRUMENT, chunks.instrument, lost.instrument);
    put(SFC_SET_CART_INFO, chunks.cart, lost.cart);
    if (!chunks.ixml.empty()) {
        SF_CHUNK_INFO chunk{};
        std::memcpy(chunk.id, "iXML", 4);
        chunk.id_size = 4;
        std::string data = chunks.ixml;
        chunk.datalen = static_cast<unsigned>(data.size());
        chunk.data = data.data();
        if (sf_set_chunk(sf_, &chunk) != SF_ERR_NO_ERROR) lost.ixml = chunks.ixml;
    }
    dropped_ = lost.names();
}

namespace {

std::string speakerName(int position) {
    switch (position) {
        case SF_CHANNEL_MAP_MONO: return "mono";
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT: return "front left";
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT: return "front right";
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER: return "front centre";
        case SF_CHANNEL_MAP_SIDE_LEFT: return "side left";
        case SF_CHANNEL_MAP_SIDE_RIGHT: return "side right";
        case SF_CHANNEL_MAP_REAR_LEFT: return "rear left";
        case SF_CHANNEL_MAP_REAR_RIGHT: return "rear right";
        case SF_CHANNEL_MAP_REAR_CENTER: return "rear centre";
        case SF_CHANNEL_MAP_LFE: return "low-frequency";
        default: return "speaker " + std::to_string(position);
    }
}

}  // namespace

// The input's speakers go into a WAV output of as many channels (written
// as extensible WAV, which names them); elsewhere they are named in
// droppedLayout().
void AudioSink::carryLayout(const std::vector<int>& map, int format) {
    if (map.empty()) return;
    const int type = format & SF_FORMAT_TYPEMASK;
    std::vector<int> copy = map;
    if (static_cast<int>(map.size()) == channels_ &&
        (type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64) &&
        sf_command(sf_, SFC_SET_CHANNEL_MAP_INFO, copy.data(),
                   static_cast<int>(copy.size() * sizeof(int))) == SF_TRUE)
        return;
    for (int position : map)
        droppedLayout_ += (droppedLayout_.empty() ? "" : ", ") + speakerName(position);
}

// libsndfile's Ogg writer reports a full disk as an "internal error": the
// file system is asked.
void AudioSink::failed(const std::string& libraryMessage) {
    struct statvfs space = {};
    if (::fstatvfs(file_.fd(), &space) == 0 && space.f_bavail == 0)
        throw ToolError(kExitFile, "writing " + file_.target() +
                                       " failed: the disk is full (No space left on device)");
    throw ToolError(kExitFile, "writing " + file_.target() + " failed: " + libraryMessage);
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
    if (wrote != static_cast<sf_count_t>(frames)) failed(sf_strerror(sf_));
}

void AudioSink::close() {
    const int status = sf_close(sf_);
    sf_ = nullptr;
    if (status != 0) failed(sf_error_number(status));
    file_.commit();
}

}  // namespace vrel::cli
