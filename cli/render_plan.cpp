#include "cli/render_plan.h"

#include <cstdio>
#include <string>

#include "cli/frame_spec.h"
#include "farm/frame_record.h"
#include "farm/plan_document.h"
#include "media/frame_time.h"
#include "media/safe_file.h"

namespace qb::cli {

namespace {

// "WIDTHxHEIGHT", each side 1 to 65535, read without overflow.
bool ParseSize(const std::string& text, std::int32_t& width, std::int32_t& height) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  const auto side = [](const std::string& digits, std::int32_t& out) {
    if (digits.empty() || digits.size() > 5) return false;
    std::int32_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    return v >= 1 && v <= 65535;
  };
  return side(text.substr(0, x), width) && side(text.substr(x + 1), height);
}

// Keeps only the frames of one chunk of the plan.
void NarrowToChunk(RenderPlan& plan, const farm::Chunk& chunk) {
  const farm::ChunkRange r = ChunkOf(plan.frames.size(), chunk);
  const auto keep = [&](auto& v) {
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(r.end), v.end());
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(r.begin));
  };
  if (plan.inputs.size() == plan.frames.size() && plan.inputs.size() > 1) keep(plan.inputs);
  keep(plan.outputs);
  keep(plan.parts);
  keep(plan.frames);
}

}  // namespace

RenderPlan PlanRender(const RenderOptions& opt, const std::optional<media::ImageFileInfo>& file) {
  RenderPlan plan;
  const bool movie = file && file->movie;
  if (opt.output.empty() && opt.save_preset.empty()) {
    throw media::UsageError("render needs an output file: -o FILE");
  }
  if (opt.time_given && opt.time.empty()) throw media::UsageError("--time needs a time, got \"\"");
  if (opt.frames_given && opt.frames.empty()) {
    throw media::UsageError("--frames needs a frame list, got \"\"");
  }
  if (!opt.time.empty()) {
    plan.fixed_time = AsUsage([&] { return media::ParseSeconds(opt.time); });
  }
  if (movie && opt.subimage) {
    throw media::UsageError(
        "--subimage picks a part of a still; \"" + opt.input +
        "\" is a movie, whose frame N is read for output frame N (--frame, --frames)");
  }
  if (movie && !opt.fps_given && file->fps_num > 0) {
    plan.rate = AsUsage([&] {
      return media::ParseRate(std::to_string(file->fps_num) + "/" + std::to_string(file->fps_den));
    });
  } else {
    plan.rate = AsUsage([&] { return media::ParseRate(opt.fps); });
  }
  if (!opt.frames.empty()) {
    plan.frames = AsUsage([&] { return ParseFrameList(opt.frames); });
  } else if (movie && !opt.frame && !opt.time_given) {
    for (std::int64_t i = 0; i < file->frames; ++i) plan.frames.push_back(i);
  } else {
    plan.frames.push_back(opt.frame.value_or(0));
  }
  if (movie) {
    plan.movie = true;
    for (std::int64_t f : plan.frames) {
      if (f < 0 || f >= file->frames) {
        throw media::UsageError("frame " + std::to_string(f) + " is not in \"" + opt.input +
                                "\", which has frames 0-" + std::to_string(file->frames - 1));
      }
    }
  } else if (file && opt.subimage && *opt.subimage >= file->subimages) {
    throw media::UsageError(
        "--subimage " + std::to_string(*opt.subimage) + ": \"" + opt.input + "\" has " +
        (file->subimages == 1 ? std::string("one part (0)")
                              : "parts 0-" + std::to_string(file->subimages - 1)));
  }
  if (!plan.fixed_time) {
    for (std::int64_t f : plan.frames) AsUsage([&] { return media::TimeOfFrame(f, plan.rate); });
  }
  plan.movie_out = !opt.output.empty() && media::IsMovieOutputName(opt.output) &&
                   !AsUsage([&] { return HasFramePattern(opt.output); });
  if (plan.movie_out) {
    for (std::size_t i = 1; i < plan.frames.size(); ++i) {
      if (plan.frames[i] <= plan.frames[i - 1]) {
        throw media::UsageError(
            "a movie's frames go forward in time: --frames must increase for \"" + opt.output +
            "\"");
      }
    }
  }
  AsUsage([&] {
    if (!opt.output.empty() && plan.frames.size() > 1 && !plan.movie_out &&
        !HasFramePattern(opt.output)) {
      throw media::UsageError("output \"" + opt.output +
                              "\" needs a frame pattern (#, @ or %04d) for " +
                              std::to_string(plan.frames.size()) + " frames");
    }
    const bool input_pattern = !opt.input.empty() && HasFramePattern(opt.input);
    for (std::int64_t f : plan.frames) {
      if (!opt.output.empty()) plan.outputs.push_back(ExpandFramePattern(opt.output, f));
      if (!opt.input.empty() && (input_pattern || plan.inputs.empty())) {
        plan.inputs.push_back(ExpandFramePattern(opt.input, f));
      }
      plan.parts.push_back(movie ? 0 : opt.subimage.value_or(0));
    }
    return 0;
  });
  if (!opt.size.empty()) {
    if (!opt.input.empty())
      throw media::UsageError("--size is for the built-in test image, not an input");
    if (!ParseSize(opt.size, plan.test_width, plan.test_height)) {
      throw media::UsageError("--size takes WIDTHxHEIGHT, each from 1 to 65535, got \"" + opt.size +
                              "\"");
    }
  }
  if (opt.input.empty()) {
    const std::int64_t pixels = std::int64_t{plan.test_width} * plan.test_height;
    if (pixels > opt.max_pixels) {
      throw media::UsageError("--size " + std::to_string(plan.test_width) + "x" +
                              std::to_string(plan.test_height) + " is " + std::to_string(pixels) +
                              " pixels, over the budget of " + std::to_string(opt.max_pixels) +
                              " (--max-pixels)");
    }
  }
  // A still input is one file for every frame.
  for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
    const std::string& in = plan.InputOf(i);
    if (!in.empty() && media::SameFile(in, plan.outputs[i])) {
      throw media::UsageError("output \"" + plan.outputs[i] + "\" would overwrite the input");
    }
  }
  if (!opt.save_preset.empty()) {
    for (const auto& out : plan.outputs) {
      if (media::SameFile(out, opt.save_preset)) {
        throw media::UsageError("--save-preset \"" + opt.save_preset + "\" is also the output");
      }
    }
    for (const auto& in : plan.inputs) {
      if (media::SameFile(in, opt.save_preset)) {
        throw media::UsageError("--save-preset \"" + opt.save_preset +
                                "\" would overwrite the input");
      }
    }
  }
  return plan;
}

nlohmann::json DigestedSettings(const RenderOptions& opt, const RenderPlan& plan,
                                const ParamSettings& settings, const standin::Host& host) {
  nlohmann::json j{{"parameters", settings.ToJson()},
                   {"depth", opt.depth},
                   {"downsample", opt.downsample},
                   {"rate", {plan.rate.num, plan.rate.den}},
                   {"input", opt.input},
                   {"subimage", opt.subimage.value_or(-1)},
                   {"fixnan", opt.fixnan},
                   {"module", farm::DigestOfFile(host.module().path())}};
  if (!opt.data_type.empty()) j["data_type"] = opt.data_type;
  if (plan.fixed_time) j["time"] = {plan.fixed_time->current_time, plan.fixed_time->time_scale};
  if (opt.input.empty()) j["size"] = {plan.test_width, plan.test_height};
  return j;
}

std::optional<farm::Chunk> TakeChunk(const RenderOptions& opt, RenderPlan& plan) {
  if (opt.chunk_given) {
    const farm::Chunk chunk = AsUsage(
        [&] { return farm::ParseChunk(opt.chunk, opt.chunk_count, farm::ProcessEnvironment()); });
    NarrowToChunk(plan, chunk);
    return chunk;
  }
  if (opt.chunk_count != 0) throw media::UsageError("--chunk-count goes with --chunk env");
  return std::nullopt;
}

std::vector<char> CurrentFrames(const RenderOptions& opt, const RenderPlan& plan,
                                const std::string& digest, const media::SayFn& say) {
  std::vector<char> current(plan.outputs.size(), 0);
  if ((opt.skip_existing && !plan.movie_out) || opt.plan_only) {
    for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
      std::string why;
      current[i] = farm::FrameIsCurrent(plan.outputs[i], digest, plan.frames[i],
                                        farm::InputStamp(plan.InputOf(i)), opt.skip_check, &why);
      if (!why.empty()) say("note: " + why + "; the frame renders again");
    }
  }
  return current;
}

void PrintPlan(const RenderPlan& plan, const std::vector<char>& current,
               const std::string& digest) {
  farm::PlanDocument doc{.settings_digest = digest, .frames = {}};
  for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
    doc.frames.push_back(
        {.frame = plan.frames[i], .output = plan.outputs[i], .current = current[i] != 0});
  }
  std::printf("%s\n", farm::PlanText(doc).c_str());
}

}  // namespace qb::cli
