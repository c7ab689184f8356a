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

}  // namespace qb
