// Failure classes of media's work, thrown where the failure happens; the
// command line gives each class its exit code.
#pragma once

#include <stdexcept>

namespace qb::media {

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
