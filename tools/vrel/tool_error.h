// Errors the vrel tool reports: one line for the user and an exit code that
// tells the kind of failure apart.
#pragma once

#include <stdexcept>
#include <string>

namespace vrel::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitInternal = 1,
    kExitUsage = 2,   // the command line is wrong
    kExitFile = 3,    // an audio file cannot be read or written
    kExitPlugin = 4,  // the plug-in cannot be loaded or used
};

class ToolError : public std::runtime_error {
public:
    ToolError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ExitCode code() const noexcept { return code_; }

private:
    ExitCode code_;
};

}  // namespace vrel::cli
