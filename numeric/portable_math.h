// Single-precision sine, cosine and power of our own: identical bits on every
// platform and compiler (the platform math libraries disagree in the last bit).
// Plain IEEE double arithmetic inside, no library calls, and the results are
// the correctly rounded ones (ties to even where the power is exactly halfway).
#pragma once

namespace qb {

float SinF(float x);
float CosF(float x);
// Both at once, bit-identical to SinF(x) and CosF(x), sharing the reduction.
void SinCosF(float x, float* sine, float* cosine);
// Power for the kernel's mask: base in [0, 1], exponent in [0.1, 4]; other
// arguments follow the usual conventions of pow (pow(b, 0) = 1, pow(1, e) = 1,
// pow(0, e > 0) = 0, NaN for a negative base and a non-integer exponent).
float PowF(float base, float exponent);

// The fast path of PowF for a positive base b = m * 2^k (m in [sqrt(1/2),
// sqrt(2)]) and |e| <= 8, in plain double: log2(m) from its series in
// s = (m - 1) / (m + 1), then 2^f for the fraction f of e * log2(b); the result
// stands where every value within kFastRelError of it rounds to one single.
// Shared with the lane form of the render path, which must give the same bits.
namespace pow_detail {
// (2/ln 2)/3, (2/ln 2)/5, ..., (2/ln 2)/25.
inline constexpr double kLog2Tail[] = {
    0x1.ec709dc3a03fdp-1, 0x1.2776c50ef9bfep-1, 0x1.a61762a7aded9p-2, 0x1.484b13d7c02a9p-2,
    0x1.0c9a84994022dp-2, 0x1.c68f568d31760p-3, 0x1.89f3b1694cffep-3, 0x1.5b9ac9b743f0dp-3,
    0x1.3703c1f4d0ffep-3, 0x1.1964ec6fc9491p-3, 0x1.00ecd7e080215p-3, 0x1.d8be0817f5ffep-4,
};
// (ln 2)^i / i! for i = 0..14: 2^f.
inline constexpr double kExp2[] = {
    0x1.0000000000000p+0,  0x1.62e42fefa39efp-1,  0x1.ebfbdff82c58fp-3,  0x1.c6b08d704a0c0p-5,
    0x1.3b2ab6fba4e77p-7,  0x1.5d87fe78a6731p-10, 0x1.430912f86c787p-13, 0x1.ffcbfc588b0c7p-17,
    0x1.62c0223a5c824p-20, 0x1.b5253d395e7c4p-24, 0x1.e4cf5158b8ecap-28, 0x1.e8cac7351bb25p-32,
    0x1.c3bd650fc2986p-36, 0x1.816193166d0f9p-40, 0x1.314964d5878a9p-44,
};
inline constexpr double kTwoOverLn2 = 0x1.71547652b82fep+1;
inline constexpr double kSqrtTwo = 0x1.6a09e667f3bcdp+0;  // m above it is halved
inline constexpr double kRoundShifter = 0x1.8p52;         // nearest integer, ties to even
// Relative error bound of the plain double evaluations, with a wide margin:
// their actual error stays below 2^-49.
inline constexpr double kFastRelError = 0x1p-46;
inline constexpr float kMaxFastExponent = 8.0f;
inline constexpr double kMaxFastScale = 200.0;  // |n| of the 2^n factor
}  // namespace pow_detail

}  // namespace qb
