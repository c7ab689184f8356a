// Rendered bytes of every look in every depth against one table of digests.
// The same table must hold for the Linux module and for QuenvaleBlur.aex
// under Wine, and for any number of threads (CTest runs this suite with
// QUENVALE_THREADS 1, 2 and 7, and OMP_NUM_THREADS 3). Change a digest only
// for a deliberate change of the rendered result; a mismatch prints the table
// as measured.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "tests/e2e/e2e_frames.h"

#if defined(_OPENMP)
#endif

namespace qb::e2e {
namespace {

struct Expected {
  const char* look;
  std::uint64_t digest8, digest16, digestFloat;
};

// FNV-1a 64 of the frame's pixel bytes, per look and depth.
constexpr Expected kExpected[] = {
    {"defaults", 0xAE6DC87814B04942ull, 0xB0EC20A45D057CA8ull, 0x262017C4DD7C3D86ull},
    {"inward_simplex_clamp", 0x8EF577AE5B26E8E9ull, 0x21BF6635CC8656F2ull, 0xBCE60E911080A8CEull},
    {"turbulent_wrap_dispersion", 0xD822AA7B44F27B92ull, 0xC572E13F9E5A84BBull,
     0xE750D54C047C87F0ull},
    {"cellular_transparent_fade", 0x30C3464DCD70926Aull, 0xE04A8E5C94B4AD7Aull,
     0x0828349398B7472Cull},
    {"ridged_wind", 0x0458EB99BCB611B0ull, 0x1801DBF6B5018E30ull, 0x1E4D3FB177E347E5ull},
    {"no_scatter_premultiplied", 0x4EDC2D2BFF380017ull, 0xCCF9E880EE7DB07Eull,
     0xA3FC2DBD25886D97ull},
    {"unpremultiplied_part_mix", 0x00AB9EC038B3B150ull, 0x55B4FA3D7CDEC941ull,
     0x12B1EBD53A5B3034ull},
    {"rotated_ellipse_rim", 0x76E861352523F310ull, 0x26B56955EF746F2Dull, 0x87A509E28A80EF3Aull},
    {"inward_offset_center", 0xC391251B72075D00ull, 0x3E48085250BFBC3Cull, 0xD6F92B8F46AF107Dull},
    {"strong_fine_flow", 0x5071607A058510F3ull, 0x9C7561DE2778883Bull, 0x922A2CE7BBD393FCull},
    {"most_steps", 0xEECD9EF111E7F30Bull, 0xB95FEDEA770B790Aull, 0xBCA676A99E0C5399ull},
    {"time_negative", 0xD4E59694969C909Dull, 0x24EAC3996AF1BCCDull, 0x6A3CEE82741E8EB2ull},
    {"time_positive", 0xFCD1DCE2DA11643Eull, 0xC5D4A364335E5C7Aull, 0x31AFC2C80C1E412Bull},
    {"downsampled_half", 0xDB1052173E88239Dull, 0x748F41A96BF4821Dull, 0x93AA1901DC7E1C5Dull},
    {"downsampled_uneven", 0xD519683514228063ull, 0x06FE05EC008F3996ull, 0x13093849C799DC03ull},
};

std::uint64_t ExpectedDigest(const Expected& e, Depth depth) {
  return depth == Depth::k8 ? e.digest8 : depth == Depth::k16 ? e.digest16 : e.digestFloat;
}

using CrossBuildIdentity = ModuleTest;

TEST_F(CrossBuildIdentity, EveryLookInEveryDepthMatchesTheTable) {
  ASSERT_EQ(std::size(kExpected), Looks().size());
  std::ostringstream measured;
  bool all_match = true;
  std::set<std::uint64_t> seen[3];
  for (std::size_t i = 0; i < Looks().size(); ++i) {
    const Look& look = Looks()[i];
    ASSERT_STREQ(kExpected[i].look, look.name);
    std::uint64_t got[3] = {};
    for (std::size_t d = 0; d < 3; ++d) {
      const World out = Render(look, kDepths[d]);
      ASSERT_EQ(out.CountMarker(), 0u) << look.name << " " << DepthName(kDepths[d]);
      got[d] = Fnv1a64(out.PixelBytes());
      EXPECT_EQ(Hex(got[d]), Hex(ExpectedDigest(kExpected[i], kDepths[d])))
          << look.name << " " << DepthName(kDepths[d]);
      all_match = all_match && got[d] == ExpectedDigest(kExpected[i], kDepths[d]);
      // Every look changes some parameter that must show in the frame.
      EXPECT_TRUE(seen[d].insert(got[d]).second)
          << look.name << " " << DepthName(kDepths[d]) << " repeats an earlier look's frame";
    }
    measured << "    {\"" << look.name << "\", " << Hex(got[0]) << ", " << Hex(got[1]) << ", "
             << Hex(got[2]) << "},\n";
  }
  if (!all_match) ADD_FAILURE() << "measured table:\n" << measured.str();
}

// When CTest runs this suite for a given thread count, the count must reach
// the process that loads the module (under Wine too), through QUENVALE_THREADS
// or OMP_NUM_THREADS.
TEST(WorkerCount, RequestedCountReachesTheProcess) {
  const char* wanted = std::getenv("QB_E2E_THREADS");
  if (wanted == nullptr) GTEST_SKIP() << "run without a requested thread count";
  const char* own = std::getenv("QUENVALE_THREADS");
  const char* omp = std::getenv("OMP_NUM_THREADS");
  ASSERT_TRUE(own != nullptr || omp != nullptr);
  EXPECT_STREQ(own != nullptr ? own : omp, wanted);
}

}  // namespace
}  // namespace qb::e2e
