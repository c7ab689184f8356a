// The thread counts a benchmark compares: QB_BENCH_THREADS=1,2,8, else the
// given ones.
#pragma once

#include <cstdlib>
#include <vector>

namespace qb::bench {

inline std::vector<int> BenchThreadCounts(std::vector<int> unset) {
  std::vector<int> counts;
  for (const char* p = std::getenv("QB_BENCH_THREADS"); p != nullptr && *p != '\0';) {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p) break;
    if (n > 0 && n <= 64) counts.push_back(static_cast<int>(n));
    p = *end == ',' ? end + 1 : end;
  }
  return counts.empty() ? unset : counts;
}

}  // namespace qb::bench
