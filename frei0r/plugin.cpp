// The frei0r filter: the effect's render core behind the frei0r entry points.
// Parameters are kept per instance in frei0r's terms and turned into
// RenderSettings at each update, through the same arithmetic as the effect
// module; frames are rendered through the runtime-dispatched row loop.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/identity.h"
#include "frei0r/frei0r_params.h"
#include "frei0r/straight_alpha.h"
#include "render/render_rows.h"
#include "render/settings_from_values.h"

extern "C" {
#include <frei0r.h>
}

#if defined(_WIN32)
// Hosts look the entry points up by their plain C names, so each needs C linkage as well as an
// export mark.
#define QB_F0R_EXPORT extern "C" __declspec(dllexport)
#else
#define QB_F0R_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace qb::frei0r {
namespace {

// frei0r_params.h spells these numbers out without including frei0r.h, and f0r_get_param_info
// hands them to the host by a plain cast, so a mismatch would announce parameters under the wrong
// type.
static_assert(static_cast<int>(F0rType::Bool) == F0R_PARAM_BOOL &&
              static_cast<int>(F0rType::Double) == F0R_PARAM_DOUBLE &&
              static_cast<int>(F0rType::Position) == F0R_PARAM_POSITION &&
              static_cast<int>(F0rType::String) == F0R_PARAM_STRING);

// The standard asks hosts for multiples of 8 up to 2048; hosts pass any size
// (ffmpeg, MLT), so every positive size is taken up to what 16.16 pixel
// coordinates can hold.
constexpr unsigned kMaxSide = 32767;

// The two alias cases below write and read values[0] directly; with another control in front they
// would silently change that one.
static_assert(kF0rParams[0].id == Center, "Center X and Y alias the first parameter");

struct Instance {
  std::int32_t width = 0, height = 0;
  F0rValue values[kF0rParamCount];
  double referenceWidth = 0.0;  // pixels; 0: the frame's own width
  double pictureWidth = 0.0;    // pixels; 0: the whole row
  double timeUnits = 0.0;       // host time units a second; 0: seconds
  double frameRate = 0.0;       // as set; FrameRateOf gives the rate counted at
  // Frames rendered while the host's time was not a clip's, and whether the
  // host has been told that they are counted.
  std::uint64_t counted = 0;
  bool toldCounting = false;
  // The premultiplied copy of the input, made with the instance so that an
  // update allocates nothing. A second update of the instance while one
  // runs (a host updating one instance from several threads) makes its own.
  std::unique_ptr<Pixel8[]> premultiplied;
  std::atomic<bool> premultipliedInUse{false};
};

// The instance's premultiplied buffer while it is taken, else one of the
// caller's own.
class InputCopy {
 public:
  InputCopy(Instance& inst, std::size_t pixels) : inst_(inst) {
    if (!inst.premultipliedInUse.exchange(true, std::memory_order_acquire)) {
      data_ = inst.premultiplied.get();
      taken_ = true;
    } else {
      own_.reset(new Pixel8[pixels]);
      data_ = own_.get();
    }
  }
  ~InputCopy() {
    if (taken_) inst_.premultipliedInUse.store(false, std::memory_order_release);
  }
  InputCopy(const InputCopy&) = delete;
  InputCopy& operator=(const InputCopy&) = delete;
  Pixel8* data() const { return data_; }

 private:
  Instance& inst_;
  std::unique_ptr<Pixel8[]> own_;
  Pixel8* data_ = nullptr;
  bool taken_ = false;
};

// The time of this frame in seconds: the host's, or where the host's is one
// no clip can have, the plug-in's own count of frames at its Frame rate.
// Only the count changes the instance; hosts that slice a frame across
// threads (MLT) pass clip times and never reach it.
float FrameSeconds(Instance& inst, double time) {
  if (IsClipTime(time, inst.timeUnits)) return HostSeconds(time, inst.timeUnits);
  const FrameRate rate = FrameRateOf(inst.frameRate);
  if (!inst.toldCounting) {
    inst.toldCounting = true;
    std::fprintf(stderr,
                 "quenvale_blur: the host's frame time (%g) is no clip's; counting frames at "
                 "%d/%d a second instead (parameter Frame rate)\n",
                 time, rate.num, rate.den);
  }
  return CountedSeconds(inst.counted++, rate);
}

// The columns of each row that hold the picture.
std::int32_t PictureColumns(const Instance& inst) {
  // The stored width is already whole, so the cast loses nothing. On a 1920 pixel row, 1918 gives
  // 1918 columns, while 0, 1920 or 5000 give 1920; the result is never below 1.
  const double p = inst.pictureWidth;
  return p >= 1.0 && p < inst.width ? static_cast<std::int32_t>(p) : inst.width;
}

// Turns the frame's finished rows, premultiplied pixels written in place of
// the host's bytes, into straight RGBA; the columns beyond the picture pass
// through.
struct FinishRows {
  const std::uint8_t* in_bytes;
  std::uint8_t* out_bytes;
  std::size_t stride, cols;

  static void Run(void* context, std::int32_t row0, std::int32_t row1) {
    const auto& f = *static_cast<const FinishRows*>(context);
    for (std::size_t y = static_cast<std::size_t>(row0); y < static_cast<std::size_t>(row1); ++y) {
      std::uint8_t* row = f.out_bytes + y * f.stride * 4;
      for (std::size_t x = 0; x < f.cols; ++x) {
        Pixel8 p;
        std::memcpy(&p, row + x * 4, sizeof p);
        Dissociate(p, row + x * 4);
      }
      if (f.cols < f.stride && f.in_bytes != f.out_bytes) {
        std::memmove(row + f.cols * 4, f.in_bytes + (y * f.stride + f.cols) * 4,
                     (f.stride - f.cols) * 4);
      }
    }
  }
};

void RenderFrame(Instance& inst, float seconds, const std::uint32_t* inframe,
                 std::uint32_t* outframe) {
  const std::size_t stride = static_cast<std::size_t>(inst.width);
  const std::size_t rows = static_cast<std::size_t>(inst.height);
  auto* out_bytes = reinterpret_cast<std::uint8_t*>(outframe);
  if (inframe == nullptr) {
    // No input to melt: the frame is transparent.
    std::memset(out_bytes, 0, stride * rows * 4);
    return;
  }
  const auto* in_bytes = reinterpret_cast<const std::uint8_t*>(inframe);
  const std::int32_t columns = PictureColumns(inst);
  const std::size_t cols = static_cast<std::size_t>(columns);
  // A premultiplied copy of the input, so the host's input may also be its
  // output. Every pixel of it is written before it is read: not cleared.
  const InputCopy copy(inst, cols * rows);
  Pixel8* const in = copy.data();
  ForEachChunk(RowChunkCount(inst.height), [&](std::int32_t c) {
    const std::size_t row0 = static_cast<std::size_t>(c) * kRowChunk;
    const std::size_t row1 = std::min(rows, row0 + kRowChunk);
    for (std::size_t y = row0; y < row1; ++y) {
      for (std::size_t x = 0; x < cols; ++x)
        in[y * cols + x] = Associate(in_bytes + (y * stride + x) * 4);
    }
  });

  FrameFacts frame = FrameFactsFor(columns, inst.height, inst.referenceWidth);
  frame.timeSeconds = seconds;
  const RenderSettings s =
      SettingsFromValues(ToControlValues(inst.values, columns, inst.height), frame);

  // The melt writes its premultiplied pixels straight into the host's frame,
  // and each chunk turns its own rows to straight alpha as soon as they are
  // done, on the same threads.
  const std::int32_t rowbytes = columns * static_cast<std::int32_t>(sizeof(Pixel8));
  const ImageView input{reinterpret_cast<const std::byte*>(in), rowbytes, columns, inst.height};
  const MutableImageView output{reinterpret_cast<std::byte*>(out_bytes),
                                static_cast<std::int32_t>(stride * 4), columns, inst.height};
  FinishRows finish{in_bytes, out_bytes, stride, cols};
  RenderRows<Pixel8>(input, output, s, RowsDone{&FinishRows::Run, &finish});
}

}  // namespace
}  // namespace qb::frei0r

using qb::frei0r::F0rType;
using qb::frei0r::Instance;
using qb::frei0r::kCenterXIndex;
using qb::frei0r::kCenterYIndex;
using qb::frei0r::kF0rAllParamCount;
using qb::frei0r::kF0rExtraParams;
using qb::frei0r::kF0rParamCount;
using qb::frei0r::kF0rParams;
using qb::frei0r::kFrameRateIndex;
using qb::frei0r::kPictureWidthIndex;
using qb::frei0r::kReferenceWidthIndex;
using qb::frei0r::kTimeUnitsIndex;

// Instances share no mutable state, so there is nothing to set up here or to release in
// f0r_deinit.
QB_F0R_EXPORT int f0r_init() {
  return 1;
}

QB_F0R_EXPORT void f0r_deinit() {}

QB_F0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  info->name = qb::identity::kDisplayName;
  info->author = "Zinto";
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  // This fixes the byte order red, green, blue, alpha that Associate and Dissociate index by;
  // another model would need other conversions.
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = qb::identity::kMajorVersion;
  info->minor_version = qb::identity::kMinorVersion;
  info->num_params = kF0rAllParamCount;
  info->explanation = qb::identity::kDescription;
}

QB_F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  if (info == nullptr || param_index < 0 || param_index >= kF0rAllParamCount) return;
  // Indices 0 to 22 are the controls and 23 to 27 the extras, so 23 reads kF0rExtraParams[0]. That
  // table must keep the order of the index constants, as the assertion beside it compares only the
  // count.
  if (param_index >= kF0rParamCount) {
    const auto& extra = kF0rExtraParams[param_index - kF0rParamCount];
    info->name = extra.name;
    info->type = F0R_PARAM_DOUBLE;
    info->explanation = extra.explanation;
    return;
  }
  const auto& p = kF0rParams[param_index];
  info->name = p.name;
  info->type = static_cast<int>(TypeOf(p));
  info->explanation = p.explanation;
}

QB_F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  if (width == 0 || height == 0 || width > qb::frei0r::kMaxSide || height > qb::frei0r::kMaxSide) {
    return nullptr;
  }
  auto* inst = new (std::nothrow) Instance;
  if (inst == nullptr) return nullptr;
  inst->width = static_cast<std::int32_t>(width);
  inst->height = static_cast<std::int32_t>(height);
  inst->premultiplied.reset(new (std::nothrow) qb::Pixel8[std::size_t{width} * height]);
  if (inst->premultiplied == nullptr) {
    delete inst;
    return nullptr;
  }
  for (int i = 0; i < kF0rParamCount; ++i) inst->values[i] = DefaultValue(kF0rParams[i]);
  return inst;
}

QB_F0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
  delete static_cast<Instance*>(instance);
}

QB_F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param,
                                       int param_index) {
  if (instance == nullptr || param == nullptr || param_index < 0 ||
      param_index >= kF0rAllParamCount) {
    return;
  }
  auto& inst = *static_cast<Instance*>(instance);
  switch (param_index) {
    case kReferenceWidthIndex: {
      const double given = *static_cast<const double*>(param);
      if (!std::isnan(given)) inst.referenceWidth = qb::frei0r::ReferenceWidth(given);
      return;
    }
    case kPictureWidthIndex: {
      const double given = *static_cast<const double*>(param);
      if (!std::isnan(given)) inst.pictureWidth = qb::frei0r::ReferenceWidth(given);
      return;
    }
    case kTimeUnitsIndex: {
      const double given = *static_cast<const double*>(param);
      if (std::isnan(given)) return;
      inst.timeUnits = given < 1.0 ? 0.0 : std::min(given, qb::frei0r::kMaxTimeUnits);
      return;
    }
    case kFrameRateIndex: {
      const double given = *static_cast<const double*>(param);
      if (!std::isnan(given)) inst.frameRate = given;
      return;
    }
    case kCenterXIndex:
      qb::frei0r::SetUnit(*static_cast<const double*>(param), inst.values[0].x);
      return;
    case kCenterYIndex:
      qb::frei0r::SetUnit(*static_cast<const double*>(param), inst.values[0].y);
      return;
    default:
      break;
  }
  auto& value = inst.values[param_index];
  const auto& p = kF0rParams[param_index];
  switch (TypeOf(p)) {
    case F0rType::Bool:
    case F0rType::Double:
      qb::frei0r::SetUnit(*static_cast<const double*>(param), value.x);
      break;
    case F0rType::Position: {
      const auto* pos = static_cast<const f0r_param_position_t*>(param);
      if (std::isnan(pos->x) || std::isnan(pos->y)) return;
      qb::frei0r::SetUnit(pos->x, value.x);
      qb::frei0r::SetUnit(pos->y, value.y);
      break;
    }
    case F0rType::String: {
      const char* text = *static_cast<const f0r_param_string*>(param);
      if (text == nullptr) return;
      const std::int32_t item = qb::frei0r::PopupItem(qb::DeclOf(p.id), text);
      if (item != 0) value.x = item;  // an unknown item keeps the current one
      break;
    }
  }
}

QB_F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param,
                                       int param_index) {
  if (instance == nullptr || param == nullptr || param_index < 0 ||
      param_index >= kF0rAllParamCount) {
    return;
  }
  const auto& inst = *static_cast<const Instance*>(instance);
  switch (param_index) {
    case kReferenceWidthIndex:
      *static_cast<double*>(param) = inst.referenceWidth;
      return;
    case kPictureWidthIndex:
      *static_cast<double*>(param) = inst.pictureWidth;
      return;
    case kTimeUnitsIndex:
      *static_cast<double*>(param) = inst.timeUnits;
      return;
    case kFrameRateIndex:
      *static_cast<double*>(param) = inst.frameRate;
      return;
    case kCenterXIndex:
      *static_cast<double*>(param) = inst.values[0].x;
      return;
    case kCenterYIndex:
      *static_cast<double*>(param) = inst.values[0].y;
      return;
    default:
      break;
  }
  const auto& value = inst.values[param_index];
  const auto& p = kF0rParams[param_index];
  switch (TypeOf(p)) {
    case F0rType::Bool:
    case F0rType::Double:
      *static_cast<double*>(param) = value.x;
      break;
    case F0rType::Position:
      *static_cast<f0r_param_position_t*>(param) = {value.x, value.y};
      break;
    case F0rType::String:
      // Constant storage: the host may keep the pointer, never frees it.
      *static_cast<const char**>(param) =
          qb::frei0r::PopupItemName(p.id, static_cast<std::int32_t>(value.x));
      break;
  }
}

QB_F0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe,
                              uint32_t* outframe) {
  if (instance == nullptr || outframe == nullptr) return;
  auto& inst = *static_cast<Instance*>(instance);
  const float seconds = qb::frei0r::FrameSeconds(inst, time);
  try {
    qb::frei0r::RenderFrame(inst, seconds, inframe, outframe);
  } catch (const std::bad_alloc&) {
    // Out of memory for the frame's buffers: pass the input through unchanged.
    const std::size_t bytes = static_cast<std::size_t>(inst.width) * inst.height * 4;
    if (inframe == nullptr) {
      std::memset(outframe, 0, bytes);
    } else if (inframe != outframe) {
      std::memmove(outframe, inframe, bytes);
    }
  }
}
