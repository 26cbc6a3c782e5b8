// Every file the vrel tool writes (audio, the demo's dry copy, the plot, a
// saved preset) goes through OutputFile: it is created exclusively under a
// hidden temporary name in the target's folder and renamed into place only
// when it is complete. A failure, an exception or SIGINT/SIGTERM removes the
// temporary file; the target, if it existed, stays as it was.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vrel::cli {

// Where a file lives on disk, to tell whether two names mean the same file.
struct FileIdentity {
    std::string realPath;
    dev_t device = 0;
    ino_t inode = 0;
};

// The identity of an existing file (following links); false when it does not exist.
bool identify(const std::string& path, FileIdentity& id);

// Installs the SIGINT/SIGTERM handlers that remove unfinished outputs, then
// end the process by the same signal (a shell shows 130 or 143).
void installInterruptCleanup();

class OutputFile {
public:
    // Checks the target and creates its temporary file. Throws ToolError:
    // usage (exit 2) when the target exists and `overwrite` is false, or when
    // it is the same file as one of `inputs` (refused even with
    // `overwrite`); file (exit 3) when the folder is missing or unwritable.
    // "-" means standard output: nothing is created, fd() is 1.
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
    // permission bits and renames it into place. Throws ToolError (file).
    void commit();
    // Removes the temporary file (also done by the destructor).
    void discard() noexcept;

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    int slot_ = -1;  // in the table the signal handler cleans
    bool overwrite_ = false;
    bool stdout_ = false;
    bool committed_ = false;
};

// Writes `text` into `path` through an OutputFile.
void writeTextFile(const std::string& path, const std::string& text, bool overwrite,
                   const std::vector<FileIdentity>& inputs);

}  // namespace vrel::cli
