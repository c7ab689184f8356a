// Lane types and their operations for one vector target. This file is a body:
// it has no include guard and is included once per target inside that
// target's own namespace (see render/targets/), with QB_LANES set to the
// number of 32-bit lanes and the target's instruction set enabled by
// `#pragma GCC target`. Nothing defined here may be shared between targets.
//
// Every operation gives in each lane exactly what the scalar code gives:
// IEEE single-precision arithmetic (no contraction), truncation by the total
// rule (NaN and values outside [-2^31, 2^31) give INT32_MIN, which is what the
// cvtt instructions return), and min/max spelled as the scalar comparisons so
// that NaN lanes pick the same operand.

constexpr int kLanes = QB_LANES;
using VF = float __attribute__((vector_size(4 * QB_LANES)));
using VI = std::int32_t __attribute__((vector_size(4 * QB_LANES)));
using VU = std::uint32_t __attribute__((vector_size(4 * QB_LANES)));

inline VF SplatF(float x) {
  VF v;
  for (int i = 0; i < kLanes; ++i) v[i] = x;
  return v;
}
inline VI SplatI(std::int32_t x) {
  VI v;
  for (int i = 0; i < kLanes; ++i) v[i] = x;
  return v;
}
inline VU SplatU(std::uint32_t x) {
  VU v;
  for (int i = 0; i < kLanes; ++i) v[i] = x;
  return v;
}
// Lane indices 0, 1, 2, ...
inline VI Iota() {
  VI v;
  for (int i = 0; i < kLanes; ++i) v[i] = i;
  return v;
}

inline VF LoadF(const float* p) {
  VF v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline VI LoadI(const std::int32_t* p) {
  VI v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(float* p, VF v) {
  std::memcpy(p, &v, sizeof v);
}
inline void Store(std::int32_t* p, VI v) {
  std::memcpy(p, &v, sizeof v);
}
inline void Store(std::uint32_t* p, VU v) {
  std::memcpy(p, &v, sizeof v);
}

// Masks are VI lanes of all ones (true) or zero.
inline VF Select(VI mask, VF a, VF b) {
  return mask ? a : b;
}
inline VI Select(VI mask, VI a, VI b) {
  return mask ? a : b;
}
inline VU Select(VI mask, VU a, VU b) {
  return mask ? a : b;
}

// Lane bits of a mask: bit i set when lane i is true.
inline std::uint32_t MaskBits(VI mask) {
#if QB_LANES == 4
  return static_cast<std::uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(mask)));
#elif QB_LANES == 8
  return static_cast<std::uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(mask)));
#else
  return static_cast<std::uint32_t>(
      _mm512_cmpneq_epi32_mask(reinterpret_cast<__m512i>(mask), _mm512_setzero_si512()));
#endif
}
inline bool Any(VI mask) {
  return MaskBits(mask) != 0;
}
inline bool All(VI mask) {
  return MaskBits(mask) == (kLanes == 32 ? 0xFFFFFFFFu : ((1u << kLanes) - 1u));
}

inline VF Sqrt(VF v) {
#if QB_LANES == 4
  return reinterpret_cast<VF>(_mm_sqrt_ps(reinterpret_cast<__m128>(v)));
#elif QB_LANES == 8
  return reinterpret_cast<VF>(_mm256_sqrt_ps(reinterpret_cast<__m256>(v)));
#else
  return reinterpret_cast<VF>(_mm512_maskz_sqrt_ps(0xFFFF, reinterpret_cast<__m512>(v)));
#endif
}

// Truncation toward zero by the total rule.
inline VI TruncI(VF v) {
#if QB_LANES == 4
  return reinterpret_cast<VI>(_mm_cvttps_epi32(reinterpret_cast<__m128>(v)));
#elif QB_LANES == 8
  return reinterpret_cast<VI>(_mm256_cvttps_epi32(reinterpret_cast<__m256>(v)));
#else
  return reinterpret_cast<VI>(_mm512_maskz_cvttps_epi32(0xFFFF, reinterpret_cast<__m512>(v)));
#endif
}

inline VF ToF(VI v) {
  return __builtin_convertvector(v, VF);
}

// FloorF per lane: NaN and infinities pass through, -0 stays -0.
inline VF Floor(VF v) {
  const VI inRange = (v > -8388608.0f) & (v < 8388608.0f);
  const VF t = ToF(TruncI(v));
  const VF r = Select(t == v, v, Select(v < 0.0f, t - 1.0f, t));
  return Select(inRange, r, v);
}

// The scalar kernel's max(a, b) = (a < b) ? b : a and min(a, b) = (b < a) ? b : a.
inline VF Max(VF a, VF b) {
  return Select(a < b, b, a);
}
inline VF Min(VF a, VF b) {
  return Select(b < a, b, a);
}
