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

// The lane helpers are small and take and return whole vectors: inlined, they
// stay in registers instead of passing through memory.
#define QB_LANE_INLINE inline __attribute__((always_inline))
using VF = float __attribute__((vector_size(4 * QB_LANES)));
using VI = std::int32_t __attribute__((vector_size(4 * QB_LANES)));
using VU = std::uint32_t __attribute__((vector_size(4 * QB_LANES)));

QB_LANE_INLINE VF SplatF(float x) {
  VF v;
  for (int i = 0; i < kLanes; ++i) v[i] = x;
  return v;
}
QB_LANE_INLINE VI SplatI(std::int32_t x) {
  VI v;
  for (int i = 0; i < kLanes; ++i) v[i] = x;
  return v;
}
QB_LANE_INLINE VU SplatU(std::uint32_t x) {
  VU v;
  for (int i = 0; i < kLanes; ++i) v[i] = x;
  return v;
}
// Lane indices 0, 1, 2, ...
QB_LANE_INLINE VI Iota() {
  VI v;
  for (int i = 0; i < kLanes; ++i) v[i] = i;
  return v;
}

QB_LANE_INLINE VF LoadF(const float* p) {
  VF v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
QB_LANE_INLINE VI LoadI(const std::int32_t* p) {
  VI v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
QB_LANE_INLINE void Store(float* p, VF v) {
  std::memcpy(p, &v, sizeof v);
}
QB_LANE_INLINE void Store(std::int32_t* p, VI v) {
  std::memcpy(p, &v, sizeof v);
}
QB_LANE_INLINE void Store(std::uint32_t* p, VU v) {
  std::memcpy(p, &v, sizeof v);
}

// The low 32 bits of a * c in every lane. Without a 32-bit multiply (plain
// SSE2) the compiler would build a constant product from shifts and adds;
// two 32x32->64 multiplies and a shuffle are much shorter.
QB_LANE_INLINE VU MulLo(VU a, std::uint32_t c) {
#if QB_LANES == 4 && !defined(QB_LANE_MULLO)
  const __m128i b = _mm_set1_epi32(static_cast<int>(c));
  const __m128i x = reinterpret_cast<__m128i>(a);
  const __m128i even = _mm_mul_epu32(x, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), b);
  return reinterpret_cast<VU>(_mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                                 _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0))));
#else
  return a * c;
#endif
}

// Masks are VI lanes of all ones (true) or zero.
QB_LANE_INLINE VF Select(VI mask, VF a, VF b) {
  return mask ? a : b;
}
QB_LANE_INLINE VI Select(VI mask, VI a, VI b) {
  return mask ? a : b;
}
QB_LANE_INLINE VU Select(VI mask, VU a, VU b) {
  return mask ? a : b;
}

// Lane bits of a mask: bit i set when lane i is true.
QB_LANE_INLINE std::uint32_t MaskBits(VI mask) {
#if QB_LANES == 4
  return static_cast<std::uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(mask)));
#elif QB_LANES == 8
  return static_cast<std::uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(mask)));
#else
  return static_cast<std::uint32_t>(
      _mm512_cmpneq_epi32_mask(reinterpret_cast<__m512i>(mask), _mm512_setzero_si512()));
#endif
}
#if QB_LANES == 16
// The lanes whose bit is set, in lane order, stored to consecutive words from
// p (nothing else is written), and the converse: consecutive words from p
// loaded into the lanes of v whose bit is set, the others kept.
template <class V, class T>
QB_LANE_INLINE void CompressStore(T* p, std::uint32_t bits, V v) {
  _mm512_mask_compressstoreu_epi32(p, static_cast<__mmask16>(bits), reinterpret_cast<__m512i>(v));
}
template <class V, class T>
QB_LANE_INLINE void ExpandLoad(V& v, std::uint32_t bits, const T* p) {
  v = reinterpret_cast<V>(
      _mm512_mask_expandloadu_epi32(reinterpret_cast<__m512i>(v), static_cast<__mmask16>(bits), p));
}
#endif

// Lane masks as the target keeps them: mask registers where it has them (no
// round trip through a vector of lanes), VI masks elsewhere.
#if QB_LANES == 16
using LaneMask = __mmask16;
QB_LANE_INLINE LaneMask Equal(VF a, VF b) {
  return _mm512_cmp_ps_mask(reinterpret_cast<__m512>(a), reinterpret_cast<__m512>(b), _CMP_EQ_OQ);
}
QB_LANE_INLINE LaneMask Less(VF a, VF b) {
  return _mm512_cmp_ps_mask(reinterpret_cast<__m512>(a), reinterpret_cast<__m512>(b), _CMP_LT_OQ);
}
QB_LANE_INLINE bool All(LaneMask mask) {
  return mask == 0xFFFFu;
}
QB_LANE_INLINE VF Select(LaneMask mask, VF a, VF b) {
  return reinterpret_cast<VF>(
      _mm512_mask_blend_ps(mask, reinterpret_cast<__m512>(b), reinterpret_cast<__m512>(a)));
}
QB_LANE_INLINE VU Select(LaneMask mask, VU a, VU b) {
  return reinterpret_cast<VU>(
      _mm512_mask_blend_epi32(mask, reinterpret_cast<__m512i>(b), reinterpret_cast<__m512i>(a)));
}
#else
using LaneMask = VI;
QB_LANE_INLINE LaneMask Equal(VF a, VF b) {
  return a == b;
}
QB_LANE_INLINE LaneMask Less(VF a, VF b) {
  return a < b;
}
#endif

QB_LANE_INLINE bool Any(VI mask) {
  return MaskBits(mask) != 0;
}
QB_LANE_INLINE bool All(VI mask) {
  return MaskBits(mask) == (1u << kLanes) - 1u;  // at most 16 lanes
}

QB_LANE_INLINE VF Sqrt(VF v) {
#if QB_LANES == 4
  return reinterpret_cast<VF>(_mm_sqrt_ps(reinterpret_cast<__m128>(v)));
#elif QB_LANES == 8
  return reinterpret_cast<VF>(_mm256_sqrt_ps(reinterpret_cast<__m256>(v)));
#else
  return reinterpret_cast<VF>(_mm512_maskz_sqrt_ps(0xFFFF, reinterpret_cast<__m512>(v)));
#endif
}

// Truncation toward zero by the total rule.
QB_LANE_INLINE VI TruncI(VF v) {
#if QB_LANES == 4
  return reinterpret_cast<VI>(_mm_cvttps_epi32(reinterpret_cast<__m128>(v)));
#elif QB_LANES == 8
  return reinterpret_cast<VI>(_mm256_cvttps_epi32(reinterpret_cast<__m256>(v)));
#else
  return reinterpret_cast<VI>(_mm512_maskz_cvttps_epi32(0xFFFF, reinterpret_cast<__m512>(v)));
#endif
}

QB_LANE_INLINE VF ToF(VI v) {
  return __builtin_convertvector(v, VF);
}

// FloorF per lane: NaN and infinities pass through, -0 stays -0. Targets with
// a rounding instruction use it: rounding toward -inf gives the same value for
// every input but a signalling NaN, and no position the noise or the sampler
// floors is ever one (each is the result of arithmetic, which quiets NaNs).
QB_LANE_INLINE VF Floor(VF v) {
#if defined(QB_LANE_ROUND) && QB_LANES == 4
  return reinterpret_cast<VF>(
      _mm_round_ps(reinterpret_cast<__m128>(v), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
#elif defined(QB_LANE_ROUND) && QB_LANES == 8
  return reinterpret_cast<VF>(
      _mm256_round_ps(reinterpret_cast<__m256>(v), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
#elif defined(QB_LANE_ROUND) && QB_LANES == 16
  return reinterpret_cast<VF>(_mm512_maskz_roundscale_ps(
      0xFFFF, reinterpret_cast<__m512>(v), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
#else
  const VI inRange = (v > -8388608.0f) & (v < 8388608.0f);
  const VF t = ToF(TruncI(v));
  const VF r = Select(t == v, v, Select(v < 0.0f, t - 1.0f, t));
  return Select(inRange, r, v);
#endif
}

// TruncI(Floor(v)) per lane. Where the conversion itself can round toward
// -inf, one instruction does both and the integer no longer waits for the
// floor: in range it is the floor's integer, and NaN and lanes out of range
// give INT32_MIN in both forms.
QB_LANE_INLINE VI FloorI(VF v) {
#if QB_LANES == 16
  return reinterpret_cast<VI>(_mm512_maskz_cvt_roundps_epi32(
      0xFFFF, reinterpret_cast<__m512>(v), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
#else
  return TruncI(Floor(v));
#endif
}

// The scalar kernel's max(a, b) = (a < b) ? b : a and min(a, b) = (b < a) ? b : a.
QB_LANE_INLINE VF Max(VF a, VF b) {
  return Select(a < b, b, a);
}
QB_LANE_INLINE VF Min(VF a, VF b) {
  return Select(b < a, b, a);
}

// PowF over lanes for one exponent e: the fast path of the scalar routine
// (pow_detail) in double lanes, operation for operation. Lanes whose base is
// not a positive normal single other than 1, or whose result the fast path
// does not settle, are left to the scalar routine: their bits are returned.
// `e` must satisfy PowExponentSuitsLanes.
//
// Double lanes are wider than a register of the narrower targets; they live
// inside this always-inlined body only, so none crosses a call and the warning
// about the calling convention for them does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using VD = double __attribute__((vector_size(8 * QB_LANES)));
using VL = std::int64_t __attribute__((vector_size(8 * QB_LANES)));

inline bool PowExponentSuitsLanes(float e) {
  return e != 0.0f && e >= -pow_detail::kMaxFastExponent && e <= pow_detail::kMaxFastExponent;
}

QB_LANE_INLINE std::uint32_t PowL(VF base, float exponent, VF* out) {
  using namespace pow_detail;
  VD one, zero, shifter;
  for (int i = 0; i < kLanes; ++i) {
    one[i] = 1.0;
    zero[i] = 0.0;
    shifter[i] = kRoundShifter;
  }
  const VU bits = (VU)base;
  const VI fast = (bits >= 0x00800000u) & (bits < 0x7F800000u) & (bits != 0x3F800000u);
  const VI k = (VI)(bits >> 23) - 127;
  VD m = __builtin_convertvector((VI)(bits & 0x7FFFFFu), VD) * 0x1p-23 + 1.0;
  const VL halve = m > kSqrtTwo;
  m = halve ? m * 0.5 : m;
  const VD kd = __builtin_convertvector(k, VD) + (halve ? one : zero);
  const double e = exponent;
  const VD s = (m - 1.0) / (m + 1.0);
  const VD s2 = s * s;
  // The series tails as the scalar Horner forms them: innermost first.
  constexpr int kLogTerms = static_cast<int>(sizeof kLog2Tail / sizeof kLog2Tail[0]);
  VD tail = zero + kLog2Tail[kLogTerms - 1];
  for (int i = kLogTerms - 2; i >= 0; --i) tail = kLog2Tail[i] + s2 * tail;
  const VD lm = s * (kTwoOverLn2 + s2 * tail);
  const VD ek = e * kd;  // exact
  const VD elm = e * lm;
  const VD n = ((ek + elm) + kRoundShifter) - kRoundShifter;
  const VL inRange = (n >= -kMaxFastScale) & (n <= kMaxFastScale);
  const VD f = (ek - n) + elm;
  // 2^n from n's integer bits, for |n| <= 200 (other lanes are not used).
  const VL ni = (VL)(n + kRoundShifter) - (VL)shifter;
  const VD scale = (VD)((ni + 1023) << 52);
  constexpr int kExpTerms = static_cast<int>(sizeof kExp2 / sizeof kExp2[0]);
  VD p = zero + kExp2[kExpTerms - 1];
  for (int i = kExpTerms - 2; i >= 0; --i) p = kExp2[i] + f * p;
  const VD v = p * scale;
  const VD err = v * kFastRelError;
  const VF a = __builtin_convertvector(v - err, VF);
  const VF b = __builtin_convertvector(v + err, VF);
  *out = a;
  const VI settled = (a == b) & __builtin_convertvector(inRange, VI);
  return MaskBits(fast & settled);
}
#pragma GCC diagnostic pop
