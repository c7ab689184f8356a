// quenvale render: the command's options (render_options.cpp), and the
// render itself: plan the frames (render_plan), make the source and the
// sink, run the loop, report (render_command.cpp).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "farm/frame_record.h"
#include "standin/host.h"

namespace qb::cli {

// The render command's options as given; main sets the pixel budget's
// default and the progress handle before the render.
struct RenderOptions {
  std::string input;
  std::string output;
  std::vector<std::string> sets;
  std::string preset;
  std::string save_preset;
  std::string time;
  bool time_given = false;
  std::optional<std::int64_t> frame;
  std::string fps = "30";
  bool fps_given = false;
  std::optional<int> subimage;  // --subimage; a movie's frame is the output frame
  std::string frames;
  bool frames_given = false;
  int depth = 0;          // 0: the input's
  std::string data_type;  // -d: the stored type; empty: --depth's, else the input's
  int downsample = 1;
  std::string size;
  std::int64_t max_pixels = 0;  // 0: DefaultPixelBudget()
  std::string fixnan = "none";
  bool skip_existing = false;
  farm::SkipCheck skip_check = farm::SkipCheck::kTimes;  // --skip-existing=content: kContent
  std::string skip_value;                                // --skip-existing's word as given
  std::string chunk;                                     // "I/N" or "env"
  bool chunk_given = false;                              // --chunk "" is an error, not "no chunk"
  std::int64_t chunk_count = 0;                          // N for schedulers that do not state it
  bool plan_only = false;                                // --plan
  std::string codec;                                     // movie outputs
  int quality = -1;
  bool no_audio = false;
  bool no_autorotate = false;  // a movie's frames as coded, not as displayed
  bool json = false;
  bool quiet = false;
  // Progress goes to its own handle on stderr, which stays the terminal (or
  // log) while codecs' own stderr output is caught during file access.
  std::FILE* progress = stderr;
};

// Adds the `render` command to `app`, its options filling `opt`.
CLI::App* AddRenderCommand(CLI::App& app, RenderOptions& opt);

// Renders as `opt` asks; returns the exit code. Throws the failure classes
// of errors.h; a --json chunk that fails part way leaves its document for
// TakeFailedRenderDocument.
int RunRender(const standin::Host& host, const RenderOptions& opt);

// The document of a --json farm render that failed part way, once: the
// failure's message and exit code are added to it.
std::optional<nlohmann::json> TakeFailedRenderDocument();

// The default --max-pixels: a frame within half of this machine's memory.
std::int64_t DefaultPixelBudget();

}  // namespace qb::cli
