// The built plug-in file, loaded as a frei0r host loads it, renders a few
// looks of a synthetic frame with alpha; the bytes must match one table of
// digests on Linux and, for the Windows DLL, under Wine. Change a digest only
// for a deliberate change of the rendered result.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "standin/library.h"
#include "tests/frei0r/straight_frame.h"

extern "C" {
#include <frei0r.h>
}

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The plug-in's entry points, found by name at run time so that the test does not link to it. Call
// Load first, then init, then any number of construct, set, update and destruct rounds, and deinit
// last. The library stays loaded until the process ends.
struct Module {
  void* handle = nullptr;
  int (*init)() = nullptr;
  void (*deinit)() = nullptr;
  f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
  void (*destruct)(f0r_instance_t) = nullptr;
  void (*set)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*update)(f0r_instance_t, double, const std::uint32_t*, std::uint32_t*) = nullptr;

  // F is deduced from the member passed in, so the looked-up address takes that member's exact
  // signature. A failed assertion leaves Bind alone and Load carries on, which is why the caller
  // wraps Load in ASSERT_NO_FATAL_FAILURE.
  template <class F>
  void Bind(F& f, const char* name) {
#if defined(_WIN32)
    f = reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name)));
#else
    f = reinterpret_cast<F>(dlsym(handle, name));
#endif
    ASSERT_NE(f, nullptr) << name;
  }

  void Load(const char* path) {
#if defined(_WIN32)
    handle = reinterpret_cast<void*>(LoadLibraryA(path));
#else
    // RTLD_NOW resolves the functions the module needs at load time, so an unresolved one fails
    // here and not in the middle of a render. RTLD_LOCAL keeps its symbols out of later lookups by
    // other libraries.
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
    ASSERT_NE(handle, nullptr) << path;
    Bind(init, "f0r_init");
    Bind(deinit, "f0r_deinit");
    Bind(construct, "f0r_construct");
    Bind(destruct, "f0r_destruct");
    Bind(set, "f0r_set_param_value");
    Bind(update, "f0r_update");
  }
};

// FNV-1a over the frame's bytes in memory order: xor first, then multiply, with unsigned overflow
// wrapping by design. Swapping the two steps would give a different hash and invalidate the table.
std::uint64_t Fnv1a(const std::vector<std::uint32_t>& frame) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(frame.data());
  for (std::size_t i = 0; i < frame.size() * 4; ++i) {
    h ^= bytes[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

// One row of the table. A null edge or type leaves that popup at its default, and an empty doubles
// list also leaves Center alone, so the first row tests a fresh instance.
struct Look {
  const char* name;
  double time;
  // Parameter index and value; strings for the popups (indices 10 and 11).
  std::vector<std::pair<int, double>> doubles;
  const char* edge;
  const char* type;
  std::uint64_t digest;
};

const Look kLooks[] = {
    {"defaults", 0.0, {}, nullptr, nullptr, 0x7A786E97FED69CA2ull},
    {"inward_cellular_wrap_wind",
     1.5,
     {{1, 0.125},
      {2, 0.375},
      {5, 0.125},
      {6, 1.0},
      {7, 0.25},
      {9, 0.75},
      {16, 0.5},
      {21, 0.5},
      {22, 0.125}},
     "Wrap",
     "Cellular",
     0x965E56F2315370DBull},
};

TEST(Frei0rModule, LooksMatchTheDigestTable) {
  const char* path = std::getenv("QB_FREI0R_MODULE");
  ASSERT_NE(path, nullptr) << "QB_FREI0R_MODULE names the plug-in file";
  Module m;
  ASSERT_NO_FATAL_FAILURE(m.Load(path));
  ASSERT_EQ(m.init(), 1);
  constexpr unsigned kW = 64, kH = 48;
  const std::vector<std::uint32_t> in = qb::test::StraightFrame(kW, kH);
  std::ostringstream measured;
  bool all_match = true;
  for (const Look& look : kLooks) {
    f0r_instance_t inst = m.construct(kW, kH);
    ASSERT_NE(inst, nullptr);
    for (auto [index, value] : look.doubles) m.set(inst, &value, index);
    f0r_param_position_t center{0.25, 0.75};
    if (!look.doubles.empty()) m.set(inst, &center, 0);
    if (look.edge != nullptr) {
      const char* e = look.edge;
      m.set(inst, &e, 10);
    }
    if (look.type != nullptr) {
      const char* t = look.type;
      m.set(inst, &t, 11);
    }
    std::vector<std::uint32_t> out(in.size());
    m.update(inst, look.time, in.data(), out.data());
    m.destruct(inst);
    const std::uint64_t d = Fnv1a(out);
    all_match = all_match && d == look.digest;
    measured << "    " << look.name << ": 0x" << std::hex << std::uppercase << d << "ull\n";
  }
  m.deinit();
  EXPECT_TRUE(all_match) << "measured:\n" << measured.str();
}

#if !defined(_WIN32)
// The plug-in runs inside the host's process, which may unload it at any time
// after a render: a render on several threads leaves none of them behind.
TEST(Frei0rModule, NoThreadOutlivesARenderOrTheModule) {
  const char* path = std::getenv("QB_FREI0R_MODULE");
  ASSERT_NE(path, nullptr) << "QB_FREI0R_MODULE names the plug-in file";
  ASSERT_EQ(setenv("QUENVALE_THREADS", "4", 1), 0);
  const int before = qb::standin::ProcessThreads();
  ASSERT_GT(before, 0);
  Module m;
  ASSERT_NO_FATAL_FAILURE(m.Load(path));
  ASSERT_EQ(m.init(), 1);
  constexpr unsigned kW = 64, kH = 48;  // six chunks of rows
  const std::vector<std::uint32_t> in = qb::test::StraightFrame(kW, kH);
  std::vector<std::uint32_t> out(in.size());
  f0r_instance_t inst = m.construct(kW, kH);
  ASSERT_NE(inst, nullptr);
  for (int i = 0; i < 3; ++i) {
    m.update(inst, 0.5 * i, in.data(), out.data());
    EXPECT_EQ(qb::standin::ProcessThreadsSettledAt(before), before) << "after render " << i;
  }
  m.destruct(inst);
  m.deinit();
  EXPECT_EQ(dlclose(m.handle), 0);
  EXPECT_EQ(qb::standin::ProcessThreadsSettledAt(before), before) << "after unloading";
  unsetenv("QUENVALE_THREADS");
}
#endif

}  // namespace
