// Errors the vrel tool reports: one line for the user and an exit code that
// tells the kind of failure apart.
#pragma once

#include <stdexcept>
#include <string>

namespace vrel::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitInternal = 1,
    kExitUsage = 2,   // the command line is wrong, or an output exists or is an input
    kExitFile = 3,    // an audio file cannot be read or written
    kExitPlugin = 4,  // the plug-in cannot be loaded or used
};
// Interrupted by SIGINT or SIGTERM, vrel removes its unfinished files and
// ends by the same signal (see output_file.h), which a shell shows as 128
// plus the signal's number.

class ToolError : public std::runtime_error {
public:
    ToolError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ExitCode code() const noexcept { return code_; }

private:
    ExitCode code_;
};

}  // namespace vrel::cli
