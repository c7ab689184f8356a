// The render path's instruction-set targets and the choice among them. The
// scalar kernel is the reference; every vector target renders the same bytes.
#pragma once

#include <cstdint>

namespace qb {

enum class SimdTarget : std::int32_t { Scalar = 0, Sse2 = 1, Sse4 = 2, Avx2 = 3, Avx512 = 4 };
constexpr std::int32_t kSimdTargetCount = 5;

// "scalar", "sse2", "sse4", "avx2", "avx512".
const char* SimdTargetName(SimdTarget target);

// Whether this processor (and its operating system) can run the target.
bool SimdTargetAvailable(SimdTarget target);

// The best target this processor runs.
SimdTarget BestSimdTarget();

// The target for a request: a target name or "auto" (also null, empty or an
// unknown name) gives the best target; a target the processor lacks gives the
// best one it has below it.
SimdTarget ChooseSimdTarget(const char* request);

// Whether a request names a target or "auto" (null and empty count as unset,
// so recognised). The render path takes an unknown name silently as "auto";
// front ends use this to warn about it.
bool SimdRequestRecognised(const char* request);

// The environment variable that forces a target, read when a frame starts.
constexpr const char* kSimdEnvironmentVariable = "QUENVALE_SIMD";

// ChooseSimdTarget of the environment variable.
SimdTarget SimdTargetFromEnvironment();

}  // namespace qb
