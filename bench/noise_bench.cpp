// Per-evaluation cost of the noise family, the flow field and the portable
// math, with the platform's float functions for comparison. Each iteration is
// one evaluation on the next of a fixed set of inputs.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/param_id.h"
#include "core/render_settings.h"
#include "noise/flow_field.h"
#include "noise/flow_noise.h"
#include "noise/value_noise.h"
#include "numeric/portable_math.h"
#include "render/lane_rows.h"
#include "render/simd_target.h"

namespace {

// RunPerInput wraps its index with `& (kInputs - 1)`, which works only for a power of two: 1023 +
// 1 is 1024, and 1024 & 1023 is 0.
constexpr std::size_t kInputs = 1024;  // power of two

// Each quantity has its own contiguous array, so the lane benchmarks can pass whole columns as
// pointers while the scalar ones read entry i.
struct Inputs {
  std::array<float, kInputs> x;
  std::array<float, kInputs> y;
  std::array<float, kInputs> z;
  std::array<float, kInputs> unit;      // [0, 1]
  std::array<float, kInputs> exponent;  // [0.1, 4]
  std::array<float, kInputs> angle;     // [-10, 10]
};

// Filled on the first call and shared from then on. The fixed seed gives the same values in every
// run, so timings of different runs rest on the same inputs.
const Inputs& GetInputs() {
  static const Inputs inputs = [] {
    Inputs in{};
    std::uint32_t s = 2463534242u;
    auto next = [&s] {
      // A xorshift step. The state must start nonzero: shifts and xors of zero give zero again,
      // and all draws would then be equal.
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      // Dropping the low 8 bits leaves 24, which a float holds exactly. Scaled by 2^-24 the result
      // runs from 0 to 16777215/16777216, so it never reaches 1.
      return static_cast<float>(s >> 8) * 0x1p-24f;
    };
    for (std::size_t i = 0; i < kInputs; ++i) {
      // All six arrays draw from one sequence, so adding, removing or reordering a draw changes
      // the values that follow it.
      in.x[i] = next() * 40.0f - 20.0f;
      in.y[i] = next() * 40.0f - 20.0f;
      in.z[i] = next() * 10.0f;
      in.unit[i] = next();
      in.exponent[i] = 0.1f + 3.9f * next();
      in.angle[i] = next() * 20.0f - 10.0f;
    }
    return in;
  }();
  return inputs;
}

template <typename Fn>
void RunPerInput(benchmark::State& state, Fn fn) {
  // Fetched before the loop, so that filling the arrays on first use is not timed.
  const Inputs& in = GetInputs();
  std::size_t i = 0;
  for (auto _ : state) {
    // DoNotOptimize keeps the compiler from dropping an evaluation whose result nobody reads. The
    // array reads and the index step are inside the timed loop as well.
    benchmark::DoNotOptimize(fn(in, i));
    i = (i + 1) & (kInputs - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ValueNoiseSlice(benchmark::State& state) {
  RunPerInput(state, [](const Inputs& in, std::size_t i) {
    return qb::ValueNoiseSlice(in.x[i], in.y[i], static_cast<std::int32_t>(i));
  });
}
BENCHMARK(BM_ValueNoiseSlice);

void BM_FractalValueNoise4(benchmark::State& state) {
  RunPerInput(state, [](const Inputs& in, std::size_t i) {
    return qb::FractalValueNoise(in.x[i], in.y[i], in.z[i], 4);
  });
}
BENCHMARK(BM_FractalValueNoise4);

void BM_CellularNoise(benchmark::State& state) {
  RunPerInput(state, [](const Inputs& in, std::size_t i) {
    return qb::CellularNoise(in.x[i], in.y[i], in.z[i]);
  });
}
BENCHMARK(BM_CellularNoise);

// FlowNoise of each type (argument 0) at 4 octaves.
void BM_FlowNoise(benchmark::State& state) {
  const auto type = static_cast<std::int32_t>(state.range(0));
  RunPerInput(state, [type](const Inputs& in, std::size_t i) {
    return qb::FlowNoise(in.x[i], in.y[i], in.z[i], 4, type);
  });
}
BENCHMARK(BM_FlowNoise)
    ->ArgName("type")
    ->Arg(qb::Curl)
    ->Arg(qb::Simplex)
    ->Arg(qb::Turbulent)
    ->Arg(qb::Cellular)
    ->Arg(qb::Ridged);

// The flow field's settings of every flow benchmark: 4 octaves of the type.
qb::RenderSettings FlowSettings(std::int32_t noiseType) {
  qb::RenderSettings s;
  s.noiseType = noiseType;
  s.octaves = 4;
  s.flowScale = 3.0f;
  s.seed = 5;
  s.speed = 50.0f;
  s.timeSeconds = 2.5f;
  s.evolution = 0.7f;
  return s;
}

// FlowVector (three FlowNoise calls, one sine and cosine) at 4 octaves.
void BM_FlowVector(benchmark::State& state) {
  const qb::RenderSettings s = FlowSettings(static_cast<std::int32_t>(state.range(0)));
  RunPerInput(state, [&s](const Inputs& in, std::size_t i) {
    float vx = 0.0f;
    float vy = 0.0f;
    // The second coordinate is the next entry of the same array, wrapped so that i = 1023 reads
    // entry 0 and not past the end.
    qb::FlowVector(in.unit[i], in.unit[(i + 1) & (kInputs - 1)], s, &vx, &vy);
    // Returning the sum makes both components count as used, so neither can be optimized away.
    return vx + vy;
  });
}
BENCHMARK(BM_FlowVector)->ArgName("type")->Arg(qb::Curl)->Arg(qb::Simplex)->Arg(qb::Cellular);

// The same with the drift formed once per frame, as the kernel can do.
void BM_FlowVectorWithDrift(benchmark::State& state) {
  const qb::RenderSettings s = FlowSettings(qb::Curl);
  // Formed outside the timed loop, so the difference from BM_FlowVector with the Curl type shows
  // what forming the drift for each call costs.
  const qb::FlowDrift drift = qb::MakeFlowDrift(s);
  RunPerInput(state, [&s, &drift](const Inputs& in, std::size_t i) {
    float vx = 0.0f;
    float vy = 0.0f;
    qb::FlowVector(in.unit[i], in.unit[(i + 1) & (kInputs - 1)], s, drift, &vx, &vy);
    return vx + vy;
  });
}
BENCHMARK(BM_FlowVectorWithDrift);

void BM_SinF(benchmark::State& state) {
  RunPerInput(state, [](const Inputs& in, std::size_t i) { return qb::SinF(in.angle[i]); });
}
BENCHMARK(BM_SinF);

void BM_CosF(benchmark::State& state) {
  RunPerInput(state, [](const Inputs& in, std::size_t i) { return qb::CosF(in.angle[i]); });
}
BENCHMARK(BM_CosF);

void BM_SinCosF(benchmark::State& state) {
  RunPerInput(state, [](const Inputs& in, std::size_t i) {
    float s = 0.0f;
    float c = 0.0f;
    qb::SinCosF(in.angle[i], &s, &c);
    return s + c;
  });
}
BENCHMARK(BM_SinCosF);

void BM_SinFLargeArgument(benchmark::State& state) {
  // The factor takes the angles up to about 1e9 in size, where neighbouring floats are 64 apart,
  // far more than a full turn. Set against BM_SinF, this shows what reducing large arguments
  // costs.
  RunPerInput(state, [](const Inputs& in, std::size_t i) { return qb::SinF(in.angle[i] * 1e8f); });
}
BENCHMARK(BM_SinFLargeArgument);

void BM_PowF(benchmark::State& state) {
  RunPerInput(state,
              [](const Inputs& in, std::size_t i) { return qb::PowF(in.unit[i], in.exponent[i]); });
}
BENCHMARK(BM_PowF);

// The lane noise of each vector target (argument 0, a SimdTarget) over the
// whole input set per iteration; items are points.
void BM_LaneValueNoiseSlice(benchmark::State& state) {
  const auto target = static_cast<qb::SimdTarget>(state.range(0));
  const Inputs& in = GetInputs();
  std::array<float, kInputs> out{};
  std::int32_t k = 0;
  for (auto _ : state) {
    // One call covers all 1024 points, so the table lookup is spread over them. The slice number
    // moves on with each iteration.
    qb::LaneRowsOf(target)->valueNoiseSlices(in.x.data(), in.y.data(), k++, kInputs, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // An iteration is 1024 points here but one in RunPerInput. Counting points keeps items per
  // second comparable between the two.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kInputs));
  state.SetLabel(qb::SimdTargetName(target));
}

void BM_LaneFlowVector(benchmark::State& state) {
  const auto target = static_cast<qb::SimdTarget>(state.range(0));
  const qb::RenderSettings s = FlowSettings(static_cast<std::int32_t>(state.range(1)));
  const Inputs& in = GetInputs();
  std::array<float, kInputs> vx{}, vy{};
  for (auto _ : state) {
    qb::LaneRowsOf(target)->flowVectors(in.unit.data(), in.z.data(), kInputs, s, vx.data(),
                                        vy.data());
    benchmark::DoNotOptimize(vx.data());
    benchmark::DoNotOptimize(vy.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kInputs));
  state.SetLabel(qb::SimdTargetName(target));
}

// Registers the targets this processor can run, leaving out target 0, so the benchmark bodies can
// use LaneRowsOf without a check. Apply calls this during static initialization, before main, so
// SimdTargetAvailable has to work that early.
void LaneTargets(benchmark::internal::Benchmark* b) {
  for (std::int32_t t = 1; t < qb::kSimdTargetCount; ++t) {
    if (qb::SimdTargetAvailable(static_cast<qb::SimdTarget>(t))) b->Arg(t);
  }
}
void LaneTargetsAndTypes(benchmark::internal::Benchmark* b) {
  for (std::int32_t t = 1; t < qb::kSimdTargetCount; ++t) {
    if (!qb::SimdTargetAvailable(static_cast<qb::SimdTarget>(t))) continue;
    // The order matters: BM_LaneFlowVector reads the target from range(0) and the type from
    // range(1).
    for (std::int32_t type : {qb::Curl, qb::Simplex, qb::Cellular}) b->Args({t, type});
  }
}
BENCHMARK(BM_LaneValueNoiseSlice)->ArgName("target")->Apply(LaneTargets);
BENCHMARK(BM_LaneFlowVector)->ArgNames({"target", "type"})->Apply(LaneTargetsAndTypes);

// The platform library, for comparison only.
void BM_StdSinf(benchmark::State& state) {
  // The float argument selects the float overload of std::sin, and the angles are those of
  // BM_SinF, so the two can be compared directly.
  RunPerInput(state, [](const Inputs& in, std::size_t i) { return std::sin(in.angle[i]); });
}
BENCHMARK(BM_StdSinf);

void BM_StdCosf(benchmark::State& state) {
  RunPerInput(state, [](const Inputs& in, std::size_t i) { return std::cos(in.angle[i]); });
}
BENCHMARK(BM_StdCosf);

void BM_StdPowf(benchmark::State& state) {
  RunPerInput(state,
              [](const Inputs& in, std::size_t i) { return std::pow(in.unit[i], in.exponent[i]); });
}
BENCHMARK(BM_StdPowf);

}  // namespace

BENCHMARK_MAIN();
