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

// Colour bands over an alpha ramp, opaque on the left half: every conversion
// path is taken.
std::vector<std::uint32_t> Frame(unsigned w, unsigned h) {
  std::vector<std::uint32_t> f(static_cast<std::size_t>(w) * h);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      const std::uint8_t px[4] = {static_cast<std::uint8_t>(x * 4),
                                  static_cast<std::uint8_t>(y * 5),
                                  static_cast<std::uint8_t>((x ^ y) * 9),
                                  static_cast<std::uint8_t>(x < w / 2 ? 255 : (x * 7 + y) & 255)};
      std::memcpy(&f[static_cast<std::size_t>(y) * w + x], px, 4);
    }
  }
  return f;
}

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
  std::vector<int> threadCounts;
  for (const char* p = std::getenv("QB_BENCH_THREADS"); p != nullptr && *p != '\0';) {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p) break;
    if (n > 0 && n <= 64) threadCounts.push_back(static_cast<int>(n));
    p = *end == ',' ? end + 1 : end;
  }
  if (threadCounts.empty()) threadCounts = {1, 15};
  const unsigned sizes[][2] = {{1920, 1080}, {480, 270}};
  std::printf("| size | look | threads | old ms | new ms | old/new |\n|---|---|---|---|---|---|\n");
  for (const auto& size : sizes) {
    for (const bool maskOnly : {false, true}) {
      const char* look = maskOnly ? "mask only" : "default";
      const std::vector<std::uint32_t> in = Frame(size[0], size[1]);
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
