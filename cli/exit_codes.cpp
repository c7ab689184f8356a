#include "cli/exit_codes.h"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "cli/media_flags.h"
#include "farm/farm_errors.h"
#include "media/errors.h"
#include "standin/module.h"
#include "standin/pipl.h"

namespace qb::cli {

namespace {

template <typename T>
bool Is(const std::exception& e) {
  return dynamic_cast<const T*>(&e) != nullptr;
}

}  // namespace

int ExitCodeOf(const std::exception& failure, int unclassified) {
  if (Is<media::UsageError>(failure)) return kExitUsage;
  if (Is<media::InputOutputError>(failure)) return kExitInputOutput;
  if (Is<standin::ModuleError>(failure) || Is<standin::PiplError>(failure) ||
      Is<media::ModuleSetupError>(failure)) {
    return kExitModule;
  }
  if (Is<media::RenderError>(failure) || Is<std::bad_alloc>(failure) ||
      Is<std::length_error>(failure)) {
    return kExitRender;
  }
  // The renderer run for a farm's plan: a usage or module failure is one for
  // the farm too, any other a failed file of the farm's.
  if (const auto* r = dynamic_cast<const farm::RendererFailed*>(&failure); r != nullptr) {
    return r->exit_code == kExitUsage || r->exit_code == kExitModule ? r->exit_code
                                                                     : kExitInputOutput;
  }
  return unclassified;
}

std::string FailureText(const std::exception& failure) {
  if (Is<standin::ModuleError>(failure) || Is<standin::PiplError>(failure)) {
    return std::string("module: ") + failure.what();
  }
  if (Is<std::bad_alloc>(failure)) {
    return "out of memory: the frame needs more than this machine has free "
           "(--downsample, a smaller --size or --max-pixels keep it smaller)";
  }
  if (Is<std::length_error>(failure)) return "out of memory: the frame is too large to hold";
  return WithFlag(failure);
}

int EndWithFailure(int code, const std::string& text, const FailureReport& report) {
  std::fflush(stdout);
  if (report) report(code, text);
  std::fprintf(stderr, "quenvale: %s\n", text.c_str());
  return code;
}

int RunReportingFailures(const std::function<int()>& command, int unclassified,
                         const FailureReport& report) {
  try {
    return command();
  } catch (const std::exception& e) {
    return EndWithFailure(ExitCodeOf(e, unclassified), FailureText(e), report);
  }
}

}  // namespace qb::cli
