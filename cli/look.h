// quenvale look: one look (--set, --preset) written out for the frei0r
// plug-in's hosts, each value exact: an ffmpeg filter, melt arguments, a
// GStreamer element, and the preset file.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "standin/params.h"

namespace qb::cli {

struct LookOptions {
  std::vector<std::string> sets;
  std::string preset;
  std::string size;        // WxH: needed only for a Center given in pixels
  std::string fps = "30";  // the rate ffmpeg's frames without a time are counted at
  bool json = false;
};

// Adds the `look` command to `app`, its options filling `opt`.
CLI::App* AddLookCommand(CLI::App& app, LookOptions& opt);

// Prints the look; returns the exit code. Throws media::UsageError for values the
// frei0r plug-in cannot take (beyond a slider's span, an angle outside one
// turn, a pixel Center without --size).
int RunLook(const std::vector<standin::DeclaredParam>& declared, const LookOptions& opt);

}  // namespace qb::cli
