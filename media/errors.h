// Failure classes of media's work, thrown where the failure happens; the
// command line gives each class its exit code.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "media/setting.h"

namespace qb::media {

// A name, value, range, frame list or pattern the user got wrong.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file that cannot be read or written: images and presets.
struct InputOutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure that one of the caller's settings changes. what() tells what
// failed; the caller adds its name for the setting: after the text, in
// parentheses, or before it where the setting's value is what failed.
class SettingFailure {
 public:
  SettingFailure(Setting setting, bool named_first)
      : setting_(setting), named_first_(named_first) {}
  virtual ~SettingFailure() = default;
  Setting setting() const { return setting_; }
  bool named_first() const { return named_first_; }

 private:
  Setting setting_;
  bool named_first_;
};

// A picture over the pixel budget: `pixels` (a side of it, where one side
// alone is over) against `budget`.
struct OverPixelBudget : InputOutputError, SettingFailure {
  OverPixelBudget(const std::string& what, std::int64_t pixels_, std::int64_t budget_)
      : InputOutputError(what),
        SettingFailure(Setting::kMaxPixels, false),
        pixels(pixels_),
        budget(budget_) {}
  std::int64_t pixels, budget;
};

// A movie output's encoder that is not here, by its name.
struct UnknownEncoder : UsageError, SettingFailure {
  explicit UnknownEncoder(const std::string& name_)
      : UsageError(name_ + ": no such video encoder here"),
        SettingFailure(Setting::kCodec, true),
        name(name_) {}
  std::string name;
};

// A value of a setting the output cannot take (a codec its container cannot hold).
struct SettingRefused : UsageError, SettingFailure {
  SettingRefused(const std::string& what, Setting setting)
      : UsageError(what), SettingFailure(setting, false) {}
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
