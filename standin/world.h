// Pixel buffers owned by the stand-in host, laid out the way the host hands
// them to an effect and instrumented to catch what a faulty effect does:
// guard bytes before the first row, after the last row and in each row's
// padding (a write outside the world or a wrong stride changes them), and an
// output marker (a pixel the effect never writes keeps it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/host_api.h"

namespace qb::standin {

enum class Depth { k8, k16, kFloat };

PF_PixelFormat PixelFormatOf(Depth depth);
std::size_t PixelSize(Depth depth);    // 4, 8 or 16 bytes
std::size_t ChannelSize(Depth depth);  // 1, 2 or 4 bytes
const char* DepthName(Depth depth);    // "8-bit", "16-bit", "float"

struct WorldLayout {
  A_long width = 0;
  A_long height = 0;
  Depth depth = Depth::k8;
  // Bytes between the end of one row's pixels and the start of the next;
  // a multiple of the channel size so that every pixel stays aligned.
  std::size_t row_padding = 0;
  // Rows descend in memory: `data` points at the row highest in memory and
  // rowbytes is negative, as in a bottom-up buffer.
  bool bottom_up = false;
  // Guard bytes before the lowest and after the highest row in memory.
  std::size_t guard_bytes = 64;
};

struct GuardReport {
  std::size_t changed = 0;           // guard bytes that no longer hold the pattern
  std::vector<std::string> details;  // where the first few are
  bool ok() const { return changed == 0; }
  std::string Describe() const;
};

class World {
 public:
  explicit World(const WorldLayout& layout);
  World(A_long width, A_long height, Depth depth) : World(WorldLayout{width, height, depth}) {}
  World(const World& other);
  World& operator=(const World& other);
  World(World&&) noexcept = default;
  World& operator=(World&&) noexcept = default;

  // The host's description of this buffer; stays valid while the World lives.
  PF_EffectWorld* pf() { return &pf_; }
  const PF_EffectWorld* pf() const { return &pf_; }

  const WorldLayout& layout() const { return layout_; }
  A_long width() const { return layout_.width; }
  A_long height() const { return layout_.height; }
  Depth depth() const { return layout_.depth; }
  A_long rowbytes() const { return pf_.rowbytes; }
  PF_PixelFormat pixel_format() const { return PixelFormatOf(layout_.depth); }

  // Row y as the host describes it: data + y * rowbytes.
  std::uint8_t* Row(A_long y);
  const std::uint8_t* Row(A_long y) const;

  // Pixel access; Pixel must be the world's pixel type (PF_Pixel8,
  // PF_Pixel16 or PF_PixelFloat), otherwise std::logic_error.
  template <typename Pixel>
  Pixel& At(A_long x, A_long y);
  template <typename Pixel>
  const Pixel& At(A_long x, A_long y) const;

  // Deterministic premultiplied content (colour never above alpha) in the
  // depth's valid range: 0..255, 0..32768, 0..1.
  void FillTestPattern(std::uint32_t seed);
  // Every pixel set to marker `variant` (0 or 1). The two variants differ in
  // every channel. 16-bit markers lie above 32768 and float markers are NaNs
  // with a payload, so no correct store produces them; an 8-bit marker is a
  // possible value, so render twice with both variants to be sure.
  void FillMarker(int variant = 0);
  std::size_t CountMarker(int variant = 0) const;

  GuardReport CheckGuards() const;

  // The pixels without padding, rows top (y = 0) to bottom.
  std::vector<std::uint8_t> PixelBytes() const;
  // A 64-bit digest of the same bytes, to tell whether pixels changed
  // without keeping a copy of a large frame.
  std::uint64_t PixelDigest() const;

 private:
  void Init();
  void Repoint(const World& from);
  void CheckDepth(std::size_t pixel_size) const;
  // Calls visit(begin, end, in_memory_row) for every run of guard bytes in
  // storage_: below the rows, each row's padding, above the rows.
  static constexpr std::size_t kBelowRows = ~std::size_t{0};
  static constexpr std::size_t kAboveRows = ~std::size_t{0} - 1;
  template <typename Visit>
  void ForEachGuardRange(Visit visit) const;

  WorldLayout layout_;
  std::size_t stride_ = 0;  // |rowbytes|
  std::size_t lead_ = 0;    // guard bytes before the lowest row (aligned start)
  std::vector<std::uint8_t> storage_;
  PF_EffectWorld pf_{};
};

template <typename Pixel>
Pixel& World::At(A_long x, A_long y) {
  CheckDepth(sizeof(Pixel));
  return *reinterpret_cast<Pixel*>(Row(y) + static_cast<std::size_t>(x) * sizeof(Pixel));
}

template <typename Pixel>
const Pixel& World::At(A_long x, A_long y) const {
  CheckDepth(sizeof(Pixel));
  return *reinterpret_cast<const Pixel*>(Row(y) + static_cast<std::size_t>(x) * sizeof(Pixel));
}

// Output size for a layer of `full` pixels rendered at `scale`: rounded up, as
// a host does for proxies; a zero denominator counts as 1.
A_long DownsampledSize(A_long full, PF_RationalScale scale);

}  // namespace qb::standin
