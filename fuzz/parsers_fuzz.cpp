// The command-line renderer's text parsers: frame lists, frame-number
// patterns in file names, frame rates, times in seconds, frame times, --set
// values for every parameter the module declares, and preset files. The
// first byte picks the parser, the rest is the text. The contract: a clean
// error (the exception the parser documents) or a value that round-trips.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/frame_spec.h"
#include "cli/param_binding.h"
#include "fuzz/fuzz_host.h"
#include "media/errors.h"
#include "media/frame_time.h"

namespace qb::fuzz {
namespace {

using media::HostTime;
using media::Rate;

void FrameList(const std::string& text) {
  std::vector<std::int64_t> frames;
  try {
    frames = cli::ParseFrameList(text);
  } catch (const std::invalid_argument&) {
    return;
  }
  if (frames.empty() || frames.size() > 1000000) Fail("a frame list of no or too many frames");
  if (frames.size() > 10000) return;  // long lists round-trip like short ones, only slower
  std::string again;
  for (std::int64_t f : frames) again += (again.empty() ? "" : ",") + std::to_string(f);
  if (cli::ParseFrameList(again) != frames) Fail("a frame list does not round-trip");
}

void Pattern(const std::string& text) {
  const std::int64_t frame = text.empty() ? 0 : static_cast<signed char>(text[0]) * 1000003LL;
  const std::string name = text.empty() ? text : text.substr(1);
  bool has = false;
  try {
    has = cli::HasFramePattern(name);
  } catch (const std::invalid_argument&) {
    return;
  }
  // A name HasFramePattern accepts expands for every frame, and the frame
  // number changes the result exactly when there is a pattern.
  const std::string a = cli::ExpandFramePattern(name, frame);
  const std::string b = cli::ExpandFramePattern(name, frame + 1);
  if ((a != b) != has) Fail("a frame pattern expands inconsistently");
  if (has && a.find(std::to_string(frame < 0 ? -frame : frame)) == std::string::npos) {
    Fail("an expanded name lacks the frame number");
  }
}

void CheckRate(const Rate& r) {
  if (r.num <= 0 || r.den <= 0 || std::gcd(r.num, r.den) != 1) Fail("a rate not in lowest terms");
  const Rate back = media::ParseRate(std::to_string(r.num) + "/" + std::to_string(r.den));
  if (back.num != r.num || back.den != r.den) Fail("a rate does not round-trip");
}

void RateText(const std::string& text) {
  Rate r;
  try {
    r = media::ParseRate(text);
  } catch (const std::invalid_argument&) {
    return;
  }
  CheckRate(r);
}

void Seconds(const std::string& text) {
  HostTime t;
  try {
    t = media::ParseSeconds(text);
  } catch (const std::invalid_argument&) {
    return;
  } catch (const std::out_of_range&) {
    return;
  }
  if (t.time_scale == 0) Fail("a time with a zero time scale");
  if (std::gcd(static_cast<std::int64_t>(t.current_time), std::int64_t{t.time_scale}) != 1) {
    Fail("a time not in lowest terms");
  }
  const HostTime back =
      media::ParseSeconds(std::to_string(t.current_time) + "/" + std::to_string(t.time_scale));
  if (back.current_time != t.current_time || back.time_scale != t.time_scale) {
    Fail("a time does not round-trip");
  }
}

void FrameTime(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return;
  Rate r;
  std::int64_t frame = 0;
  try {
    r = media::ParseRate(text.substr(colon + 1));
    const std::vector<std::int64_t> frames = cli::ParseFrameList(text.substr(0, colon));
    frame = frames.front();
  } catch (const std::invalid_argument&) {
    return;
  }
  HostTime t;
  try {
    t = media::TimeOfFrame(frame, r);
  } catch (const std::out_of_range&) {
    return;
  }
  if (static_cast<std::int64_t>(t.current_time) != frame * r.den ||
      static_cast<std::int64_t>(t.time_scale) != r.num) {
    Fail("a frame time is not frame * den / num");
  }
}

// A preset text through a file (LoadPreset reads files only).
const std::string& TempPath() {
  static const std::string path = fuzz::Scratch().File("preset.json");
  return path;
}

bool Load(cli::ParamSettings& settings, const std::string& text) {
  {
    std::ofstream out(TempPath(), std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) Fail("cannot write the temporary preset");
  }
  try {
    settings.LoadPreset(TempPath());
  } catch (const media::UsageError&) {
    return false;
  } catch (const media::InputOutputError&) {
    return false;
  }
  return true;
}

// What a user chose reads back the same from the preset it saves.
void RoundTrip(const cli::ParamSettings& settings) {
  const auto& declared = FuzzHost().Params();
  cli::ParamSettings back(declared);
  if (!Load(back, settings.PresetText())) Fail("a saved preset does not load");
  if (back.ToJson() != settings.ToJson()) Fail("a preset does not round-trip");
  if (back.PresetText() != settings.PresetText()) Fail("a preset's text does not round-trip");
}

void Assignments(const std::string& text) {
  cli::ParamSettings settings(FuzzHost().Params());
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    try {
      settings.SetFromAssignment(text.substr(begin, end - begin));
    } catch (const media::UsageError&) {
    }
    begin = end + 1;
  }
  RoundTrip(settings);
}

void Preset(const std::string& text) {
  cli::ParamSettings settings(FuzzHost().Params());
  if (Load(settings, text)) RoundTrip(settings);
}

}  // namespace
}  // namespace qb::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qb::fuzz::FuzzHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qb::fuzz;
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 7) {
    case 0:
      FrameList(text);
      break;
    case 1:
      Pattern(text);
      break;
    case 2:
      RateText(text);
      break;
    case 3:
      Seconds(text);
      break;
    case 4:
      FrameTime(text);
      break;
    case 5:
      Assignments(text);
      break;
    default:
      Preset(text);
      break;
  }
  return 0;
}
