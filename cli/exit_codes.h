// quenvale's exit codes, and the one place that turns a failure into its
// code and its one line on stderr, for every command.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace qb::cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 2,        // the command line asks for something impossible
  kExitInputOutput = 3,  // a file cannot be read or written
  kExitModule = 4,       // the effect module cannot be loaded or set up
  kExitRender = 5,       // the effect failed while rendering
};

// The exit code of a failure's class; `unclassified` for one that is of
// none of ours (a library's own exception).
int ExitCodeOf(const std::exception& failure, int unclassified);

// A failure's line on stderr, without the program's name.
std::string FailureText(const std::exception& failure);

// Sees a failure's exit code and text before its line is printed (render
// --json adds its document to stdout).
using FailureReport = std::function<void(int code, const std::string& text)>;

// Ends a command with `code`: stdout flushed, `report` told, then
// "quenvale: TEXT" on stderr. Returns `code`.
int EndWithFailure(int code, const std::string& text, const FailureReport& report = {});

// Runs `command`, returning its exit code, or for a failure the code of its
// class after its one line (EndWithFailure).
int RunReportingFailures(const std::function<int()>& command, int unclassified,
                         const FailureReport& report = {});

}  // namespace qb::cli
