#pragma once
// The platform half of hidden_run, plain C++ so that the Windows file needs no Qt.
#include <string>
#include <vector>

namespace ndf {

struct NativeRun {
    enum class Outcome { Finished, StartFailed, TimedOut, Failed };
    Outcome outcome = Outcome::Failed;
    int returncode = 1;
    std::string out, err; // UTF-8 (on Windows decoded from code page 850), line ends as written
    std::string error;    // UTF-8: the system's message when the command did not finish
};

// cmd: UTF-8 texts, the program's bare name first. Blocks until the child has ended and both
// of its streams are read, or until timeout_s seconds from the start have passed; then the
// child and everything it started are killed.
NativeRun run_native(const std::vector<std::string>& cmd, int timeout_s);

} // namespace ndf
