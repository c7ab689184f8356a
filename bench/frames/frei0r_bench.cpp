// The frei0r plug-in's f0r_update as a host calls it: straight RGBA frames
// with alpha at the default look and with Radius 0 ("mask only": nothing but
// the mask runs), wall time per update (best of the rounds),
// at 1920x1080 and 480x270 and each thread count of QB_BENCH_THREADS (1 and
// 15 unless set). QB_BENCH_BASE=path/to/an/older/quenvale_blur.so loads both
// plug-ins into this process and alternates them frame by frame, printing
// old/new; QB_BENCH_NEW names another plug-in to take the built one's place.
// QB_BENCH_ROUNDS sets the updates per row (20 unless set).
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/frames/bench_threads.h"
#include "tests/frei0r/straight_frame.h"

extern "C" {
#include <frei0r.h>
}

namespace {

struct Plugin {
  void* handle = nullptr;
  f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
  void (*destruct)(f0r_instance_t) = nullptr;
  void (*update)(f0r_instance_t, double, const std::uint32_t*, std::uint32_t*) = nullptr;
  void (*set)(f0r_instance_t, f0r_param_t, int) = nullptr;
  int radius = -1;  // the index of Radius

  explicit Plugin(const char* path) {
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
      std::exit(1);
    }
    reinterpret_cast<int (*)()>(dlsym(handle, "f0r_init"))();
    construct = reinterpret_cast<decltype(construct)>(dlsym(handle, "f0r_construct"));
    destruct = reinterpret_cast<decltype(destruct)>(dlsym(handle, "f0r_destruct"));
    update = reinterpret_cast<decltype(update)>(dlsym(handle, "f0r_update"));
    set = reinterpret_cast<decltype(set)>(dlsym(handle, "f0r_set_param_value"));
    auto* info =
        reinterpret_cast<void (*)(f0r_param_info_t*, int)>(dlsym(handle, "f0r_get_param_info"));
    for (int i = 0; i < 64 && radius < 0; ++i) {
      f0r_param_info_t p{};
      info(&p, i);
      if (p.name != nullptr && std::strcmp(p.name, "Radius") == 0) radius = i;
    }
  }

  f0r_instance_t Construct(unsigned w, unsigned h, bool maskOnly) const {
    f0r_instance_t inst = construct(w, h);
    double zero = 0.0;
    if (maskOnly) set(inst, &zero, radius);
    return inst;
  }
};

double TimeUpdate(const Plugin& p, f0r_instance_t inst, const std::vector<std::uint32_t>& in,
                  std::vector<std::uint32_t>& out, double time) {
  const auto start = std::chrono::steady_clock::now();
  p.update(inst, time, in.data(), out.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const char* newPath = std::getenv("QB_BENCH_NEW");
  const Plugin fresh(newPath != nullptr && *newPath != '\0' ? newPath : QB_FREI0R_PATH);
  const char* basePath = std::getenv("QB_BENCH_BASE");
  const bool compare = basePath != nullptr && *basePath != '\0';
  const Plugin* base = compare ? new Plugin(basePath) : nullptr;
  const char* roundsText = std::getenv("QB_BENCH_ROUNDS");
  const int rounds = roundsText != nullptr ? std::max(1, std::atoi(roundsText)) : 20;
  const std::vector<int> threadCounts = qb::bench::BenchThreadCounts({1, 15});
  const unsigned sizes[][2] = {{1920, 1080}, {480, 270}};
  std::printf("| size | look | threads | old ms | new ms | old/new |\n|---|---|---|---|---|---|\n");
  for (const auto& size : sizes) {
    for (const bool maskOnly : {false, true}) {
      const char* look = maskOnly ? "mask only" : "default";
      const std::vector<std::uint32_t> in = qb::test::StraightFrame(size[0], size[1]);
      std::vector<std::uint32_t> out(in.size());
      f0r_instance_t freshInst = fresh.Construct(size[0], size[1], maskOnly);
      f0r_instance_t baseInst = compare ? base->Construct(size[0], size[1], maskOnly) : nullptr;
      for (const int threads : threadCounts) {
        setenv("QUENVALE_THREADS", std::to_string(threads).c_str(), 1);
        double oldBest = 1e30, newBest = 1e30;
        for (int r = 0; r < rounds; ++r) {
          const double t = 0.04 * r;
          if (compare) oldBest = std::min(oldBest, TimeUpdate(*base, baseInst, in, out, t));
          newBest = std::min(newBest, TimeUpdate(fresh, freshInst, in, out, t));
        }
        if (compare) {
          std::printf("| %ux%u | %s | %d | %.3f | %.3f | %.2fx |\n", size[0], size[1], look,
                      threads, oldBest * 1e3, newBest * 1e3, oldBest / newBest);
        } else {
          std::printf("| %ux%u | %s | %d | - | %.3f | - |\n", size[0], size[1], look, threads,
                      newBest * 1e3);
        }
        std::fflush(stdout);
      }
      fresh.destruct(freshInst);
      if (compare) base->destruct(baseInst);
    }
  }
  return 0;
}
