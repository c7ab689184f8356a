#include "render/render_rows.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "render/melt_kernel.h"
#include "render/pixel_convert.h"
#include "tests/render/test_settings.h"
#include "tests/render/test_world.h"
#include "tests/render/thread_setting.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace qb {
namespace {

using test::TestWorld;

template <class Pixel>
class RenderRowsTest : public ::testing::Test {};
using Depths = ::testing::Types<Pixel8, Pixel16, PixelFloat>;
TYPED_TEST_SUITE(RenderRowsTest, Depths);

// What the loop must store at (j, i): the kernel at the pixel centre, formed
// with the reciprocal of the size, on the pixel's own value (transparent
// beyond the input's extent).
template <class Pixel>
Pixel Reference(const TestWorld<Pixel>& input, std::int32_t width, std::int32_t height,
                std::int32_t j, std::int32_t i, const RenderSettings& s) {
  // The multiplication by the reciprocal has to stay: a plain division can round differently in
  // the last bit, and the results are compared as bytes. For j = 0 and width 16 this gives 0.5 *
  // 0.0625 = 0.03125.
  const float u = (static_cast<float>(j) + 0.5f) * (1.0f / static_cast<float>(width));
  const float v = (static_cast<float>(i) + 0.5f) * (1.0f / static_cast<float>(height));
  // The position is scaled by the output's size, but this test uses the input's. With a 9 x 5
  // input and a 16 x 12 output, pixel (9, 0) still has a valid u and v, yet its own value is zero.
  const bool inside = j < input.width() && i < input.height();
  const PixelF own = inside ? ToPixelF(input.At(j, i)) : PixelF{};
  return FromPixelF<Pixel>(MeltPixel<Pixel>(u, v, s, input.View(), own));
}

template <class Pixel>
bool SameBytes(const Pixel& a, const Pixel& b) {
  // Comparing bytes tells -0 from 0 and lets a NaN equal the same NaN, which == on floats would
  // not.
  return std::memcmp(&a, &b, sizeof(Pixel)) == 0;
}

TYPED_TEST(RenderRowsTest, EveryPixelGetsTheKernelResultAndNothingElseIsWritten) {
  using Pixel = TypeParam;
  // The paddings of input and output differ (24 and 40 bytes), so stepping through one world with
  // the row size of the other lands on wrong pixels.
  TestWorld<Pixel> input(16, 12, 24);
  test::FillBusy(input, 31);
  TestWorld<Pixel> output(16, 12, 40);
  output.FillBytes(std::byte{0xC3});
  const RenderSettings s = test::BusySettings(16, 12);
  RenderRows<Pixel>(input.View(), output.MutableView(), s);
  for (std::int32_t i = 0; i < 12; ++i) {
    for (std::int32_t j = 0; j < 16; ++j) {
      ASSERT_TRUE(SameBytes(output.At(j, i), Reference(input, 16, 12, j, i, s))) << j << "," << i;
    }
  }
  // Row padding keeps the marker.
  const auto& bytes = output.Storage();
  // For 4-byte pixels the stride is 16 * 4 + 40 = 104, and bytes 64 to 103 of each row are padding
  // that must still hold 0xC3.
  const std::size_t stride = 16 * sizeof(Pixel) + 40;
  for (std::size_t row = 0; row < 12; ++row) {
    for (std::size_t b = 16 * sizeof(Pixel); b < stride; ++b) {
      ASSERT_EQ(bytes[row * stride + b], std::byte{0xC3});
    }
  }
}

TYPED_TEST(RenderRowsTest, BottomUpWorldsGiveTheSamePixels) {
  using Pixel = TypeParam;
  TestWorld<Pixel> inDown(16, 12), outDown(16, 12);
  // Padding differs as well as direction, so the comparison below has to be on pixels in row
  // order, not on raw storage.
  TestWorld<Pixel> inUp(16, 12, 8, true), outUp(16, 12, 16, true);
  test::FillBusy(inDown, 8);
  test::FillBusy(inUp, 8);
  const RenderSettings s = test::BusySettings(16, 12);
  RenderRows<Pixel>(inDown.View(), outDown.MutableView(), s);
  RenderRows<Pixel>(inUp.View(), outUp.MutableView(), s);
  EXPECT_EQ(outUp.PixelBytes(), outDown.PixelBytes());
}

TYPED_TEST(RenderRowsTest, InputSmallerThanOutputIsNeverReadBeyond) {
  using Pixel = TypeParam;
  TestWorld<Pixel> input(9, 5);
  test::FillBusy(input, 44);
  // Early exit: the input where it exists, transparent zero beyond it.
  {
    RenderSettings s = test::BusySettings(16, 12);
    s.amount = 0.0f;
    TestWorld<Pixel> output(16, 12);
    // The marker exposes a pixel that the early exit forgot to write: zero beyond the input must
    // be stored, not merely left over.
    output.FillBytes(std::byte{0x5A});
    RenderRows<Pixel>(input.View(), output.MutableView(), s);
    for (std::int32_t i = 0; i < 12; ++i) {
      for (std::int32_t j = 0; j < 16; ++j) {
        const Pixel want = j < 9 && i < 5 ? input.At(j, i) : FromPixelF<Pixel>(PixelF{});
        ASSERT_TRUE(SameBytes(output.At(j, i), want)) << j << "," << i;
      }
    }
  }
  // Full kernel: every pixel melted, samples mapped against the input's size.
  for (std::int32_t edge : {Clamp, Transparent}) {
    RenderSettings s = test::BusySettings(16, 12);
    // Clamp repeats the input's border and Transparent fades to nothing, so both treatments of a
    // sample beyond 9 x 5 are checked.
    s.edgeMode = edge;
    TestWorld<Pixel> output(16, 12);
    RenderRows<Pixel>(input.View(), output.MutableView(), s);
    for (std::int32_t i = 0; i < 12; ++i) {
      for (std::int32_t j = 0; j < 16; ++j) {
        ASSERT_TRUE(SameBytes(output.At(j, i), Reference(input, 16, 12, j, i, s))) << j << "," << i;
      }
    }
  }
}

TYPED_TEST(RenderRowsTest, ResultDoesNotDependOnTheThreadCount) {
  using Pixel = TypeParam;
  TestWorld<Pixel> input(12, 41);  // five chunks of 8 rows and a short one
  test::FillBusy(input, 55);
  RenderSettings s = test::BusySettings(12, 41);
  s.octaves = 1;
  std::vector<std::vector<std::byte>> results;
  for (const char* threads : {"1", "2", "7"}) {
    // The setting must be in place before the render starts and stay alive until it returns.
    const test::ThreadSetting setting(threads);
    TestWorld<Pixel> output(12, 41);
    RenderRows<Pixel>(input.View(), output.MutableView(), s);
    results.push_back(output.PixelBytes());
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

// The row loop's units cover every row once, in order: chunks of kRowChunk
// rows, then single rows for the last kRowChunk rows of each thread.
TEST(RowUnitsTest, EveryRowOnceChunksThenSingleRowsAtTheTail) {
  struct Case {
    std::int32_t height, threads, chunks;
    const char* fault;
  };
  const Case cases[] = {
      {1, 1, 0, "a one-row frame is one unit"},
      {8, 1, 0, "a frame no taller than the tail has no chunk"},
      {16, 1, 1, "the chunk ends where the tail's rows begin"},
      {17, 1, 1, "a short last chunk would leave a row to no unit"},
      {41, 7, 0, "more threads than the tail's rows need: single rows only"},
      {41, 2, 3, "three chunks before a tail of 16 rows; the odd row goes with the tail"},
      {1080, 15, 120, "1080p on 15 threads: 960 rows in chunks, the last 120 one at a time"},
      {32767, 64, 4031, "the tallest frame on the most threads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const RowUnits units(c.height, c.threads);
    EXPECT_EQ(units.chunks, c.chunks);
    std::int32_t next = 0;
    for (std::int32_t u = 0; u < units.count; ++u) {
      ASSERT_EQ(units.FirstRow(u), next) << "unit " << u;
      const std::int32_t rows = units.EndRow(u) - units.FirstRow(u);
      EXPECT_EQ(rows, u < units.chunks ? kRowChunk : 1) << "unit " << u;
      next = units.EndRow(u);
    }
    EXPECT_EQ(next, c.height);
    EXPECT_LE(c.height - units.chunks * kRowChunk, c.threads * kRowChunk + kRowChunk - 1);
  }
}

TYPED_TEST(RenderRowsTest, EmptyAndTinyFrames) {
  using Pixel = TypeParam;
  const RenderSettings s = test::BusySettings(4, 4);
  TestWorld<Pixel> input(4, 4);
  test::FillBusy(input, 1);
  // Nothing to write: the data is never touched (null here).
  for (auto size :
       {std::pair{0, 0}, std::pair{5, 0}, std::pair{0, 5}, std::pair{-2, 3}, std::pair{3, -2}}) {
    // Only the output's size can end this call early, since the input is a valid 4 x 4 world.
    // Negative sizes count as empty, and a single write would go through the null pointer.
    const MutableImageView output{nullptr, 64, size.first, size.second};
    RenderRows<Pixel>(input.View(), output, s);
  }
  // A 1 x 1 frame is the kernel at (0.5, 0.5).
  TestWorld<Pixel> one(1, 1);
  RenderSettings s1 = test::BusySettings(1, 1);
  s1.centerX = 0.5f;
  s1.centerY = 0.5f;
  s1.radius = 1.0f;
  s1.amount = 3.0f;
  RenderRows<Pixel>(input.View(), one.MutableView(), s1);
  // The own value is the input's pixel (0, 0), while samples are still mapped against the whole 4
  // x 4 input.
  const Pixel want =
      FromPixelF<Pixel>(MeltPixel<Pixel>(0.5f, 0.5f, s1, input.View(), ToPixelF(input.At(0, 0))));
  EXPECT_TRUE(SameBytes(one.At(0, 0), want));
  // An empty input world is never read: own values and samples are transparent.
  TestWorld<Pixel> none(0, 0);
  TestWorld<Pixel> out(4, 4);
  // No result is compared: this only requires the call to return.
  RenderRows<Pixel>(none.View(), out.MutableView(), test::BusySettings(4, 4));
}

// Row offsets beyond 2^31 bytes: a world of three rows, each 1 GiB apart, in a
// reserved address range of which only the touched pages are ever backed.
class SparseWorld {
 public:
  // 2^30 and its negative both fit 32 bits, but row 2 starts at 2^31, one more than INT32_MAX.
  static constexpr std::int32_t kStride = 1 << 30;
  // The cast comes before the multiplication, which would overflow in 32 bits. The last 4096 bytes
  // hold the pixels of row 2.
  static constexpr std::size_t kBytes = 2 * static_cast<std::size_t>(kStride) + 4096;

  SparseWorld() {
#if defined(_WIN32)
    base_ = static_cast<std::byte*>(VirtualAlloc(nullptr, kBytes, MEM_RESERVE, PAGE_NOACCESS));
    if (base_ != nullptr) {
      for (int row = 0; row < 3; ++row) {
        // Reserved pages can't be accessed until committed, so one page is committed at the start
        // of each row; pixels must stay within it.
        VirtualAlloc(base_ + static_cast<std::size_t>(row) * kStride, 4096, MEM_COMMIT,
                     PAGE_READWRITE);
      }
    }
#else
    void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure as MAP_FAILED, not null. Turning it into null lets ok() and the
    // destructor use a single check.
    base_ = p == MAP_FAILED ? nullptr : static_cast<std::byte*>(p);
#endif
  }
  ~SparseWorld() {
    if (base_ == nullptr) return;
#if defined(_WIN32)
    // MEM_RELEASE frees the whole reservation and requires a size of 0.
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, kBytes);
#endif
  }
  // The object owns its mapping; a copy would release it twice.
  SparseWorld(const SparseWorld&) = delete;
  SparseWorld& operator=(const SparseWorld&) = delete;

  bool ok() const {
    return base_ != nullptr;
  }
  std::byte* Row(int row) {
    return base_ + static_cast<std::size_t>(row) * kStride;
  }

 private:
  std::byte* base_ = nullptr;
};

TYPED_TEST(RenderRowsTest, RowOffsetsBeyondTwoGigabytes) {
  using Pixel = TypeParam;
  SparseWorld inMem, outMem;
  if (!inMem.ok() || !outMem.ok()) GTEST_SKIP() << "no address space for a sparse world";
  TestWorld<Pixel> reference(4, 3);
  test::FillBusy(reference, 66);
  for (bool bottomUp : {false, true}) {
    // Top-down: rows at 0, 1 GiB, 2 GiB. Bottom-up: the first row is the last in memory.
    const std::int32_t rowbytes = bottomUp ? -SparseWorld::kStride : SparseWorld::kStride;
    // With negative rowbytes the view starts at the highest row, so row i lies at 2 GiB - i * 1
    // GiB and the offsets go down to -2 GiB.
    std::byte* inFirst = bottomUp ? inMem.Row(2) : inMem.Row(0);
    std::byte* outFirst = bottomUp ? outMem.Row(2) : outMem.Row(0);
    for (std::int32_t i = 0; i < 3; ++i) {
      std::memcpy(inFirst + static_cast<std::ptrdiff_t>(i) * rowbytes,
                  RowPointer<Pixel>(reference.View(), i), 4 * sizeof(Pixel));
    }
    const ImageView in{inFirst, rowbytes, 4, 3};
    const MutableImageView out{outFirst, rowbytes, 4, 3};
    RenderSettings s = test::BusySettings(4, 3);
    s.edgeMode = Wrap;
    RenderRows<Pixel>(in, out, s);
    TestWorld<Pixel> expected(4, 3);
    // The same pixels in a compact world give the expected result, so the distance between rows is
    // the only difference.
    RenderRows<Pixel>(reference.View(), expected.MutableView(), s);
    for (std::int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(std::memcmp(outFirst + static_cast<std::ptrdiff_t>(i) * rowbytes,
                            RowPointer<Pixel>(expected.View(), i), 4 * sizeof(Pixel)),
                0)
          << "row " << i << (bottomUp ? " bottom-up" : "");
    }
  }
}

}  // namespace
}  // namespace qb
