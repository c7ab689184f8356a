// Accuracy of our sine, cosine and power against the C library's 80-bit long
// double functions (native builds only: the reference must itself be good to
// far below a single's rounding). The errors are in units in the last place of
// the single result; correctly rounded results are within 0.5.
//
// The full sweeps (every finite single for sine and cosine, about a billion
// powers) take minutes; they run only with QB_FULL_SWEEP=1 in the environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "numeric/portable_math.h"

namespace {

// |y - ref| in units of the last place of a single of ref's magnitude.
long double UlpError(float y, long double ref) {
  if (ref == 0.0L) {
    return y == 0.0f ? 0.0L : 1e30L;
  }
  int e = 0;
  std::frexp(std::fabs(ref), &e);  // |ref| in [2^(e-1), 2^e)
  const long double ulp = std::ldexp(1.0L, std::max(e - 24, -149));
  return std::fabs(static_cast<long double>(y) - ref) / ulp;
}

struct Stats {
  long double maxError = 0.0L;
  float worstArg = 0.0f;
  float worstArg2 = 0.0f;
  std::uint64_t count = 0;
  std::uint64_t notNearest = 0;  // differs from the reference rounded to single
  std::vector<float> samples;    // first arguments that differ, for inspection

  void Add(float y, long double ref, float arg, float arg2 = 0.0f) {
    ++count;
    const long double err = UlpError(y, ref);
    if (err > maxError) {
      maxError = err;
      worstArg = arg;
      worstArg2 = arg2;
    }
    if (y != static_cast<float>(ref)) {
      ++notNearest;
      if (samples.size() < 40) {
        samples.push_back(arg);
        samples.push_back(arg2);
      }
    }
  }
  void Merge(const Stats& o) {
    if (o.maxError > maxError) {
      maxError = o.maxError;
      worstArg = o.worstArg;
      worstArg2 = o.worstArg2;
    }
    count += o.count;
    notNearest += o.notNearest;
    samples.insert(samples.end(), o.samples.begin(), o.samples.end());
  }
};

// Tolerance of the checks: a correctly rounded result is within 0.5 ulp, and
// the long double reference adds well under 2^-30 ulp.
constexpr long double kMaxUlp = 0.5L + 0x1p-20L;

bool IsFinite(std::uint32_t bits) {
  return (bits & 0x7F800000u) != 0x7F800000u;
}

void CheckSinCos(float x, Stats& sinStats, Stats& cosStats) {
  const long double xl = x;
  sinStats.Add(qb::SinF(x), std::sin(xl), x);
  cosStats.Add(qb::CosF(x), std::cos(xl), x);
}

void Report(const char* name, const Stats& s) {
  std::printf("%s: %llu values, max error %.9Lf ulp at %.9g %.9g, %llu not nearest to reference\n",
              name, static_cast<unsigned long long>(s.count), s.maxError,
              static_cast<double>(s.worstArg), static_cast<double>(s.worstArg2),
              static_cast<unsigned long long>(s.notNearest));
  for (std::size_t i = 0; i < s.samples.size(); i += 2) {
    std::printf("  differs at %a %a\n", static_cast<double>(s.samples[i]),
                static_cast<double>(s.samples[i + 1]));
  }
}

TEST(MathAccuracy, SinCosStridedOverAllSingles) {
  Stats sinStats;
  Stats cosStats;
  // A prime stride over every bit pattern reaches all exponents and both signs.
  for (std::uint64_t b = 0; b < 0x100000000ull; b += 2039u) {
    const std::uint32_t bits = static_cast<std::uint32_t>(b);
    if (IsFinite(bits)) {
      CheckSinCos(std::bit_cast<float>(bits), sinStats, cosStats);
    }
  }
  // Dense over [-4 pi, 4 pi], where the arguments of interest live.
  const std::uint32_t top = std::bit_cast<std::uint32_t>(12.5663710f);
  for (std::uint32_t b = 0; b <= top; b += 401u) {
    CheckSinCos(std::bit_cast<float>(b), sinStats, cosStats);
    CheckSinCos(-std::bit_cast<float>(b), sinStats, cosStats);
  }
  Report("SinF", sinStats);
  Report("CosF", cosStats);
  EXPECT_LE(sinStats.maxError, kMaxUlp) << sinStats.worstArg;
  EXPECT_LE(cosStats.maxError, kMaxUlp) << cosStats.worstArg;
}

// Exponents of the grids: the kernel's range [0.1, 4] and the exact halves.
std::vector<float> GridExponents(int randomCount) {
  std::vector<float> e = {0.1f, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f,
                          2.5f, 3.0f,  3.5f, 4.0f,  0.3f, 1.7f,  3.9f, 0.1f + 3.9f * 0.5f};
  std::uint32_t state = 12345u;
  for (int i = 0; i < randomCount; ++i) {
    state = state * 1664525u + 1013904223u;
    e.push_back(0.1f + 3.9f * static_cast<float>(state >> 8) * 0x1p-24f);
  }
  return e;
}

void SweepPow(std::uint32_t stride, std::uint32_t first, const std::vector<float>& exponents,
              Stats& stats) {
  const std::uint32_t one = std::bit_cast<std::uint32_t>(1.0f);
  for (std::uint32_t b = first; b <= one; b += stride) {
    const float base = std::bit_cast<float>(b);
    const long double bl = base;
    for (const float e : exponents) {
      stats.Add(qb::PowF(base, e), std::pow(bl, static_cast<long double>(e)), base, e);
    }
  }
}

TEST(MathAccuracy, PowGridOverUnitBase) {
  Stats stats;
  SweepPow(4099u, 0u, GridExponents(16), stats);
  Report("PowF", stats);
  EXPECT_LE(stats.maxError, kMaxUlp) << stats.worstArg << " ^ " << stats.worstArg2;
}

bool FullSweepRequested() {
  const char* v = std::getenv("QB_FULL_SWEEP");
  return v != nullptr && v[0] == '1';
}

// Runs fn(part, parts) on every hardware thread and merges the results.
template <typename Fn>
void RunParallel(Fn fn, std::vector<Stats>& results) {
  const unsigned parts = std::max(1u, std::thread::hardware_concurrency());
  results.assign(parts * 2u, Stats{});
  std::vector<std::thread> threads;
  for (unsigned p = 0; p < parts; ++p) {
    threads.emplace_back([&, p] { fn(p, parts, results[2 * p], results[2 * p + 1]); });
  }
  for (std::thread& t : threads) {
    t.join();
  }
}

TEST(MathAccuracy, SinCosEverySingle) {
  if (!FullSweepRequested()) {
    GTEST_SKIP() << "set QB_FULL_SWEEP=1 to sweep every single";
  }
  std::vector<Stats> results;
  RunParallel(
      [](unsigned part, unsigned parts, Stats& s, Stats& c) {
        for (std::uint64_t b = part; b < 0x100000000ull; b += parts) {
          const std::uint32_t bits = static_cast<std::uint32_t>(b);
          if (IsFinite(bits)) {
            CheckSinCos(std::bit_cast<float>(bits), s, c);
          }
        }
      },
      results);
  Stats sinStats;
  Stats cosStats;
  for (std::size_t i = 0; i < results.size(); i += 2) {
    sinStats.Merge(results[i]);
    cosStats.Merge(results[i + 1]);
  }
  Report("SinF", sinStats);
  Report("CosF", cosStats);
  EXPECT_LE(sinStats.maxError, kMaxUlp) << sinStats.worstArg;
  EXPECT_LE(cosStats.maxError, kMaxUlp) << cosStats.worstArg;
}

TEST(MathAccuracy, PowLargeSweep) {
  if (!FullSweepRequested()) {
    GTEST_SKIP() << "set QB_FULL_SWEEP=1 for the large power sweep";
  }
  const std::vector<float> exponents = GridExponents(48);
  std::vector<Stats> results;
  RunParallel([&](unsigned part, unsigned parts, Stats& s,
                  Stats&) { SweepPow(67u * parts, part * 67u, exponents, s); },
              results);
  Stats stats;
  for (const Stats& s : results) {
    stats.Merge(s);
  }
  Report("PowF", stats);
  EXPECT_LE(stats.maxError, kMaxUlp) << stats.worstArg << " ^ " << stats.worstArg2;
}

}  // namespace
