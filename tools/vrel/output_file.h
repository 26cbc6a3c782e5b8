// Every file the vrel tool writes (audio, the demo's dry copy, the plot, a
// saved preset) goes through OutputFile. On Linux it is written as an
// unnamed file in the target's folder (O_TMPFILE) and given its name only
// when complete, so no way of ending the process, kill -9 included, leaves
// anything behind. Where the file system has no unnamed files, it is written
// under a hidden temporary name, which a failure, an exception or any
// catchable signal removes. The target, if it existed, stays as it was until
// the finished file replaces it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vrel::cli {

// Where a file lives on disk, to tell whether two names mean the same file.
// A name that does not exist yet is known by its resolved path only.
struct FileIdentity {
    std::string realPath;
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;
};

// The identity of an existing file (following links); false when it does not exist.
bool identify(const std::string& path, FileIdentity& id);
// The identity of a name that may not exist yet: its folder resolved.
FileIdentity identifyTarget(const std::string& path);
bool sameFile(const FileIdentity& a, const FileIdentity& b);

// Whether the folder's file system takes names that differ only in case for
// the same file (FAT, exFAT, a case-folding ext4 folder, many FUSE file
// systems). Asked of the file system itself: a hidden file is made and
// looked up with its case flipped; where nothing may be created, the file
// system's type and the folder's case-folding flag tell.
bool folderFoldsCase(const std::string& folder);
// A name as a case-insensitive folder compares it: every letter in upper
// case (Unicode letters in UTF-8, ASCII ones in other bytes).
std::string foldedName(const std::string& name);

// Installs the handlers that remove unfinished outputs on every signal that
// would end the process, then end it by the same signal (a shell shows 130
// for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
void installInterruptCleanup();

// The outputs of a batch, named before anything is rendered, so that an
// interrupted batch can say which of them are complete. The signal handler
// reads what these leave, and writes to standard error, without allocating.
void announceBatch(const std::vector<std::string>& outputs);
// Output `index` of the batch is complete; `named` once a line saying so was
// printed (then the handler counts it without naming it again).
void markBatchOutput(std::size_t index, bool named);

class OutputFile {
public:
    // Checks the target, probes what its file system can do and creates the
    // file that will become it. Throws ToolError: usage (exit 2) when the
    // target exists and `overwrite` is false, when it is one of `inputs`,
    // a folder or a special file (FIFO, device; refused even with
    // `overwrite`); file (exit 3) when the folder is missing or unwritable,
    // the name too long, or the file system cannot put a finished file in
    // place. "-" means standard output: nothing is created, fd() is 1.
    OutputFile(const std::string& target, bool overwrite, const std::vector<FileIdentity>& inputs);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isStdout() const { return stdout_; }
    int fd() const { return fd_; }
    const std::string& target() const { return target_; }

    // Writes all of `bytes` to the file; throws ToolError (file) on failure.
    void write(const std::string& bytes);
    // Flushes the data to disk, gives the file the replaced target's
    // permission bits (and owner, as root) and puts it in place. Throws
    // ToolError (file).
    void commit();
    // Removes the unfinished file (also done by the destructor).
    void discard() noexcept;

private:
    // How a finished file gets its name where unnamed files are missing.
    enum class Move { NoReplaceRename, LinkAndUnlink, CheckAndRename };

    void openFolderOf();
    void createUnnamed();
    void createNamed();
    void probeFolder();
    [[noreturn]] void refuseCreate();
    void commitUnnamed();
    void commitNamed();
    [[noreturn]] void fail(const std::string& what);

    std::string target_;
    std::string folder_;  // the target's folder, for messages
    std::string name_;    // the target's name in it
    int dir_ = -1;        // the target's folder, open
    std::string temp_;    // the hidden name in it, or empty for an unnamed file
    int fd_ = -1;
    int slot_ = -1;  // in the table the signal handler cleans
    bool overwrite_ = false;
    bool stdout_ = false;
    bool committed_ = false;
    bool unnamed_ = false;
    bool canChmod_ = true;
    Move move_ = Move::NoReplaceRename;
};

// Writes `text` into `path` through an OutputFile.
void writeTextFile(const std::string& path, const std::string& text, bool overwrite,
                   const std::vector<FileIdentity>& inputs);

}  // namespace vrel::cli
