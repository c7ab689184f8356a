/*
 * Turns one render call from the host into a pass over the output's rows. Control runs from null
 * checks through building the settings and querying the output's pixel format to size and data
 * checks, and then to the row loop for that format. Both layers are handed on as views that hold
 * only pointers, strides and sizes, so the loop reads and writes the host's own pixel memory.
 */
#include "render/render_frame.h"

#include "core/param_id.h"
#include "core/pixel.h"
#include "render/build_render_settings.h"
#include "render/render_rows.h"

namespace qb {
namespace {

// Parameters whose values the settings read, plus the input layer.
constexpr ParamId kReadParams[] = {
    Input,     Center, Amount, Radius,  Falloff,   Aspect,       Rotation,     Mode,
    Preserve,  Detail, Mix,    Edge,    Type,      FlowStrength, Scale,        Complexity,
    Evolution, Speed,  Seed,   Scatter, Diffusion, Fade,         WindStrength, Direction};

bool HasPixels(const PF_LayerDef& world) {
  return world.width > 0 && world.height > 0;
}

ImageView ViewOf(const PF_LayerDef& world) {
  ImageView view;
  view.data = static_cast<const std::byte*>(world.data);
  view.rowbytes = world.rowbytes;
  view.width = world.width;
  view.height = world.height;
  return view;
}

MutableImageView MutableViewOf(PF_LayerDef& world) {
  MutableImageView view;
  view.data = static_cast<std::byte*>(world.data);
  view.rowbytes = world.rowbytes;
  view.width = world.width;
  view.height = world.height;
  return view;
}

// The host's pixel format of the output, or INVALID when the world suite
// cannot be had (the frame is then processed as 8-bit).
PF_PixelFormat QueryPixelFormat(const PF_InData& in_data, const PF_LayerDef& output) {
  PF_PixelFormat format = PF_PixelFormat_INVALID;
  const SPBasicSuite* basic = in_data.pica_basicP;
  if (basic == nullptr || basic->AcquireSuite == nullptr) return format;
  const void* suite = nullptr;
  if (basic->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &suite) != 0) return format;
  const auto* world_suite = static_cast<const PF_WorldSuite2*>(suite);
  if (world_suite != nullptr && world_suite->PF_GetPixelFormat != nullptr) {
    world_suite->PF_GetPixelFormat(&output, &format);  // its result code is not examined
  }
  // Every path past a successful acquire comes through here, even with a null suite pointer, so
  // the acquire is balanced.
  if (basic->ReleaseSuite != nullptr) basic->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
  return format;
}

}  // namespace

PF_Err RenderFrame(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output) {
  // The render command never reports an error; missing pieces render nothing.
  if (in_data == nullptr || params == nullptr || output == nullptr) return PF_Err_NONE;
  // Has to run before the settings are built and before params[Input] is dereferenced below; a
  // single null entry leaves the output untouched.
  for (ParamId id : kReadParams) {
    if (params[id] == nullptr) return PF_Err_NONE;
  }

  const RenderSettings settings = BuildRenderSettings(params, *output, *in_data);
  const PF_LayerDef& input_layer = params[Input]->u.ld;
  const PF_PixelFormat format = QueryPixelFormat(*in_data, *output);

  if (!HasPixels(*output)) return PF_Err_NONE;
  if (output->data == nullptr) return PF_Err_NONE;
  // An empty input may have null data: the row loop compares row and column with the input's size
  // before reading, so each output pixel starts from a transparent own value. Only an input that
  // claims pixels needs memory behind it.
  if (HasPixels(input_layer) && input_layer.data == nullptr) return PF_Err_NONE;

  const ImageView input = ViewOf(input_layer);
  const MutableImageView out = MutableViewOf(*output);
  switch (format) {
    case PF_PixelFormat_ARGB128:
      RenderRows<PixelFloat>(input, out, settings);
      break;
    case PF_PixelFormat_ARGB64:
      RenderRows<Pixel16>(input, out, settings);
      break;
    // PF_PixelFormat_INVALID from a failed query lands here too, along with any format not named
    // above.
    default:
      RenderRows<Pixel8>(input, out, settings);
      break;
  }
  return PF_Err_NONE;
}

}  // namespace qb
