// Single-precision sine, cosine and power of our own: identical bits on every
// platform and compiler (the platform math libraries disagree in the last bit).
#pragma once

namespace qb {

float SinF(float x);
float CosF(float x);
// Power for the kernel's mask: base in [0, 1], exponent in [0.1, 4].
float PowF(float base, float exponent);

}  // namespace qb
