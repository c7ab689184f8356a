/*
 * Selects a constant function table by SIMD target and returns its address.
 */
#include "render/lane_rows.h"

namespace qb {

// Without extern, a namespace-scope const would have internal linkage.
extern const LaneRowFunctions kLaneRowsSse2;
extern const LaneRowFunctions kLaneRowsSse4;
extern const LaneRowFunctions kLaneRowsAvx2;
extern const LaneRowFunctions kLaneRowsAvx512;

const LaneRowFunctions* LaneRowsOf(SimdTarget target) {
  switch (target) {
    case SimdTarget::Sse2:
      return &kLaneRowsSse2;
    case SimdTarget::Sse4:
      return &kLaneRowsSse4;
    case SimdTarget::Avx2:
      return &kLaneRowsAvx2;
    case SimdTarget::Avx512:
      return &kLaneRowsAvx512;
    // Listed rather than left to a default, so compilers can warn about an unhandled target.
    case SimdTarget::Scalar:
      break;
  }
  return nullptr;
}

}  // namespace qb
