// Sine, cosine and power in plain IEEE double arithmetic, rounded once to single.
//
// The intermediate results are carried as unevaluated sums of two doubles
// (hi + lo, about 106 bits) wherever a term is large enough for its rounding to
// matter; small polynomial tails are evaluated in plain double. The total
// relative error before the final rounding is around 2^-58, so the single
// result is the correctly rounded one except when the exact value lies within
// that distance of a halfway point between two singles.
//
// Everything is ordinary +, -, *, / on doubles and integer operations, evaluated
// in a fixed order: no platform library call, no fused multiply-add (the build
// disables contraction, and the error-free products below rely on that).
#include "numeric/portable_math.h"

#include <bit>
#include <cstdint>

namespace qb {
namespace {

struct DD {
  double hi;
  double lo;
};

// s + e == a + b exactly, provided |a| >= |b| or a == 0.
inline DD FastTwoSum(double a, double b) {
  const double s = a + b;
  const double e = b - (s - a);
  return {s, e};
}

// s + e == a + b exactly, for any a and b.
inline DD TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

// Veltkamp split into two halves of 26 significant bits each.
inline DD Split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double h = c - (c - a);
  return {h, a - h};
}

// p + e == a * b exactly (Dekker's product; no fused multiply-add available).
inline DD TwoProd(double a, double b) {
  const double p = a * b;
  const DD as = Split(a);
  const DD bs = Split(b);
  const double e = (((as.hi * bs.hi - p) + as.hi * bs.lo) + as.lo * bs.hi) + as.lo * bs.lo;
  return {p, e};
}

// 2^n as a double, for n in [-1022, 1023].
inline double PowerOfTwo(int n) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
}

// c[0] + x*(c[1] + x*(c[2] + ...)), innermost first.
template <int N>
inline double Horner(double x, const double (&c)[N]) {
  double r = c[N - 1];
  for (int i = N - 2; i >= 0; --i) {
    r = c[i] + x * r;
  }
  return r;
}

// Nearest integer to v (ties to even), for |v| < 2^51, in the default rounding mode.
inline double RoundToIntegral(double v) {
  constexpr double kShifter = pow_detail::kRoundShifter;
  return (v + kShifter) - kShifter;
}

constexpr float kQuietNaN = std::bit_cast<float>(0x7FC00000u);
constexpr float kInfinity = std::bit_cast<float>(0x7F800000u);

inline float AbsF(float v) {
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu);
}

// Rounds hi + lo (|lo| at most half an ulp of hi) to the nearest single.
// Converting hi alone can only go wrong when hi sits exactly on, or within the
// error of the approximation from, a point halfway between two singles; those
// cases are settled by the sign of the distance to that point. With
// `exactTies`, a distance below 2^-55 relative is taken for an exact tie (the
// power function has exact halfway results) and rounded to even.
float RoundToSingle(double hi, double lo, bool exactTies) {
  const float f = static_cast<float>(hi);
  const std::uint32_t fb = std::bit_cast<std::uint32_t>(f);
  if ((fb & 0x7F800000u) == 0x7F800000u) {
    return f;  // overflowed to infinity (or a NaN passed through)
  }
  const double fd = f;
  const double diff = hi - fd;  // exact: hi and fd are within half an ulp of f
  if (diff == 0.0) {
    return f;  // |lo| is far below half an ulp of the single
  }
  // The neighbour of f on the side of hi.
  const bool up = diff > 0.0;
  std::uint32_t gb;
  if ((fb & 0x7FFFFFFFu) == 0u) {
    gb = (up ? 0u : 0x80000000u) | 1u;
  } else {
    gb = (up == (f > 0.0f)) ? fb + 1u : fb - 1u;  // away from or toward zero
  }
  const float g = std::bit_cast<float>(gb);
  double mid;
  if ((gb & 0x7F800000u) == 0x7F800000u) {
    // Halfway between the largest single and 2^128.
    mid = fd + (fd - static_cast<double>(std::bit_cast<float>(fb - 1u))) * 0.5;
  } else {
    mid = (fd + static_cast<double>(g)) * 0.5;  // exact
  }
  const double d = (hi - mid) + lo;  // hi - mid is exact
  const double absD = d < 0.0 ? -d : d;
  const double absMid = mid < 0.0 ? -mid : mid;
  if (exactTies && absD <= absMid * 0x1p-55) {
    return (fb & 1u) == 0u ? f : g;
  }
  const double towardG = static_cast<double>(g) - fd;
  return (d > 0.0) == (towardG > 0.0) && d != 0.0 ? g : f;
}

// ---------------------------------------------------------------------------
// Sine and cosine.

// x = q * pi/2 + (hi + lo), with |hi + lo| <= about pi/4 and q in 0..3.
struct Reduced {
  double hi;
  double lo;
  int q;
};

// pi/2 in pieces of 33 significant bits (so k * piece is exact for |k| < 2^20)
// and a last piece rounded to double.
constexpr double kPio2Part1 = 0x1.921fb544p+0;
constexpr double kPio2Part2 = 0x1.0b4611a6p-34;
constexpr double kPio2Part3 = 0x1.3198a2ep-69;
constexpr double kPio2Part4 = 0x1.b839a252049c1p-104;
constexpr double kInvPio2 = 0x1.45f306dc9c883p-1;
constexpr double kPio2Hi = 0x1.921fb54442d18p+0;
constexpr double kPio2Lo = 0x1.1a62633145c07p-54;

// The binary expansion of 2/pi, 32 bits per word, most significant first. Word
// 0 stands for the bits of weight 2^31 down to 2^0 (all zero), word w for the
// bits of weight 2^-(32w-31) down to 2^-32w. That covers every single exponent.
constexpr std::uint32_t kTwoOverPiBits[10] = {
    0x00000000u, 0xA2F9836Eu, 0x4E441529u, 0xFC2757D1u, 0xF534DDC0u,
    0xDB629599u, 0x3C439041u, 0xFE5163ABu, 0xDEBBC561u, 0xB7246E3Au,
};

// |x| < 2^20: Cody-Waite reduction with a three-piece exact product.
Reduced ReduceModerate(double x) {
  const double k = RoundToIntegral(x * kInvPio2);
  const double r1 = x - k * kPio2Part1;  // exact (Sterbenz) for k != 0
  const DD a = TwoSum(r1, -(k * kPio2Part2));
  const DD b = TwoSum(a.hi, -(k * kPio2Part3));
  const double lo = (a.lo + b.lo) - k * kPio2Part4;
  const DD r = FastTwoSum(b.hi, lo);
  const int q = static_cast<int>(static_cast<std::int64_t>(k) & 3);
  return {r.hi, r.lo, q};
}

// |x| >= 2^20, finite: exact reduction with the bits of 2/pi (Payne-Hanek).
// x = m * 2^e with an integer m < 2^24; only the bits of 2/pi from weight
// 2^-(e-1) on matter modulo 4, and 128 of them leave over 100 bits of the
// fraction even after the worst cancellation for a single argument.
Reduced ReduceLarge(std::uint32_t absBits) {
  const int exponent = static_cast<int>(absBits >> 23) - 150;  // >= -3 here
  const std::uint64_t m = (absBits & 0x7FFFFFu) | 0x800000u;
  const int first = exponent - 1 + 31;  // bit position in kTwoOverPiBits, >= 26
  const int word = first >> 5;
  const int shift = first & 31;
  std::uint32_t window[4];
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t w0 = kTwoOverPiBits[word + i];
    const std::uint32_t w1 = kTwoOverPiBits[word + i + 1];
    window[i] = shift == 0 ? w0 : (w0 << shift) | (w1 >> (32 - shift));
  }
  // Low 128 bits of m * window: two bits of quadrant, then the fraction.
  std::uint32_t prod[4];
  std::uint64_t carry = 0;
  for (int i = 3; i >= 0; --i) {
    const std::uint64_t p = m * window[i] + carry;
    prod[i] = static_cast<std::uint32_t>(p);
    carry = p >> 32;
  }
  int q = static_cast<int>(prod[0] >> 30);
  std::uint64_t fracHi =
      (((static_cast<std::uint64_t>(prod[0]) << 32) | prod[1]) << 2) | (prod[2] >> 30);
  std::uint64_t fracLo = ((static_cast<std::uint64_t>(prod[2]) << 32) | prod[3]) << 2;
  bool negative = false;
  if ((fracHi >> 63) != 0u) {
    // Fraction >= 1/2: round the quadrant up and keep 1 - fraction, negated.
    q += 1;
    negative = true;
    fracHi = ~fracHi;
    fracLo = ~fracLo + 1u;
    if (fracLo == 0u) {
      fracHi += 1u;
    }
  }
  q &= 3;
  if (fracHi == 0u && fracLo == 0u) {
    return {0.0, 0.0, q};
  }
  // Normalise the 128-bit magnitude (value = N * 2^-128) and convert to hi + lo.
  int lz = fracHi != 0u ? std::countl_zero(fracHi) : 64 + std::countl_zero(fracLo);
  if (lz >= 64) {
    fracHi = fracLo << (lz - 64);
    fracLo = 0u;
  } else if (lz > 0) {
    fracHi = (fracHi << lz) | (fracLo >> (64 - lz));
    fracLo <<= lz;
  }
  const double top = static_cast<double>(fracHi >> 11);                                 // 53 bits
  const double next = static_cast<double>(((fracHi & 0x7FFu) << 42) | (fracLo >> 22));  // 53 bits
  const DD f = FastTwoSum(top * PowerOfTwo(-53 - lz), next * PowerOfTwo(-106 - lz));
  // Quarter turns to radians.
  DD r = TwoProd(f.hi, kPio2Hi);
  r.lo += f.hi * kPio2Lo + f.lo * kPio2Hi;
  r = FastTwoSum(r.hi, r.lo);
  if (negative) {
    r.hi = -r.hi;
    r.lo = -r.lo;
  }
  return {r.hi, r.lo, q};
}

// Finite x with |x| >= 2^-12.
Reduced Reduce(float x) {
  const std::uint32_t absBits = std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu;
  if (absBits < 0x3F490FDBu) {  // below pi/4 (rounded up to a single)
    return {static_cast<double>(x), 0.0, 0};
  }
  if (absBits < 0x49800000u) {  // below 2^20
    return ReduceModerate(static_cast<double>(x));
  }
  Reduced r = ReduceLarge(absBits);
  if (x < 0.0f) {
    r.hi = -r.hi;
    r.lo = -r.lo;
    r.q = (4 - r.q) & 3;
  }
  return r;
}

// Taylor coefficients 1/5!, -1/7!, ..., -1/19!.
constexpr double kSinTail[] = {
    0x1.1111111111111p-7,  -0x1.a01a01a01a01ap-13, 0x1.71de3a556c734p-19, -0x1.ae64567f544e4p-26,
    0x1.6124613a86d09p-33, -0x1.ae7f3e733b81fp-41, 0x1.952c77030ad4ap-49, -0x1.2f49b46814157p-57,
};
// Taylor coefficients -1/6!, 1/8!, ..., 1/20!.
constexpr double kCosTail[] = {
    -0x1.6c16c16c16c17p-10, 0x1.a01a01a01a01ap-16, -0x1.27e4fb7789f5cp-22, 0x1.1eed8eff8d898p-29,
    -0x1.93974a8c07c9dp-37, 0x1.ae7f3e733b81fp-45, -0x1.6827863b97d97p-53, 0x1.e542ba4020225p-62,
};

// Relative error bound of the plain double evaluations below (the fast paths),
// with a wide margin: their actual error stays below 2^-49.
constexpr double kFastRelError = pow_detail::kFastRelError;

// Stores the single nearest to v and returns true if every value within
// kFastRelError of v rounds to that same single; otherwise the careful
// evaluation has to decide.
inline bool RoundIfUnambiguous(double v, float* out) {
  const double e = v * kFastRelError;
  const float a = static_cast<float>(v - e);
  const float b = static_cast<float>(v + e);
  if (a == b) {
    *out = a;
    return true;
  }
  return false;
}

struct SinCosD {
  double sin;
  double cos;
};

// Fast path for 2^-12 <= |x| < 2^20 in plain double. The reduced argument keeps
// a relative error near 2^-53: over this range no single comes closer than
// 2^-27.8 to a multiple of pi/2, and the dropped fourth piece of pi/2 weighs
// less than 2^-83.
inline SinCosD SinCosModerate(double x) {
  constexpr double kS3 = -0x1.5555555555555p-3;
  constexpr double kC4 = 0x1.5555555555555p-5;
  const double k = RoundToIntegral(x * kInvPio2);
  const double r = ((x - k * kPio2Part1) - k * kPio2Part2) - k * kPio2Part3;
  const double z = r * r;
  const double sr = r + (r * z) * (kS3 + z * Horner(z, kSinTail));
  const double cr = 1.0 + z * (-0.5 + z * (kC4 + z * Horner(z, kCosTail)));
  switch (static_cast<std::int64_t>(k) & 3) {
    case 0:
      return {sr, cr};
    case 1:
      return {cr, -sr};
    case 2:
      return {-sr, -cr};
    default:
      return {-cr, sr};
  }
}

// sin(hi + lo) for |hi| <= about pi/4, as hi + lo.
DD SinKernel(double h, double l) {
  constexpr double kS3Hi = -0x1.5555555555555p-3;
  constexpr double kS3Lo = -0x1.5555555555555p-57;
  const DD z = TwoProd(h, h);
  DD c = TwoProd(h, z.hi);  // h^3
  c.lo += h * z.lo;
  DD t = TwoProd(c.hi, kS3Hi);  // -h^3/6
  t.lo += c.hi * kS3Lo + c.lo * kS3Hi;
  const double zh = z.hi;
  const double poly = Horner(zh, kSinTail);
  const double tail = ((h * zh) * zh) * poly;
  const DD s = FastTwoSum(h, t.hi);
  // sin(h + l) = sin(h) + l cos(h) to far below the rounding of interest.
  const double lo = ((s.lo + t.lo) + tail) + (l - (l * zh) * 0.5);
  return FastTwoSum(s.hi, lo);
}

// cos(hi + lo) for |hi| <= about pi/4, as hi + lo.
DD CosKernel(double h, double l) {
  constexpr double kC4Hi = 0x1.5555555555555p-5;
  constexpr double kC4Lo = 0x1.5555555555555p-59;
  const DD z = TwoProd(h, h);
  DD w = TwoProd(z.hi, z.hi);  // h^4
  w.lo += 2.0 * z.hi * z.lo;
  DD u = TwoProd(w.hi, kC4Hi);  // h^4/24
  u.lo += w.hi * kC4Lo + w.lo * kC4Hi;
  const double zh = z.hi;
  const double poly = Horner(zh, kCosTail);
  const double tail = (w.hi * zh) * poly;
  DD a = FastTwoSum(1.0, -0.5 * zh);
  a.lo -= 0.5 * z.lo;
  const DD b = TwoSum(a.hi, u.hi);
  // cos(h + l) = cos(h) - l sin(h) to far below the rounding of interest.
  const double lo = (((a.lo + b.lo) + u.lo) + tail) - l * h;
  return FastTwoSum(b.hi, lo);
}

// Quadrant 0..3 of the angle; sine for `cosine` false.
float SinCosFromReduced(const Reduced& r, bool cosine) {
  const int q = (r.q + (cosine ? 1 : 0)) & 3;
  const DD v = (q & 1) == 0 ? SinKernel(r.hi, r.lo) : CosKernel(r.hi, r.lo);
  if ((q & 2) != 0) {
    return RoundToSingle(-v.hi, -v.lo, false);
  }
  return RoundToSingle(v.hi, v.lo, false);
}

// ---------------------------------------------------------------------------
// Power.

// |e| is an integer (every single of magnitude 2^23 or more is).
inline bool IsInteger(float e) {
  const float a = AbsF(e);
  if (a >= 8388608.0f) {
    return true;
  }
  return static_cast<float>(static_cast<std::int32_t>(a)) == a;
}

inline bool IsOddInteger(float e) {
  const float a = AbsF(e);
  if (a >= 16777216.0f || !IsInteger(a)) {
    return false;  // from 2^24 on every single is even
  }
  return (static_cast<std::int32_t>(a) & 1) != 0;
}

// log2(b) for a finite positive single, as k + (hi + lo) with k the integer part
// of the binary exponent and |hi + lo| <= 1/2.
struct Log2Result {
  int k;
  DD frac;
};

// b = m * 2^k with m in [sqrt(1/2), sqrt(2)], for a finite positive single.
struct Normalised {
  double m;
  int k;
};

inline Normalised Normalise(std::uint32_t bits) {
  int biased = static_cast<int>(bits >> 23);
  std::uint32_t mant = bits & 0x7FFFFFu;
  if (biased == 0) {  // subnormal
    const int lz = std::countl_zero(mant) - 8;
    mant = (mant << lz) & 0x7FFFFFu;
    biased = 1 - lz;
  }
  int k = biased - 127;
  double m = 1.0 + static_cast<double>(mant) * 0x1p-23;
  if (m > pow_detail::kSqrtTwo) {
    m *= 0.5;
    k += 1;
  }
  return {m, k};
}

Log2Result Log2Positive(std::uint32_t bits) {
  const Normalised nm = Normalise(bits);
  const double m = nm.m;
  const int k = nm.k;
  // log2(m) = (2/ln 2) * atanh(s) with s = (m - 1)/(m + 1), |s| <= 0.1716.
  const double num = m - 1.0;  // exact
  const double den = m + 1.0;  // exact: at most 26 significant bits
  const double sh = num / den;
  const DD back = TwoProd(sh, den);
  const double sl = ((num - back.hi) - back.lo) / den;
  constexpr double kKHi = 0x1.71547652b82fep+1;  // 2 / ln 2
  constexpr double kKLo = 0x1.777d0ffda0d24p-55;
  const double s2 = sh * sh;
  // 1/3, 1/5, ..., 1/25: atanh(s)/s - 1 = s^2/3 + s^4/5 + ...
  constexpr double kAtanhTail[] = {
      0x1.5555555555555p-2, 0x1.999999999999ap-3, 0x1.2492492492492p-3, 0x1.c71c71c71c71cp-4,
      0x1.745d1745d1746p-4, 0x1.3b13b13b13b14p-4, 0x1.1111111111111p-4, 0x1.e1e1e1e1e1e1ep-5,
      0x1.af286bca1af28p-5, 0x1.8618618618618p-5, 0x1.642c8590b2164p-5, 0x1.47ae147ae147bp-5,
  };
  const double poly = s2 * Horner(s2, kAtanhTail);
  DD lead = TwoProd(sh, kKHi);
  lead.lo += sh * kKLo + sl * kKHi;
  const double tail = lead.hi * poly;
  return {k, FastTwoSum(lead.hi, lead.lo + tail)};
}

// 2^(hi + lo) as hi + lo, for |hi| <= 1/2 + a little.
DD Exp2Kernel(double fh, double fl) {
  constexpr double kLn2Hi = 0x1.62e42fefa39efp-1;
  constexpr double kLn2Lo = 0x1.abc9e3b39803fp-56;
  DD x = TwoProd(fh, kLn2Hi);
  x.lo += fh * kLn2Lo + fl * kLn2Hi;
  x = FastTwoSum(x.hi, x.lo);
  const double xh = x.hi;
  DD q = TwoProd(xh, xh);
  q.lo += 2.0 * xh * x.lo;
  // 1/3!, 1/4!, ..., 1/15!.
  constexpr double kExpTail[] = {
      0x1.5555555555555p-3,  0x1.5555555555555p-5,  0x1.1111111111111p-7,  0x1.6c16c16c16c17p-10,
      0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-16, 0x1.71de3a556c734p-19, 0x1.27e4fb7789f5cp-22,
      0x1.ae64567f544e4p-26, 0x1.1eed8eff8d898p-29, 0x1.6124613a86d09p-33, 0x1.93974a8c07c9dp-37,
      0x1.ae7f3e733b81fp-41,
  };
  const double poly = Horner(xh, kExpTail);
  const double tail = (xh * q.hi) * poly;  // x^3/6 + ...
  const DD a = FastTwoSum(1.0, xh);
  const DD b = TwoSum(a.hi, 0.5 * q.hi);
  const double lo = (((a.lo + b.lo) + x.lo) + 0.5 * q.lo) + tail;
  return FastTwoSum(b.hi, lo);
}

// Fast path of b^e for |e| <= 8 in plain double: log2 of the mantissa to an
// absolute error near 2^-52, times e, then 2^f for |f| <= 1/2; e * k and the
// split into integer and fraction are exact. False when the result is not
// settled (close to a halfway point, or far outside the single range).
bool PowFast(std::uint32_t baseBits, double e, float* out) {
  using namespace pow_detail;
  constexpr double kK = kTwoOverLn2;
  const Normalised nm = Normalise(baseBits);
  const double s = (nm.m - 1.0) / (nm.m + 1.0);
  const double s2 = s * s;
  const double lm = s * (kK + s2 * Horner(s2, kLog2Tail));  // log2(m)
  const double ek = e * static_cast<double>(nm.k);          // exact
  const double elm = e * lm;
  const double n = RoundToIntegral(ek + elm);
  if (!(n >= -kMaxFastScale && n <= kMaxFastScale)) {
    return false;
  }
  const double f = (ek - n) + elm;  // ek - n is exact
  return RoundIfUnambiguous(Horner(f, kExp2) * PowerOfTwo(static_cast<int>(n)), out);
}

// |b|^e for a finite positive base, rounded to single.
float PowPositive(std::uint32_t baseBits, float exponent) {
  if (AbsF(exponent) <= pow_detail::kMaxFastExponent) {
    float fast;
    if (PowFast(baseBits, static_cast<double>(exponent), &fast)) {
      return fast;
    }
  }
  const Log2Result lg = Log2Positive(baseBits);
  const double e = exponent;
  const double ek = e * static_cast<double>(lg.k);  // exact: 24 bits times 8 bits
  DD p = TwoProd(e, lg.frac.hi);
  p.lo += e * lg.frac.lo;
  DD t = TwoSum(ek, p.hi);
  t = FastTwoSum(t.hi, t.lo + p.lo);
  if (t.hi > 130.0) {
    return kInfinity;
  }
  if (t.hi < -160.0) {
    return 0.0f;
  }
  const double n = RoundToIntegral(t.hi);
  const DD f = FastTwoSum(t.hi - n, t.lo);  // t.hi - n is exact
  const DD r = Exp2Kernel(f.hi, f.lo);
  const double scale = PowerOfTwo(static_cast<int>(n));
  return RoundToSingle(r.hi * scale, r.lo * scale, true);
}

}  // namespace

float SinF(float x) {
  const std::uint32_t absBits = std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu;
  if (absBits >= 0x7F800000u) {
    return kQuietNaN;
  }
  if (absBits < 0x39800000u) {  // |x| < 2^-12: sin x rounds to x
    return x;
  }
  float out;
  if (absBits < 0x49800000u && RoundIfUnambiguous(SinCosModerate(x).sin, &out)) {
    return out;
  }
  return SinCosFromReduced(Reduce(x), false);
}

float CosF(float x) {
  const std::uint32_t absBits = std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu;
  if (absBits >= 0x7F800000u) {
    return kQuietNaN;
  }
  if (absBits < 0x39800000u) {  // |x| < 2^-12: cos x rounds to 1
    return 1.0f;
  }
  float out;
  if (absBits < 0x49800000u && RoundIfUnambiguous(SinCosModerate(x).cos, &out)) {
    return out;
  }
  return SinCosFromReduced(Reduce(x), true);
}

void SinCosF(float x, float* sine, float* cosine) {
  const std::uint32_t absBits = std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu;
  if (absBits >= 0x7F800000u) {
    *sine = kQuietNaN;
    *cosine = kQuietNaN;
    return;
  }
  if (absBits < 0x39800000u) {
    *sine = x;
    *cosine = 1.0f;
    return;
  }
  if (absBits < 0x49800000u) {
    const SinCosD v = SinCosModerate(x);
    const bool sinDone = RoundIfUnambiguous(v.sin, sine);
    const bool cosDone = RoundIfUnambiguous(v.cos, cosine);
    if (sinDone && cosDone) {
      return;
    }
  }
  const Reduced r = Reduce(x);
  *sine = SinCosFromReduced(r, false);
  *cosine = SinCosFromReduced(r, true);
}

float PowF(float base, float exponent) {
  // The special cases follow the usual conventions of the C library's pow.
  if (exponent == 0.0f || base == 1.0f) {
    return 1.0f;  // even for a NaN in the other argument
  }
  if (base != base || exponent != exponent) {
    return kQuietNaN;
  }
  const std::uint32_t baseBits = std::bit_cast<std::uint32_t>(base);
  const std::uint32_t absBase = baseBits & 0x7FFFFFFFu;
  const bool baseNegative = (baseBits >> 31) != 0u;
  const float absExponent = AbsF(exponent);
  if (absExponent == kInfinity) {
    const float a = AbsF(base);
    if (a == 1.0f) {
      return 1.0f;
    }
    return (a > 1.0f) == (exponent > 0.0f) ? kInfinity : 0.0f;
  }
  const bool odd = IsOddInteger(exponent);
  if (absBase == 0u || absBase == 0x7F800000u) {
    // 0^e and inf^e: zero or infinity, negative only for a negative base and
    // an odd integer exponent.
    const bool toInfinity = (absBase == 0u) == (exponent < 0.0f);
    const float magnitude = toInfinity ? kInfinity : 0.0f;
    return (baseNegative && odd) ? -magnitude : magnitude;
  }
  if (baseNegative && !IsInteger(exponent)) {
    return kQuietNaN;
  }
  const float magnitude = PowPositive(absBase, exponent);
  return (baseNegative && odd) ? -magnitude : magnitude;
}

}  // namespace qb
