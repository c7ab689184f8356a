/*
 * Implements a pixel buffer that a host can hand to an effect, surrounded by guard bytes that
 * reveal writes outside the pixels. Init derives the stride, allocates the storage, writes the
 * guard pattern and sets up the PF_EffectWorld that points into it; construction, copying and
 * assignment go through it. Row hides the row order, so the fill, count, copy and digest methods
 * work from the top row down in either layout. ForEachGuardRange defines where the guards lie for
 * both Init and CheckGuards, which keeps writing and checking in step.
 */
#include "standin/world.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace qb::standin {

namespace {

constexpr std::size_t kAlign = 16;

// The guard pattern varies with the position so that a shifted copy of guard
// bytes is caught as well as an overwrite.
std::uint8_t GuardByte(std::size_t i) {
  // The index into the storage determines the byte, so the expected value can be recomputed and no
  // copy of the guards is needed. The i >> 8 term keeps the pattern from simply repeating after
  // 256 bytes.
  return static_cast<std::uint8_t>((i * 0x9Du + 0x35u) ^ (i >> 8));
}

// The xor-shifts and the multiplications by odd numbers are reversible, so different inputs give
// different outputs. Zero maps to zero.
std::uint32_t Mix(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

// The two variants differ in every channel, so a written pixel that happens to equal one cannot
// equal the other. Both have a colour channel above alpha, which FillTestPattern never produces.
constexpr PF_Pixel8 kMarker8[2] = {{0x5A, 0xC3, 0x3C, 0xA5}, {0xA5, 0x3C, 0xC3, 0x5A}};
// These channels all lie above 32768, the largest value that FillTestPattern writes at this depth.
constexpr PF_Pixel16 kMarker16[2] = {{0xDEAD, 0xBEEF, 0xCAFE, 0xF00D},
                                     {0xFACE, 0xD00D, 0xB0BA, 0xC0DE}};
// Kept as raw bits with the exponent all ones, which makes them NaNs. They are copied and compared
// as bytes, since a NaN does not even equal itself.
constexpr std::uint32_t kMarkerFloat[2][4] = {{0x7FDEAD01u, 0x7FDEAD02u, 0x7FDEAD03u, 0x7FDEAD04u},
                                              {0x7FCAFE01u, 0x7FCAFE02u, 0x7FCAFE03u, 0x7FCAFE04u}};

int Variant(int variant) {
  if (variant != 0 && variant != 1) throw std::invalid_argument("marker variant must be 0 or 1");
  return variant;
}

}  // namespace

PF_PixelFormat PixelFormatOf(Depth depth) {
  switch (depth) {
    case Depth::k16:
      return PF_PixelFormat_ARGB64;
    case Depth::kFloat:
      return PF_PixelFormat_ARGB128;
    case Depth::k8:
      break;
  }
  // Placed after the switch so that the function returns a value for any Depth.
  return PF_PixelFormat_ARGB32;
}

std::size_t ChannelSize(Depth depth) {
  return depth == Depth::k8 ? 1 : depth == Depth::k16 ? 2 : 4;
}

std::size_t PixelSize(Depth depth) {
  return 4 * ChannelSize(depth);
}

const char* DepthName(Depth depth) {
  return depth == Depth::k8 ? "8-bit" : depth == Depth::k16 ? "16-bit" : "float";
}

std::string GuardReport::Describe() const {
  if (changed == 0) return "guard bytes intact";
  std::string text = std::to_string(changed) + " guard byte(s) changed";
  for (const std::string& d : details) text += "; " + d;
  // The trailing dots show that more bytes changed than were described: with 10 changes, 8 details
  // come first.
  if (details.size() < changed) text += "; ...";
  return text;
}

World::World(const WorldLayout& layout) : layout_(layout) {
  Init();
}

// A memberwise copy would leave pf_.data pointing into the other world's storage, so the copy
// builds its own and takes over just the pixels.
World::World(const World& other) : layout_(other.layout_) {
  Repoint(other);
}

World& World::operator=(const World& other) {
  // Without this test, self-assignment would zero the pixels in Init before they could be copied.
  if (this != &other) {
    layout_ = other.layout_;
    Repoint(other);
  }
  return *this;
}

// A copy has the same layout and pixels, with fresh guards and padding.
void World::Repoint(const World& from) {
  Init();
  const std::size_t n = static_cast<std::size_t>(width()) * PixelSize(depth());
  // Copied by row, because the new allocation may start its rows at a different offset and has its
  // own guard pattern.
  for (A_long y = 0; y < height(); ++y) {
    if (n != 0) std::memcpy(Row(y), from.Row(y), n);
  }
}

void World::Init() {
  const WorldLayout& l = layout_;
  if (l.width < 0 || l.height < 0) throw std::invalid_argument("world size must not be negative");
  // Keeps channels aligned in every row, not just the lowest one: an odd padding would shift
  // 16-bit or float values off their boundary.
  if (l.row_padding % ChannelSize(l.depth) != 0) {
    throw std::invalid_argument("row padding must be a multiple of the channel size");
  }
  stride_ = static_cast<std::size_t>(l.width) * PixelSize(l.depth) + l.row_padding;
  // rowbytes is an A_long that also has to hold the negated stride, so this limit makes both casts
  // below exact.
  if (stride_ > static_cast<std::size_t>(std::numeric_limits<A_long>::max())) {
    throw std::invalid_argument("row too long for a 32-bit rowbytes");
  }
  const std::size_t rows_bytes = stride_ * static_cast<std::size_t>(l.height);
  // The lowest row starts on a 16-byte boundary of the allocation whatever
  // the guard size, so that float pixels are aligned.
  lead_ = (l.guard_bytes + kAlign - 1) / kAlign * kAlign;
  // The extra 16 bytes pay for the shift below, which is at most 15, so at least guard_bytes
  // remain above the rows.
  storage_.assign(lead_ + rows_bytes + l.guard_bytes + kAlign, 0);
  // The allocation itself may not be 16-byte aligned. With guard_bytes 20, lead_ is first 32; if
  // the storage address is 8 past a boundary, the shift of 8 makes it 40.
  const std::size_t misalign = reinterpret_cast<std::uintptr_t>(storage_.data()) % kAlign;
  const std::size_t shift = misalign == 0 ? 0 : kAlign - misalign;
  lead_ += shift;
  // Pixels start as zero; padding and guards hold the pattern.
  ForEachGuardRange([&](std::size_t begin, std::size_t end, std::size_t) {
    for (std::size_t i = begin; i < end; ++i) storage_[i] = GuardByte(i);
  });
  std::uint8_t* lowest = storage_.data() + lead_;

  pf_ = PF_EffectWorld{};
  const auto stride = static_cast<A_long>(stride_);
  // Bottom-up worlds point at the highest row in memory and step down: with 4 rows and a stride of
  // 16, data is 48 bytes above the lowest row and rowbytes is -16. An empty world takes the other
  // branch, since height - 1 would be negative.
  if (l.bottom_up && l.height > 0) {
    pf_.data = lowest + static_cast<std::size_t>(l.height - 1) * stride_;
    pf_.rowbytes = -stride;
  } else {
    pf_.data = lowest;
    pf_.rowbytes = stride;
  }
  pf_.width = l.width;
  pf_.height = l.height;
  // As a host marks them: more than 8 bits per channel is a deep world.
  pf_.world_flags = l.depth == Depth::k8 ? 0 : PF_WorldFlag_DEEP;
  pf_.extent_hint = PF_UnionableRect{0, 0, l.width, l.height};
  pf_.pix_aspect_ratio = PF_RationalScale{1, 1};
}

std::uint8_t* World::Row(A_long y) {
  // The product is signed, so a negative rowbytes leads downwards in memory. Row 0 is the top row
  // in both layouts; y is not checked.
  return static_cast<std::uint8_t*>(pf_.data) + static_cast<std::ptrdiff_t>(y) * pf_.rowbytes;
}

const std::uint8_t* World::Row(A_long y) const {
  return static_cast<const std::uint8_t*>(pf_.data) + static_cast<std::ptrdiff_t>(y) * pf_.rowbytes;
}

void World::CheckDepth(std::size_t pixel_size) const {
  // The pixel sizes are 4, 8 and 16 bytes, so the size alone identifies the depth.
  if (pixel_size != PixelSize(layout_.depth)) {
    throw std::logic_error(std::string("pixel type does not match the ") +
                           DepthName(layout_.depth) + " world");
  }
}

void World::FillTestPattern(std::uint32_t seed) {
  for (A_long y = 0; y < height(); ++y) {
    for (A_long x = 0; x < width(); ++x) {
      // Depends on the seed and the position alone, so the same seed gives the same pixel whatever
      // the padding, guards or row order.
      const std::uint32_t base =
          Mix(seed * 0x9E3779B9u ^
              Mix(static_cast<std::uint32_t>(y) * 0x85EBCA6Bu ^ static_cast<std::uint32_t>(x)));
      const std::uint32_t h[4] = {base, Mix(base + 1), Mix(base + 2), Mix(base + 3)};
      switch (depth()) {
        case Depth::k8: {
          const auto a = static_cast<std::uint32_t>(h[0] % 256u);
          // Taking the remainder by alpha + 1 keeps colour within 0 to alpha, as premultiplied
          // pixels require: an alpha of 100 allows 0 to 100. An alpha of 0 gives colour 0 and no
          // division by zero.
          auto c = [&](int i) { return static_cast<A_u_char>(h[i] % (a + 1)); };
          At<PF_Pixel8>(x, y) = PF_Pixel8{static_cast<A_u_char>(a), c(1), c(2), c(3)};
          break;
        }
        case Depth::k16: {
          // Full scale at this depth is 32768, not 65535, hence 32769 possible values.
          const std::uint32_t a = h[0] % 32769u;
          auto c = [&](int i) { return static_cast<A_u_short>(h[i] % (a + 1)); };
          At<PF_Pixel16>(x, y) = PF_Pixel16{static_cast<A_u_short>(a), c(1), c(2), c(3)};
          break;
        }
        case Depth::kFloat: {
          const float a = static_cast<float>(h[0] & 0xFFFFu) / 65535.0f;
          // Scaling alpha by a factor from 0 to 1 keeps colour at or below it here too.
          auto c = [&](int i) { return a * (static_cast<float>(h[i] & 0xFFFFu) / 65535.0f); };
          At<PF_PixelFloat>(x, y) = PF_PixelFloat{a, c(1), c(2), c(3)};
          break;
        }
      }
    }
  }
}

void World::FillMarker(int variant) {
  // Checked before the size, so a bad variant throws even for an empty world.
  const int v = Variant(variant);
  const std::size_t ps = PixelSize(depth());
  const void* marker = depth() == Depth::k8    ? static_cast<const void*>(&kMarker8[v])
                       : depth() == Depth::k16 ? static_cast<const void*>(&kMarker16[v])
                                               : static_cast<const void*>(kMarkerFloat[v]);
  if (height() <= 0) return;
  // One row pixel by pixel, the others copied from it.
  std::uint8_t* first = Row(0);
  for (A_long x = 0; x < width(); ++x)
    std::memcpy(first + static_cast<std::size_t>(x) * ps, marker, ps);
  const std::size_t bytes = static_cast<std::size_t>(width()) * ps;
  for (A_long y = 1; y < height(); ++y) std::memcpy(Row(y), first, bytes);
}

std::size_t World::CountMarker(int variant) const {
  const int v = Variant(variant);
  const std::size_t ps = PixelSize(depth());
  const void* marker = depth() == Depth::k8    ? static_cast<const void*>(&kMarker8[v])
                       : depth() == Depth::k16 ? static_cast<const void*>(&kMarker16[v])
                                               : static_cast<const void*>(kMarkerFloat[v]);
  std::size_t count = 0;
  for (A_long y = 0; y < height(); ++y) {
    const std::uint8_t* row = Row(y);
    for (A_long x = 0; x < width(); ++x) {
      // Counts pixels whose bytes all match, so one changed channel is enough to drop a pixel from
      // the count.
      if (std::memcmp(row + static_cast<std::size_t>(x) * ps, marker, ps) == 0) ++count;
    }
  }
  return count;
}

template <typename Visit>
void World::ForEachGuardRange(Visit visit) const {
  // Ranges are half-open and ordered by memory address, and r counts rows in memory, not from the
  // top of the image. Without row padding the row ranges are empty. lead_ and stride_ must be
  // final before this is called.
  const std::size_t pixels = static_cast<std::size_t>(width()) * PixelSize(depth());
  const auto rows = static_cast<std::size_t>(height());
  visit(std::size_t{0}, lead_, kBelowRows);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t row_start = lead_ + r * stride_;
    visit(row_start + pixels, row_start + stride_, r);
  }
  visit(lead_ + rows * stride_, storage_.size(), kAboveRows);
}

GuardReport World::CheckGuards() const {
  GuardReport report;
  constexpr std::size_t kMaxDetails = 8;
  const std::size_t rows_end = lead_ + stride_ * static_cast<std::size_t>(height());
  ForEachGuardRange([&](std::size_t begin, std::size_t end, std::size_t in_memory_row) {
    for (std::size_t i = begin; i < end; ++i) {
      if (storage_[i] == GuardByte(i)) continue;
      // Counting goes on after the eighth detail, so `changed` stays exact while the report stays
      // short.
      if (++report.changed > kMaxDetails) continue;
      if (in_memory_row == kBelowRows) {
        // The distance counts from 1 at the byte next to the pixels: with lead_ 32, index 31 is 1
        // byte below.
        report.details.push_back(std::to_string(lead_ - i) +
                                 " byte(s) below the lowest row in memory");
      } else if (in_memory_row == kAboveRows) {
        report.details.push_back(std::to_string(i - rows_end + 1) +
                                 " byte(s) above the highest row in memory");
      } else {
        // Converts the memory row to an image row: in a bottom-up world of 4 rows, memory row 0 is
        // row 3.
        const std::size_t y = layout_.bottom_up
                                  ? static_cast<std::size_t>(height()) - 1 - in_memory_row
                                  : in_memory_row;
        report.details.push_back("padding byte " + std::to_string(i - begin) + " of row " +
                                 std::to_string(y));
      }
    }
  });
  return report;
}

// Packs the rows from top to bottom without padding, so worlds with equal pixels give equal bytes
// whatever their layout.
std::vector<std::uint8_t> World::PixelBytes() const {
  const std::size_t n = static_cast<std::size_t>(width()) * PixelSize(depth());
  std::vector<std::uint8_t> out(n * static_cast<std::size_t>(height()));
  for (A_long y = 0; y < height(); ++y) {
    if (n != 0) std::memcpy(out.data() + static_cast<std::size_t>(y) * n, Row(y), n);
  }
  return out;
}

std::uint64_t World::PixelDigest() const {
  // FNV-1a style over 8-byte words in four interleaved lanes (the tail byte
  // by byte), folded together at the end: a change anywhere in the pixels
  // changes it, without holding a copy of them, at the speed of memory rather
  // than of one chain of multiplications.
  constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  std::uint64_t h[4] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL, 0x9e3779b97f4a7c15ULL,
                        0xbf58476d1ce4e5b9ULL};
  // The steps are reversible for a given word, so changing a single word always changes its lane.
  // Changes in several words could in principle cancel out.
  const auto mix = [](std::uint64_t& lane, std::uint64_t word) {
    lane = (lane ^ word) * kPrime;
    lane ^= lane >> 29;
  };
  const std::size_t n = static_cast<std::size_t>(width()) * PixelSize(depth());
  for (A_long y = 0; y < height(); ++y) {
    const std::uint8_t* row = Row(y);
    std::size_t i = 0;
    // A row of 44 bytes is taken as one block of 32, one word of 8 and 4 single bytes. Row padding
    // is never read, so damage there is left to CheckGuards.
    for (; i + 32 <= n; i += 32) {
      std::uint64_t words[4];
      // memcpy avoids assuming 8-byte alignment. The words are in the machine's byte order, so
      // digests are comparable only between machines that share it.
      std::memcpy(words, row + i, 32);
      for (int k = 0; k < 4; ++k) mix(h[k], words[k]);
    }
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, row + i, 8);
      mix(h[0], word);
    }
    for (; i < n; ++i) h[0] = (h[0] ^ row[i]) * kPrime;
  }
  // Lanes are folded in a fixed order, so swapping the contents of two lanes does not simply
  // cancel out.
  for (int k = 1; k < 4; ++k) mix(h[0], h[k]);
  return h[0];
}

A_long DownsampledSize(A_long full, PF_RationalScale scale) {
  // A zero denominator means no scaling, and a size of zero or less is returned as it is.
  if (scale.den == 0 || full <= 0) return full;
  if (scale.num <= 0) return 0;
  const std::int64_t n = static_cast<std::int64_t>(full) * scale.num;
  const std::int64_t d = scale.den;
  // Rounds up so that a partly covered last pixel is kept: 101 at 1/2 gives (101 + 1) / 2 = 51.
  // The 64-bit product cannot overflow, and the result is capped at the A_long maximum.
  const std::int64_t size = (n + d - 1) / d;
  return size > std::numeric_limits<A_long>::max() ? std::numeric_limits<A_long>::max()
                                                   : static_cast<A_long>(size);
}

}  // namespace qb::standin
