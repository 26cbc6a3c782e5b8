#include "tools/vrel/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/vrel/tool_error.h"

namespace vrel::cli {

namespace fs = std::filesystem;

namespace {

// The temporary files the signal handler removes. A handler may only call
// async-signal-safe functions: unlink() is one; it reads fixed buffers that
// are filled while the signals are blocked.
constexpr int kSlots = 8;
char gTempPaths[kSlots][PATH_MAX];
volatile sig_atomic_t gTempUsed[kSlots];

extern "C" void removeTempsAndDie(int signal) {
    for (int i = 0; i < kSlots; ++i)
        if (gTempUsed[i]) ::unlink(gTempPaths[i]);
    // End by the signal itself, so a calling shell or script knows.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Runs `change` with SIGINT and SIGTERM held back.
template <typename F>
void withSignalsBlocked(F change) {
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &block, &previous);
    change();
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

int registerTemp(const std::string& path) {
    int slot = -1;
    withSignalsBlocked([&] {
        for (int i = 0; i < kSlots && slot < 0; ++i) {
            if (gTempUsed[i]) continue;
            std::strncpy(gTempPaths[i], path.c_str(), PATH_MAX - 1);
            gTempPaths[i][PATH_MAX - 1] = '\0';
            gTempUsed[i] = 1;
            slot = i;
        }
    });
    if (slot < 0) throw ToolError(kExitInternal, "too many files open for writing at once");
    return slot;
}

void unregisterTemp(int slot) {
    if (slot >= 0) withSignalsBlocked([&] { gTempUsed[slot] = 0; });
}

mode_t currentUmask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.realPath == b.realPath || (a.device == b.device && a.inode == b.inode);
}

}  // namespace

bool identify(const std::string& path, FileIdentity& id) {
    struct stat st = {};
    if (path == "-" || ::stat(path.c_str(), &st) != 0) return false;
    char resolved[PATH_MAX];
    id.realPath = ::realpath(path.c_str(), resolved) ? resolved : path;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return true;
}

void installInterruptCleanup() {
    struct sigaction action = {};
    action.sa_handler = &removeTempsAndDie;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    currentUmask();  // read once, outside any handler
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
        if (fs::is_directory(existing.realPath))
            throw ToolError(kExitUsage, "output " + target + " is a folder; give a file name");
        if (!overwrite)
            throw ToolError(kExitUsage,
                            "output " + target + " exists; add -y (--overwrite) to replace it");
        // A link: replace the file it points to, and keep the link.
        target_ = existing.realPath;
    }
    const fs::path parent = fs::absolute(fs::path(target_)).parent_path();
    std::error_code ec;
    if (!fs::is_directory(parent, ec))
        throw ToolError(kExitFile,
                        "output folder " + parent.string() + " does not exist: create it first");

    std::string pattern =
        (parent / ("." + fs::path(target_).filename().string() + ".vrel-XXXXXX")).string();
    // mkstemp creates the file exclusively (O_EXCL), so nothing else is hit.
    withSignalsBlocked([&] {
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ >= 0) {
            temp_ = pattern;
            slot_ = registerTemp(temp_);
        }
    });
    if (fd_ < 0)
        throw ToolError(kExitFile,
                        "cannot write into " + parent.string() + ": " + std::strerror(errno));
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
    if (stdout_ || committed_) return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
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

void OutputFile::commit() {
    if (stdout_) return;
    auto fail = [&](const std::string& what) {
        const std::string why = std::strerror(errno);
        discard();
        throw ToolError(kExitFile, what + " " + target_ + ": " + why);
    };
    // The permissions a new file gets, or those of the file it replaces.
    struct stat old = {};
    const mode_t mode =
        ::stat(target_.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(fd_, mode) != 0) fail("cannot set the permissions of");
    if (::fsync(fd_) != 0) fail("cannot write");
    if (::close(fd_) != 0) {
        fd_ = -1;
        fail("cannot write");
    }
    fd_ = -1;
    if (overwrite_) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0) fail("cannot move the finished file to");
    } else if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) !=
               0) {
        // Some file systems cannot rename without replacing: a hard link
        // refuses an existing name as well.
        if (errno == EEXIST) {
            discard();
            throw ToolError(kExitUsage, "output " + target_ +
                                            " appeared while vrel was writing; left it alone");
        }
        if (::link(temp_.c_str(), target_.c_str()) != 0) fail("cannot move the finished file to");
        ::unlink(temp_.c_str());
    }
    unregisterTemp(slot_);
    slot_ = -1;
    committed_ = true;
}

void writeTextFile(const std::string& path, const std::string& text, bool overwrite,
                   const std::vector<FileIdentity>& inputs) {
    OutputFile file(path, overwrite, inputs);
    file.write(text);
    file.commit();
}

}  // namespace vrel::cli
