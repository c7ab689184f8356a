// One vector target of the render path. A target's source file defines
// QB_LANE_NAMESPACE, QB_LANE_TABLE and QB_LANES, includes this file with its
// instruction set enabled by `#pragma GCC target`, and so compiles the lane
// bodies for that instruction set.
//
// The shared headers are included first, from the target's source file,
// before its target pragma (render/targets/lane_prelude.h): they are compiled
// for the baseline processor, so any out-of-line copy of a shared inline
// function stays safe for every caller. The bodies below live in the target's
// own namespace, so no two targets share a symbol.
namespace qb {
namespace QB_LANE_NAMESPACE {

// Each body builds on the ones before it.
// clang-format off
#include "numeric/lanes.inl"
#include "noise/noise_lanes.inl"
#include "sampling/sample_lanes.inl"
#include "render/melt_lanes.inl"
// clang-format on

// Array forms of the lane noise; the last partial vector is padded.
void ValueNoiseSlices(const float* x, const float* y, std::int32_t k, std::int32_t n, float* out) {
  const VU tk = SplatU(LatticeTermT(k));
  for (std::int32_t i = 0; i < n; i += kLanes) {
    float bx[kLanes] = {}, by[kLanes] = {}, bo[kLanes];
    const std::int32_t count = n - i < kLanes ? n - i : kLanes;
    std::memcpy(bx, x + i, sizeof(float) * static_cast<std::size_t>(count));
    std::memcpy(by, y + i, sizeof(float) * static_cast<std::size_t>(count));
    Store(bo, SliceL(LoadF(bx), LoadF(by), tk));
    std::memcpy(out + i, bo, sizeof(float) * static_cast<std::size_t>(count));
  }
}

// PowF over an array through the lane power (which leaves to PowF the lanes
// it does not settle); the last partial vector is padded.
void Powers(const float* base, float exponent, std::int32_t n, float* out) {
  for (std::int32_t i = 0; i < n; i += kLanes) {
    float bb[kLanes] = {}, bo[kLanes];
    const std::int32_t count = n - i < kLanes ? n - i : kLanes;
    std::memcpy(bb, base + i, sizeof(float) * static_cast<std::size_t>(count));
    VF p = SplatF(0.0f);
    std::uint32_t rest = (1u << kLanes) - 1u;
    if (PowExponentSuitsLanes(exponent)) rest &= ~PowL(LoadF(bb), exponent, &p);
    Store(bo, p);
    for (; rest != 0; rest &= rest - 1u) {
      const int k = __builtin_ctz(rest);
      bo[k] = PowF(bb[k], exponent);
    }
    std::memcpy(out + i, bo, sizeof(float) * static_cast<std::size_t>(count));
  }
}

template <std::int32_t kType>
void FlowVectorsOf(const float* x, const float* y, std::int32_t n, const RenderSettings& s,
                   float* vx, float* vy) {
  const FlowDrift drift = MakeFlowDrift(s);
  const FlowTimes times = FlowTimesAt(static_cast<float>(s.seed) * flow_detail::kSeedScale);
  for (std::int32_t i = 0; i < n; i += kLanes) {
    float bx[kLanes] = {}, by[kLanes] = {}, ox[kLanes], oy[kLanes];
    const std::int32_t count = n - i < kLanes ? n - i : kLanes;
    std::memcpy(bx, x + i, sizeof(float) * static_cast<std::size_t>(count));
    std::memcpy(by, y + i, sizeof(float) * static_cast<std::size_t>(count));
    VF fx, fy;
    FlowVectorL<kType>(LoadF(bx), LoadF(by), s, drift, times, &fx, &fy);
    Store(ox, fx);
    Store(oy, fy);
    std::memcpy(vx + i, ox, sizeof(float) * static_cast<std::size_t>(count));
    std::memcpy(vy + i, oy, sizeof(float) * static_cast<std::size_t>(count));
  }
}

void FlowVectors(const float* x, const float* y, std::int32_t n, const RenderSettings& s, float* vx,
                 float* vy) {
  switch (s.noiseType) {
    case NoiseType::Simplex:
      return FlowVectorsOf<NoiseType::Simplex>(x, y, n, s, vx, vy);
    case NoiseType::Turbulent:
      return FlowVectorsOf<NoiseType::Turbulent>(x, y, n, s, vx, vy);
    case NoiseType::Cellular:
      return FlowVectorsOf<NoiseType::Cellular>(x, y, n, s, vx, vy);
    case NoiseType::Ridged:
      return FlowVectorsOf<NoiseType::Ridged>(x, y, n, s, vx, vy);
    default:
      return FlowVectorsOf<NoiseType::Curl>(x, y, n, s, vx, vy);
  }
}

}  // namespace QB_LANE_NAMESPACE

extern const LaneRowFunctions QB_LANE_TABLE;
const LaneRowFunctions QB_LANE_TABLE = {&QB_LANE_NAMESPACE::MeltRowsLanes<Pixel8>,
                                        &QB_LANE_NAMESPACE::MeltRowsLanes<Pixel16>,
                                        &QB_LANE_NAMESPACE::MeltRowsLanes<PixelFloat>,
                                        &QB_LANE_NAMESPACE::ValueNoiseSlices,
                                        &QB_LANE_NAMESPACE::FlowVectors,
                                        &QB_LANE_NAMESPACE::Powers};

}  // namespace qb
