/*
 * Reads the processor's feature flags and turns them, with an optional request string, into the
 * instruction set the render path uses. The availability test and the best choice rest on the same
 * CPUID reading, which is taken afresh on each call and cached nowhere. A request is matched by
 * name against a table indexed by target value, then lowered until the processor can run it.
 */
#include "render/simd_target.h"

#include <cpuid.h>

#include <cstdlib>
#include <cstring>

namespace qb {

namespace {

// Indexed by the numeric SimdTarget value, so the order must follow the enum.
constexpr const char* kNames[kSimdTargetCount] = {"scalar", "sse2", "sse4", "avx2", "avx512"};

// Which register state the operating system saves on a context switch.
std::uint64_t EnabledStateBits() {
  std::uint32_t lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

struct CpuFeatures {
  bool sse41 = false;
  bool avx2 = false;
  bool avx512 = false;  // F, BW, DQ and VL
};

CpuFeatures ReadCpuFeatures() {
  CpuFeatures f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  f.sse41 = (c & bit_SSE4_1) != 0;
  const bool osxsave = (c & bit_OSXSAVE) != 0;
  const bool avx = (c & bit_AVX) != 0;
  // XGETBV faults unless the system has set OSXSAVE, so this check must stay ahead of
  // EnabledStateBits.
  if (!osxsave || !avx) return f;
  const std::uint64_t state = EnabledStateBits();
  // Bits 1 and 2 are the SSE and AVX state; 0xE6 adds bits 5 to 7, the AVX-512 masks and upper
  // registers.
  const bool ymm = (state & 0x6) == 0x6;
  const bool zmm = (state & 0xE6) == 0xE6;
  unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
  if (__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) == 0) return f;
  f.avx2 = ymm && (b7 & bit_AVX2) != 0;
  const unsigned avx512 = bit_AVX512F | bit_AVX512BW | bit_AVX512DQ | bit_AVX512VL;
  f.avx512 = f.avx2 && zmm && (b7 & avx512) == avx512;
  return f;
}

}  // namespace

const char* SimdTargetName(SimdTarget target) {
  const auto i = static_cast<std::int32_t>(target);
  return i >= 0 && i < kSimdTargetCount ? kNames[i] : "unknown";
}

bool SimdTargetAvailable(SimdTarget target) {
  const CpuFeatures f = ReadCpuFeatures();
  switch (target) {
    case SimdTarget::Scalar:
    case SimdTarget::Sse2:
      return true;
    case SimdTarget::Sse4:
      return f.sse41;
    case SimdTarget::Avx2:
      return f.avx2;
    case SimdTarget::Avx512:
      return f.avx512;
  }
  return false;
}

SimdTarget BestSimdTarget() {
  const CpuFeatures f = ReadCpuFeatures();
  if (f.avx512) return SimdTarget::Avx512;
  if (f.avx2) return SimdTarget::Avx2;
  if (f.sse41) return SimdTarget::Sse4;
  return SimdTarget::Sse2;
}

SimdTarget ChooseSimdTarget(const char* request) {
  const SimdTarget best = BestSimdTarget();
  if (request == nullptr) return best;
  for (std::int32_t i = 0; i < kSimdTargetCount; ++i) {
    if (std::strcmp(request, kNames[i]) == 0) {
      // A vector target steps down one value at a time and stops at Sse2 at the latest, which is
      // available unconditionally. "avx512" on a processor with only AVX2 goes from 4 to 3.
      auto t = static_cast<SimdTarget>(i);
      while (!SimdTargetAvailable(t)) t = static_cast<SimdTarget>(static_cast<std::int32_t>(t) - 1);
      return t;
    }
  }
  return best;
}

bool SimdRequestRecognised(const char* request) {
  if (request == nullptr || request[0] == '\0' || std::strcmp(request, "auto") == 0) return true;
  for (const char* name : kNames) {
    if (std::strcmp(request, name) == 0) return true;
  }
  return false;
}

SimdTarget SimdTargetFromEnvironment() {
  return ChooseSimdTarget(std::getenv(kSimdEnvironmentVariable));
}
}  // namespace qb
