#include "tools/vrel/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>

#include "tools/vrel/tool_error.h"

namespace vrel::cli {

namespace fs = std::filesystem;

namespace {

// The named temporary files the signal handler removes, each by its
// folder's descriptor and its name (however long the folder's path). A
// handler may only call async-signal-safe functions: unlinkat() is one. A
// slot's name is written before the slot is marked used, and a slot is
// reused only after it was marked free, so the handler never reads a
// half-written name.
constexpr int kSlots = 256;
struct TempName {
    int folder;
    char name[NAME_MAX + 1];
};
TempName gTemps[kSlots];
std::atomic<int> gTempUsed[kSlots];
std::mutex gSlotsMutex;

// Every signal whose default action ends the process and that a program
// may catch (SIGKILL and SIGSTOP cannot be; faults are left to the
// runtime and its sanitizers).
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM, SIGUSR1,
                                  SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPWR};

// Holds the ending signals back while it lives; they are delivered when it
// ends. What it spans (a name made and registered, a file stepping aside and
// back) is never seen half done.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() noexcept {
        sigset_t all;
        sigemptyset(&all);
        for (int s : kEndingSignals) sigaddset(&all, s);
        ::pthread_sigmask(SIG_BLOCK, &all, &previous_);
    }
    ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// Replaces a name's last six characters (its XXXXXX) with random letters and
// digits.
void randomizeSuffix(std::string& name) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (std::size_t i = name.size() - 6; i < name.size(); ++i)
        name[i] = kLetters[random() % (sizeof kLetters - 1)];
}

// The batch's outputs (see announceBatch): their names, ready to write, and
// whether each is complete (1) and already named (2).
std::vector<std::string> gBatchNames;
std::unique_ptr<std::atomic<unsigned char>[]> gBatchState;
std::atomic<std::size_t> gBatchSize{0};

void writeText(const char* text) {
    for (std::size_t n = std::strlen(text); n > 0;) {
        const ssize_t w = ::write(STDERR_FILENO, text, n);
        if (w <= 0) return;
        text += w, n -= static_cast<std::size_t>(w);
    }
}

void writeNumber(std::size_t n) {
    char digits[24];
    int at = sizeof digits - 1;
    digits[at] = '\0';
    do digits[--at] = static_cast<char>('0' + n % 10);
    while ((n /= 10) > 0 && at > 0);
    writeText(digits + at);
}

// Says which outputs of an interrupted batch are complete, and kept.
void reportInterruptedBatch() {
    const std::size_t size = gBatchSize.load();
    if (size == 0) return;
    std::size_t complete = 0, unnamed = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char state = gBatchState[i].load();
        complete += state != 0;
        unnamed += state == 1;
    }
    writeText("\nvrel: interrupted: ");
    writeNumber(complete);
    writeText(" of ");
    writeNumber(size);
    writeText(" outputs are complete and kept; unfinished ones were removed");
    writeText(unnamed == 0 ? "\n" : "; of them, not named above:\n");
    for (std::size_t i = 0; i < size; ++i) {
        if (gBatchState[i].load() != 1) continue;
        writeText("  ");
        writeText(gBatchNames[i].c_str());
        writeText("\n");
    }
}

extern "C" void removeTempsAndDie(int signal) {
    for (int i = 0; i < kSlots; ++i)
        if (gTempUsed[i].load()) ::unlinkat(gTemps[i].folder, gTemps[i].name, 0);
    reportInterruptedBatch();
    // End by the signal itself, so a calling shell or script knows.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The slot now holding `name` in `folder`, or -1 when all are taken.
int claimSlot(int folder, const std::string& name) {
    std::lock_guard<std::mutex> lock(gSlotsMutex);
    for (int i = 0; i < kSlots; ++i) {
        if (gTempUsed[i].load()) continue;
        gTemps[i].folder = folder;
        std::strncpy(gTemps[i].name, name.c_str(), NAME_MAX);
        gTemps[i].name[NAME_MAX] = '\0';
        gTempUsed[i].store(1);
        return i;
    }
    return -1;
}

int registerTemp(int folder, const std::string& name) {
    const int slot = claimSlot(folder, name);
    if (slot < 0) throw ToolError(kExitInternal, "too many files open for writing at once");
    return slot;
}

void unregisterTemp(int slot) {
    if (slot >= 0) gTempUsed[slot].store(0);
}

// Creates a file in `folder` under a unique hidden name from `name` (ending
// in XXXXXX, which it fills in) and registers it for the signal handler
// before any signal can see the name unregistered.
int createRegistered(int folder, std::string& name, int& slot) {
    const EndingSignalsHeld held;
    int fd = -1;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && fd < 0 && error == EEXIST; ++attempt) {
        randomizeSuffix(name);
        fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) error = errno;
    }
    if (fd >= 0) {
        try {
            slot = registerTemp(folder, name);
        } catch (...) {
            ::unlinkat(folder, name.c_str(), 0);
            ::close(fd);
            throw;
        }
    }
    errno = error;
    return fd;
}

// Opens a folder to work in by descriptor, however long its path: a path
// the kernel finds too long (past PATH_MAX) is walked a folder at a time.
int openFolder(const std::string& path) {
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    int fd = ::open(path.c_str(), kFlags);
    if (fd >= 0 || errno != ENAMETOOLONG) return fd;
    fd = path[0] == '/' ? ::open("/", kFlags) : ::open(".", kFlags);
    for (std::size_t at = 0; fd >= 0 && at < path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        const int next = ::openat(fd, part.c_str(), kFlags);
        const int error = errno;
        ::close(fd);
        fd = next;
        errno = error;
    }
    return fd;
}

mode_t currentUmask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

std::string kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// A name for a file beside `name` in `folder` (`prefix` + name + `suffix`,
// the suffix ending in XXXXXX), or `prefix` + `suffix` alone where that is
// longer than the folder takes.
std::string besideName(int folder, const std::string& prefix, const std::string& name,
                       const std::string& suffix) {
    const long max = ::fpathconf(folder, _PC_NAME_MAX);
    std::string beside = prefix + name + suffix;
    if (beside.size() > static_cast<std::size_t>(max > 0 ? max : NAME_MAX))
        beside = prefix + suffix.substr(suffix[0] == '.' ? 1 : 0);
    return beside;
}

// rename(from, to), replacing what `to` names. A few file systems refuse to
// rename over an existing name (fusefat in Debian 13 says EEXIST); there the
// old file first steps aside to a visible name beside it
// (<name>.vrel-old-XXXXXX, where a power cut would leave it for the user to
// find), the new file takes the name, and only then is the old one removed;
// if the new file cannot take the name, the old one is put back. The ending
// signals wait meanwhile, so an interrupted run never leaves the name empty.
bool renameReplacing(int folder, const std::string& from, const std::string& to) {
    if (::renameat(folder, from.c_str(), folder, to.c_str()) == 0) return true;
    if (errno != EEXIST) return false;
    const EndingSignalsHeld held;
    std::string aside;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && aside.empty(); ++attempt) {
        std::string name = besideName(folder, "", to, ".vrel-old-XXXXXX");
        randomizeSuffix(name);
        struct stat st = {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (::renameat(folder, to.c_str(), folder, name.c_str()) == 0) {
            aside = name;
        } else {
            error = errno;
            if (error != EEXIST) break;
        }
    }
    bool done = false;
    if (!aside.empty()) {
        if (::renameat(folder, from.c_str(), folder, to.c_str()) == 0) {
            ::unlinkat(folder, aside.c_str(), 0);
            done = true;
        } else {
            error = errno;
            ::renameat(folder, aside.c_str(), folder, to.c_str());
        }
    }
    errno = error;
    return done;
}

}  // namespace

bool identify(const std::string& path, FileIdentity& id) {
    struct stat st = {};
    if (path == "-" || ::stat(path.c_str(), &st) != 0) return false;
    char resolved[PATH_MAX];
    id.realPath = ::realpath(path.c_str(), resolved) ? resolved : path;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.exists = true;
    return true;
}

FileIdentity identifyTarget(const std::string& path) {
    FileIdentity id;
    if (identify(path, id)) return id;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(path), ec);
    id.realPath = ec ? fs::absolute(path).lexically_normal().string() : resolved.string();
    return id;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.realPath == b.realPath ||
           (a.exists && b.exists && a.device == b.device && a.inode == b.inode);
}

namespace {

// What a folder's type and flags say when no file may be made in it.
bool foldsCaseByType(const std::string& folder) {
    // FUSE's type says nothing of case: only the probe tells there.
    constexpr long kMsdos = 0x4d44, kExfat = 0x2011BAB0;
    struct statfs info = {};
    if (::statfs(folder.c_str(), &info) == 0 &&
        (static_cast<long>(info.f_type) == kMsdos || static_cast<long>(info.f_type) == kExfat))
        return true;
#ifdef FS_CASEFOLD_FL
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool folds = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
    ::close(fd);
    return folds;
#else
    return false;
#endif
}

}  // namespace

bool folderFoldsCase(const std::string& folder) {
    static std::mutex mutex;
    static std::vector<std::pair<std::pair<dev_t, ino_t>, bool>> known;
    const int dir = openFolder(folder);
    struct stat st = {};
    if (dir < 0 || ::fstat(dir, &st) != 0) {
        if (dir >= 0) ::close(dir);
        return false;
    }
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    const std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [folderId, folds] : known) {
        if (folderId != id) continue;
        ::close(dir);
        return folds;
    }
    // The letters of the hidden name in lower case, then looked up in upper.
    std::string probe = ".vrel-case-XXXXXX";
    int slot = -1;
    const int fd = createRegistered(dir, probe, slot);
    bool folds = false;
    if (fd < 0) {
        folds = foldsCaseByType(folder);
    } else {
        ::close(fd);
        std::string flipped = probe;
        for (char& c : flipped) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Found under the other name, it is the same file: no other has a
        // name of that random kind. (FUSE file systems may give each name
        // its own inode number, and keep a removed name's lookup a while, so
        // neither is asked.)
        folds = ::fstatat(dir, flipped.c_str(), &st, 0) == 0;
        ::unlinkat(dir, probe.c_str(), 0);
        unregisterTemp(slot);
    }
    ::close(dir);
    known.push_back({id, folds});
    return folds;
}

std::string foldedName(const std::string& name) {
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    std::string out;
    for (std::size_t at = 0; at < name.size();) {
        const auto lead = static_cast<unsigned char>(name[at]);
        const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
        std::uint32_t code = n == 1 ? lead : lead & (0x7F >> n);
        bool valid = (lead < 0x80 || n > 1) && lead < 0xF5 && at + n <= name.size();
        for (std::size_t i = 1; valid && i < n; ++i) {
            const auto next = static_cast<unsigned char>(name[at + i]);
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        if (!valid || code < 0x80 || !utf8) {  // ASCII, or not UTF-8: the byte itself
            out += static_cast<char>(lead < 0x80 ? std::toupper(lead) : lead);
            ++at;
            continue;
        }
        const auto upper =
            static_cast<std::uint32_t>(::towupper_l(static_cast<wint_t>(code), utf8));
        // Back to UTF-8 in as many bytes as the upper-case letter needs.
        if (upper < 0x80) {
            out += static_cast<char>(upper);
            at += n;
            continue;
        }
        if (upper < 0x800) {
            out += static_cast<char>(0xC0 | upper >> 6);
        } else if (upper < 0x10000) {
            out += static_cast<char>(0xE0 | upper >> 12);
            out += static_cast<char>(0x80 | (upper >> 6 & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | upper >> 18);
            out += static_cast<char>(0x80 | (upper >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (upper >> 6 & 0x3F));
        }
        out += static_cast<char>(0x80 | (upper & 0x3F));
        at += n;
    }
    return out;
}

void announceBatch(const std::vector<std::string>& outputs) {
    gBatchSize.store(0);
    gBatchNames = outputs;
    gBatchState = std::make_unique<std::atomic<unsigned char>[]>(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) gBatchState[i].store(0);
    gBatchSize.store(outputs.size());
}

void markBatchOutput(std::size_t index, bool named) {
    if (index < gBatchSize.load()) gBatchState[index].store(named ? 2 : 1);
}

void installInterruptCleanup() {
    struct sigaction action = {};
    action.sa_handler = &removeTempsAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
    for (int s : kEndingSignals) {
        struct sigaction old = {};
        // A signal ignored by whoever started vrel (nohup) stays ignored.
        if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
    currentUmask();  // read once, outside any handler
}

// A link to nothing (or to itself) is neither followed to make a file
// wherever it points nor replaced by a file: refused before anything is
// rendered, with or without --overwrite.
void refuseDanglingLink(const std::string& target) {
    struct stat st = {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return;
    std::error_code ec;
    const fs::path to = fs::read_symlink(target, ec);
    throw ToolError(kExitUsage, "output " + target + " is a link to " +
                                    (ec ? std::string("nothing vrel can follow") : to.string()) +
                                    ", which does not exist; vrel neither writes through it nor "
                                    "replaces it (even with --overwrite): remove the link or give "
                                    "another name");
}

OutputFile::OutputFile(const std::string& target, bool overwrite,
                       const std::vector<FileIdentity>& inputs)
    : target_(target), overwrite_(overwrite) {
    if (target == "-") {
        stdout_ = true;
        fd_ = STDOUT_FILENO;
        return;
    }
    FileIdentity existing;
    if (identify(target, existing)) {
        for (const auto& input : inputs)
            if (sameFile(existing, input))
                throw ToolError(kExitUsage, "output " + target + " is the same file as input " +
                                                input.realPath +
                                                "; refused, even with --overwrite");
        struct stat st = {};
        ::stat(existing.realPath.c_str(), &st);
        if (S_ISDIR(st.st_mode))
            throw ToolError(kExitUsage, "output " + target + " is a folder; give a file name");
        if (!S_ISREG(st.st_mode))
            throw ToolError(kExitUsage,
                            "output " + target + " is " + kindOf(st.st_mode) +
                                "; vrel replaces regular files only (even with --overwrite). To "
                                "stream into it, write to standard output: vrel render IN - > " +
                                target);
        if (!overwrite)
            throw ToolError(kExitUsage,
                            "output " + target + " exists; add -y (--overwrite) to replace it");
        // A link: replace the file it points to, and keep the link.
        target_ = existing.realPath;
    } else {
        refuseDanglingLink(target);
    }
    openFolderOf();
    const long maxName = ::fpathconf(dir_, _PC_NAME_MAX);
    if (maxName > 0 && name_.size() > static_cast<std::size_t>(maxName))
        throw ToolError(kExitUsage, "output file name " + name_.substr(0, 40) + "... is " +
                                        std::to_string(name_.size()) + " bytes long; " + folder_ +
                                        " takes names of at most " + std::to_string(maxName));
    createUnnamed();
    if (fd_ < 0) createNamed();
}

// Everything in the target's folder is done through a descriptor of it and
// names within it, so a path past PATH_MAX (a deep working folder, a long
// name beside a long path) works as any other.
void OutputFile::openFolderOf() {
    const fs::path parent = fs::path(target_).parent_path();
    std::error_code ec;
    const fs::path absolute = fs::absolute(parent.empty() ? fs::path(".") : parent, ec);
    folder_ = ec ? parent.string() : absolute.lexically_normal().string();
    if (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    name_ = fs::path(target_).filename().string();
    dir_ = openFolder(parent.empty() ? "." : parent.string());
    if (dir_ >= 0) return;
    if (errno == ENOENT || errno == ENOTDIR)
        throw ToolError(kExitFile, "output folder " + folder_ + " does not exist: create it first");
    throw ToolError(kExitFile,
                    "cannot open the output folder " + folder_ + ": " + std::strerror(errno));
}

// An unnamed file in the folder: nothing to clean up, whatever happens.
void OutputFile::createUnnamed() {
#ifdef O_TMPFILE
    if (std::getenv("VREL_TEST_NO_TMPFILE")) return;  // the fallback, tested where O_TMPFILE works
    // The finished file is linked in through /proc/self/fd (linkat with
    // AT_EMPTY_PATH would need a privilege): without /proc, the fallback.
    if (::access("/proc/self/fd", X_OK) != 0) return;
    fd_ = ::openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) unnamed_ = true;
#endif
}

// Says why a file beside the target could not be made, naming the target:
// the folder, or (where a file of a plain name can be made there) the
// target's name, which the file system refuses (FAT and exFAT refuse
// " * : < > ? \\ | and control characters; Debian 13's fusefat answers
// such a name with EIO).
void OutputFile::refuseCreate() {
    const int error = errno;
    const std::string& name = name_;
    const std::string& folder = folder_;
    if (error == ENOENT || error == EPERM || error == EINVAL || error == EILSEQ || error == EIO) {
        std::string plain = ".vrel-probe-XXXXXX";
        int slot = -1;
        const int fd = createRegistered(dir_, plain, slot);
        if (fd >= 0) {
            ::close(fd);
            ::unlinkat(dir_, plain.c_str(), 0);
            unregisterTemp(slot);
            throw ToolError(kExitFile, "output " + target_ + ": the file system of " + folder +
                                           " refuses the name " + name + " (" +
                                           std::strerror(error) +
                                           "); FAT and exFAT cards refuse \" * : < > ? \\ | and "
                                           "control characters: give another name");
        }
    }
    throw ToolError(kExitFile,
                    "cannot write " + name + " into " + folder + ": " + std::strerror(error));
}

void OutputFile::createNamed() {
    std::string hidden = besideName(dir_, ".", name_, ".vrel-XXXXXX");
    fd_ = createRegistered(dir_, hidden, slot_);
    if (fd_ < 0) refuseCreate();
    temp_ = hidden;
    probeFolder();
}

// Finds, on a tiny file before anything is rendered, how this file system
// lets a finished file take its name: rename without replacing, a hard
// link, or (FAT, exFAT and some FUSE file systems, which have neither) a
// rename after checking that the name is free. Whether it keeps
// permissions is learnt on the file itself.
void OutputFile::probeFolder() {
    canChmod_ = ::fchmod(fd_, 0600) == 0;
    if (overwrite_) return;  // a plain rename, which every file system has
    std::string probe = ".vrel-probe-XXXXXX";
    int probeSlot = -1;
    const int probeFd = createRegistered(dir_, probe, probeSlot);
    if (probeFd < 0) refuseCreate();
    ::close(probeFd);
    const std::string moved = probe + "-moved";
    if (::renameat2(dir_, probe.c_str(), dir_, moved.c_str(), RENAME_NOREPLACE) == 0) {
        move_ = Move::NoReplaceRename;
        ::unlinkat(dir_, moved.c_str(), 0);
    } else if (::linkat(dir_, probe.c_str(), dir_, moved.c_str(), 0) == 0) {
        move_ = Move::LinkAndUnlink;
        ::unlinkat(dir_, moved.c_str(), 0);
    } else {
        move_ = Move::CheckAndRename;
    }
    ::unlinkat(dir_, probe.c_str(), 0);
    unregisterTemp(probeSlot);
}

OutputFile::~OutputFile() {
    discard();
    if (dir_ >= 0) ::close(dir_);
}

void OutputFile::discard() noexcept {
    if (stdout_ || committed_) return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
    unregisterTemp(slot_);
    slot_ = -1;
    temp_.clear();
}

void OutputFile::write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw ToolError(kExitFile, "cannot write " + target_ + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
}

void OutputFile::fail(const std::string& what) {
    const std::string why = std::strerror(errno);
    discard();
    throw ToolError(kExitFile, what + " " + target_ + ": " + why);
}

void OutputFile::commit() {
    if (stdout_) return;
    // The permissions a new file gets, or those (and, as root, the owner)
    // of the file it replaces.
    struct stat old = {};
    const bool replacing = ::fstatat(dir_, name_.c_str(), &old, 0) == 0;
    const mode_t mode = replacing ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    if (replacing && ::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0) &&
        ::fchown(fd_, old.st_uid, old.st_gid) != 0 && errno != EPERM && errno != ENOSYS)
        fail("cannot give the owner to");
    if (canChmod_ && ::fchmod(fd_, mode) != 0) fail("cannot set the permissions of");
    if (::fsync(fd_) != 0) fail("cannot write");
    if (unnamed_) {
        commitUnnamed();
    } else {
        if (::close(fd_) != 0) {
            fd_ = -1;
            fail("cannot write");
        }
        fd_ = -1;
        commitNamed();
    }
    unregisterTemp(slot_);
    slot_ = -1;
    committed_ = true;
}

// Gives the unnamed file its name: directly where nothing may be replaced
// (the link fails if the name appeared meanwhile), else through a hidden
// name and a rename over the target.
void OutputFile::commitUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (!overwrite_) {
        if (::linkat(AT_FDCWD, self.c_str(), dir_, name_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) {
                discard();
                throw ToolError(kExitUsage, "output " + target_ +
                                                " appeared while vrel was writing; left it alone");
            }
            fail("cannot move the finished file to");
        }
    } else {
        // The hidden name is registered for the signal handler in the same
        // step as it is made.
        std::string hidden;
        {
            const EndingSignalsHeld held;
            for (int attempt = 0; attempt < 100; ++attempt) {
                hidden = besideName(dir_, ".", name_, ".vrel-XXXXXX");
                randomizeSuffix(hidden);
                if (::linkat(AT_FDCWD, self.c_str(), dir_, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0)
                    break;
                const bool taken = errno == EEXIST;
                hidden.clear();
                if (!taken) break;
            }
            const int error = errno;
            if (!hidden.empty()) {
                temp_ = hidden;
                slot_ = claimSlot(dir_, hidden);  // all taken: only a signal now could leave it
            }
            errno = error;
        }
        if (hidden.empty()) fail("cannot move the finished file to");
        if (!renameReplacing(dir_, hidden, name_)) fail("cannot move the finished file to");
        temp_.clear();
    }
    if (::close(fd_) != 0) {
        fd_ = -1;
        fail("cannot write");  // the data was flushed; a close error is still reported
    }
    fd_ = -1;
}

void OutputFile::commitNamed() {
    if (overwrite_) {
        if (!renameReplacing(dir_, temp_, name_)) fail("cannot move the finished file to");
        return;
    }
    auto appeared = [&] {
        discard();
        throw ToolError(kExitUsage,
                        "output " + target_ + " appeared while vrel was writing; left it alone");
    };
    switch (move_) {
        case Move::NoReplaceRename:
            if (::renameat2(dir_, temp_.c_str(), dir_, name_.c_str(), RENAME_NOREPLACE) != 0) {
                if (errno == EEXIST) appeared();
                fail("cannot move the finished file to");
            }
            return;
        case Move::LinkAndUnlink:
            if (::linkat(dir_, temp_.c_str(), dir_, name_.c_str(), 0) != 0) {
                if (errno == EEXIST) appeared();
                fail("cannot move the finished file to");
            }
            ::unlinkat(dir_, temp_.c_str(), 0);
            return;
        case Move::CheckAndRename: {
            // No atomic way here: the name is checked just before the rename.
            struct stat st = {};
            if (::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) appeared();
            if (::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0)
                fail("cannot move the finished file to");
            return;
        }
    }
}

void writeTextFile(const std::string& path, const std::string& text, bool overwrite,
                   const std::vector<FileIdentity>& inputs) {
    OutputFile file(path, overwrite, inputs);
    file.write(text);
    file.commit();
}

}  // namespace vrel::cli
