// Failure classes of quenvale and the exit code of each. Every failure ends
// the command with one line on stderr and the exit code of its class.
#pragma once

#include <stdexcept>

namespace qb::media {

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 2,        // the command line asks for something impossible
  kExitInputOutput = 3,  // a file cannot be read or written
  kExitModule = 4,       // the effect module cannot be loaded or set up
  kExitRender = 5,       // the effect failed while rendering
};

// A name, value, range, frame list or pattern the user got wrong.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file that cannot be read or written: images and presets.
struct InputOutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The module loaded but cannot take part in the protocol (setup failed).
struct ModuleSetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The effect answered a render with an error or broke the host's buffers.
struct RenderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace qb::media
