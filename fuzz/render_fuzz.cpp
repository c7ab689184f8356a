// Whole frames through the stand-in host and the built module, with every
// frame fact the host hands over chosen by the input: each parameter value
// (kept, inside its declared range or any value its storage can hold), the
// depth, sizes up to 64, row padding and order, an input smaller or larger
// than the output, downsample factors, time and time scale. The contract:
// no sanitizer report, nothing written outside the output's pixels, the input
// untouched, every output pixel written, the same bytes when rendered again,
// and every instruction-set target giving the scalar kernel's bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "render/simd_target.h"

namespace qb::fuzz {
namespace {

using standin::CommandResult;
using standin::DeclaredParam;
using standin::Depth;
using standin::ParamValues;
using standin::RenderRequest;
using standin::World;
using standin::WorldLayout;

double AnyDouble(FuzzedDataProvider& in) {
  const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void ChooseParams(FuzzedDataProvider& in, const std::vector<DeclaredParam>& declared,
                  ParamValues& values) {
  for (const DeclaredParam& p : declared) {
    const PF_ParamIndex id = p.disk_id();
    const int how = in.ConsumeIntegralInRange(0, 3);  // 0: default, 1-2: valid, 3: any
    if (how == 0) continue;
    const bool any = how == 3;
    switch (p.type()) {
      case PF_Param_FLOAT_SLIDER: {
        const auto& fs = p.def.u.fs_d;
        values.SetFloat(id,
                        any ? AnyDouble(in)
                            : in.ConsumeFloatingPointInRange<double>(fs.valid_min, fs.valid_max));
        break;
      }
      case PF_Param_SLIDER:
        values.SetInt(id, any ? in.ConsumeIntegral<A_long>()
                              : in.ConsumeIntegralInRange<A_long>(p.def.u.sd.valid_min,
                                                                  p.def.u.sd.valid_max));
        break;
      case PF_Param_POPUP:
        values.SetInt(id, any ? in.ConsumeIntegral<A_long>()
                              : in.ConsumeIntegralInRange<A_long>(1, p.def.u.pd.num_choices));
        break;
      case PF_Param_CHECKBOX:
        values.SetInt(id, any ? in.ConsumeIntegral<A_long>() : in.ConsumeIntegralInRange(0, 1));
        break;
      case PF_Param_ANGLE:
        values.SetAngleFixed(id, any ? in.ConsumeIntegral<PF_Fixed>()
                                     : in.ConsumeIntegralInRange<PF_Fixed>(-360 << 16, 360 << 16));
        break;
      case PF_Param_POINT: {
        const PF_Fixed limit = any ? INT32_MAX : 128 << 16;
        values.SetPointFixed(id, in.ConsumeIntegralInRange<PF_Fixed>(-limit, limit),
                             in.ConsumeIntegralInRange<PF_Fixed>(-limit, limit));
        break;
      }
      default:
        break;
    }
  }
}

PF_RationalScale ChooseScale(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return {1, in.ConsumeIntegralInRange<A_u_long>(1, 5)};
  return {in.ConsumeIntegral<A_long>(), in.ConsumeIntegral<A_u_long>()};
}

WorldLayout ChooseLayout(FuzzedDataProvider& in, Depth depth) {
  WorldLayout layout;
  layout.depth = depth;
  layout.width = in.ConsumeIntegralInRange<A_long>(0, 64);
  layout.height = in.ConsumeIntegralInRange<A_long>(0, 64);
  layout.row_padding = in.ConsumeIntegralInRange<std::size_t>(0, 16) * standin::ChannelSize(depth);
  layout.bottom_up = in.ConsumeBool();
  return layout;
}

// Renders with QUENVALE_SIMD set to `target` (read by the module when a
// frame starts) into a fresh output holding marker `marker`.
CommandResult RenderOn(const char* target, RenderRequest request, World& output, int marker) {
  setenv(kSimdEnvironmentVariable, target, 1);
  output.FillMarker(marker);
  request.output = &output;
  CommandResult r = FuzzHost().Render(request);
  if (!r.report.Clean()) Fail("the command left a suite unreleased or broke the protocol");
  if (!output.CheckGuards().ok()) Fail("bytes outside the output's pixels changed");
  return r;
}

}  // namespace
}  // namespace qb::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One worker a render: the fuzzer's own process is the only host thread.
  setenv("OMP_NUM_THREADS", "1", 0);
  qb::fuzz::FuzzHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qb;
  using namespace qb::fuzz;
  FuzzedDataProvider in(data, size);
  const standin::Host& host = FuzzHost();

  const Depth depth = in.PickValueInArray({Depth::k8, Depth::k16, Depth::kFloat});
  const WorldLayout out_layout = ChooseLayout(in, depth);
  WorldLayout in_layout = out_layout;
  if (in.ConsumeBool()) in_layout = ChooseLayout(in, depth);

  standin::ParamValues values = host.DefaultValues();
  ChooseParams(in, host.Params(), values);

  standin::RenderRequest request;
  request.params = &values;
  request.current_time = in.ConsumeBool() ? in.ConsumeIntegralInRange<A_long>(-100, 100)
                                          : in.ConsumeIntegral<A_long>();
  request.time_scale = in.ConsumeBool() ? 30 : in.ConsumeIntegral<A_u_long>();
  if (in.ConsumeBool()) {
    request.downsample_x = ChooseScale(in);
    request.downsample_y = ChooseScale(in);
  }
  if (in.ConsumeBool()) {
    request.layer_width = in.ConsumeIntegral<A_long>();
    request.layer_height = in.ConsumeIntegral<A_long>();
  }

  standin::World input(in_layout);
  input.FillTestPattern(in.ConsumeIntegral<std::uint32_t>());
  const std::vector<std::uint8_t> input_bytes = input.PixelBytes();
  request.input = &input;

  standin::World reference(out_layout);
  const standin::CommandResult first = RenderOn("scalar", request, reference, 0);
  if (first.err == PF_Err_NONE && depth != Depth::k8 && reference.CountMarker(0) != 0) {
    Fail("an output pixel was never written");
  }
  const std::vector<std::uint8_t> expected = reference.PixelBytes();

  // The scalar kernel renders once (it is the slowest by far) over marker 0;
  // every vector target must give its bytes over marker 1, and the last one
  // renders again over marker 0, so an unwritten pixel or a result that
  // depends on earlier calls shows as a difference.
  SimdTarget last = SimdTarget::Scalar;
  for (std::int32_t t = 1; t < kSimdTargetCount; ++t) {
    const auto target = static_cast<SimdTarget>(t);
    if (!SimdTargetAvailable(target)) continue;
    standin::World vector_out(out_layout);
    const standin::CommandResult r = RenderOn(SimdTargetName(target), request, vector_out, 1);
    if (r.err != first.err) Fail("a vector target answered differently from the scalar kernel");
    if (first.err == PF_Err_NONE && vector_out.PixelBytes() != expected) {
      std::fprintf(stderr, "target %s\n", SimdTargetName(target));
      Fail("a vector target's bytes differ from the scalar kernel's");
    }
    last = target;
  }

  standin::World again(out_layout);
  const standin::CommandResult second = RenderOn(SimdTargetName(last), request, again, 0);
  if (second.err != first.err) Fail("the same render answered differently");
  if (first.err == PF_Err_NONE && again.PixelBytes() != expected) {
    Fail("the same render gave different bytes (or left pixels unwritten)");
  }

  if (!input.CheckGuards().ok() || input.PixelBytes() != input_bytes) {
    Fail("the input was written");
  }
  return 0;
}
