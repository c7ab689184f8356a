// PF_Cmd_RENDER: the host's side of a frame. Reads the parameters into the
// settings, establishes the output's depth and hands the pixels to the row
// loop of that depth.
#include "core/param_id.h"
#include "core/pixel.h"
#include "host/build_render_settings.h"
#include "host/effect_entry.h"
#include "host/scoped_suite.h"
#include "render/render_rows.h"

namespace qb {
namespace {

// Parameters whose values the settings read, plus the input layer.
constexpr ParamId kReadParams[] = {
    Input,     Center, Amount, Radius,  Falloff,   Aspect,       Rotation,     Mode,
    Preserve,  Detail, Mix,    Edge,    Type,      FlowStrength, Scale,        Complexity,
    Evolution, Speed,  Seed,   Scatter, Diffusion, Fade,         WindStrength, Direction};

enum class Depth { k8, k16, kFloat, kUnknown };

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

// The output's depth as the world suite reports it; kUnknown when the suite
// cannot be had, the query fails or it names a format this effect lacks.
Depth QueryDepth(const PF_InData& in_data, const PF_LayerDef& output) {
  PF_PixelFormat format = PF_PixelFormat_INVALID;
  try {
    const ScopedSuite<PF_WorldSuite2> suite(in_data.pica_basicP, kPFWorldSuite,
                                            kPFWorldSuiteVersion2);
    if (suite->PF_GetPixelFormat == nullptr) return Depth::kUnknown;
    if (suite->PF_GetPixelFormat(&output, &format) != PF_Err_NONE) return Depth::kUnknown;
  } catch (const PF_Err) {
    return Depth::kUnknown;
  }
  switch (format) {
    case PF_PixelFormat_ARGB32:
      return Depth::k8;
    case PF_PixelFormat_ARGB64:
      return Depth::k16;
    case PF_PixelFormat_ARGB128:
      return Depth::kFloat;
    default:
      return Depth::kUnknown;
  }
}

}  // namespace

PF_Err RenderFrame(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output) {
  // Missing pieces render nothing.
  if (in_data == nullptr || params == nullptr || output == nullptr) return PF_Err_NONE;
  for (ParamId id : kReadParams) {
    if (params[id] == nullptr) return PF_Err_NONE;
  }

  const RenderSettings settings = BuildRenderSettings(params, *output, *in_data);
  const PF_LayerDef& input_layer = params[Input]->u.ld;
  Depth depth = QueryDepth(*in_data, *output);

  if (!HasPixels(*output)) return PF_Err_NONE;
  if (output->data == nullptr) return PF_Err_NONE;
  if (HasPixels(input_layer) && input_layer.data == nullptr) return PF_Err_NONE;

  if (depth == Depth::kUnknown) {
    // Without the suite's answer only the world's deep flag is left. A world
    // without it is 8-bit; a deep one would be written at the wrong stride and
    // scale, so the frame fails instead of coming back wrong.
    if ((output->world_flags & PF_WorldFlag_DEEP) != 0) return PF_Err_BAD_CALLBACK_PARAM;
    depth = Depth::k8;
  }

  const ImageView input = ViewOf(input_layer);
  const MutableImageView out = MutableViewOf(*output);
  switch (depth) {
    case Depth::kFloat:
      RenderRows<PixelFloat>(input, out, settings);
      break;
    case Depth::k16:
      RenderRows<Pixel16>(input, out, settings);
      break;
    default:
      RenderRows<Pixel8>(input, out, settings);
      break;
  }
  return PF_Err_NONE;
}

}  // namespace qb
