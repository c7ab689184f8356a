// Decimal constants that the render path uses in several places, each spelled
// once as the exact single it has always been. Hex spelling makes the value
// unambiguous; the comment gives the decimal it stands for.
#pragma once

namespace qb {

constexpr float kOneTenth = 0x1.99999ap-4f;        // 0.1
constexpr float kOneHundredth = 0x1.47ae14p-7f;    // 0.01
constexpr float kOneThousandth = 0x1.0624dep-10f;  // 0.001
constexpr float kOneMillionth = 0x1.0c6f7ap-20f;   // 1e-6

static_assert(kOneTenth == 0.1f && kOneHundredth == 0.01f && kOneThousandth == 0.001f &&
              kOneMillionth == 1e-6f);

}  // namespace qb
