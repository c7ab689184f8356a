#include "media/exr_header_budget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qb::media {

namespace {

std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::int32_t I32(const unsigned char* p) {
  return static_cast<std::int32_t>(U32(p));
}
std::uint64_t U64(const unsigned char* p) {
  return static_cast<std::uint64_t>(U32(p)) | static_cast<std::uint64_t>(U32(p + 4)) << 32;
}

// Bytes the library reads for a value of `type`, or -1 where it reads the
// size the header states (text, lists, opaque values) or the value ends
// itself (channel lists).
int FixedLength(const std::string& type) {
  static constexpr struct {
    const char* type;
    int bytes;
  } kTypes[] = {{"box2i", 16},      {"box2f", 16},    {"int", 4},      {"float", 4},
                {"double", 8},      {"v2i", 8},       {"v2f", 8},      {"v2d", 16},
                {"v3i", 12},        {"v3f", 12},      {"v3d", 24},     {"m33f", 36},
                {"m33d", 72},       {"m44f", 64},     {"m44d", 128},   {"rational", 8},
                {"timecode", 8},    {"keycode", 28},  {"tiledesc", 9}, {"chromaticities", 32},
                {"compression", 1}, {"lineOrder", 1}, {"envmap", 1},   {"deepImageState", 1}};
  for (const auto& t : kTypes) {
    if (type == t.type) return t.bytes;
  }
  return -1;
}

// What a part's header says about the size of its data.
struct Part {
  bool window = false;
  std::int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  int compression = -1;
  std::int64_t pixel_bytes = 0;  // of all channels, at full resolution
  bool sampled = false;          // a channel is subsampled
  bool chunk_count = false;      // a chunkCount attribute (multi-part files)
};

// Scan lines a chunk holds, by compression; 0 for a compression not known here.
int LinesPerChunk(int compression) {
  switch (compression) {
    case 0:  // none
    case 1:  // RLE
    case 2:  // ZIPS
      return 1;
    case 3:  // ZIP
    case 5:  // PXR24
      return 16;
    case 4:  // PIZ
    case 6:  // B44
    case 7:  // B44A
    case 8:  // DWAA
      return 32;
    case 9:  // DWAB
      return 256;
    default:
      return 0;
  }
}

// Bytes of pixels a chunk of `packed` bytes can hold at most, or 0 when the
// compression's ratio has no small bound (DWA's flat blocks) or is unknown.
// Deflate gives at most 1032:1, RLE 64:1 (two bytes for a run of 128), PIZ's
// Huffman runs about 453:1 (255 values for 9 bits), B44A 32 bytes for 3.
std::int64_t MostUnpacked(int compression, std::int64_t packed) {
  switch (compression) {
    case 0:
      return packed;
    case 1:
      return packed * 64;
    case 2:
    case 3:
      return packed * 1032 + 64;
    case 5:  // deflate of 24-bit floats
      return packed * 1032 * 2 + 64;
    case 4:
      return packed * 1024 + 4096;
    case 6:
    case 7:
      return packed * 11 + 64;
    default:
      return 0;
  }
}

// Bytes a deflate stream of `packed` bytes inflates to, at most `most`
// (more is reported as most + 1); -1 when it is no deflate stream.
std::int64_t Inflated(const unsigned char* packed, std::size_t size, std::int64_t most) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return -1;
  z.next_in = const_cast<unsigned char*>(packed);
  z.avail_in = static_cast<uInt>(size);
  unsigned char out[16384];
  std::int64_t total = 0;
  int rc = Z_OK;
  while (rc == Z_OK && total <= most) {
    z.next_out = out;
    z.avail_out = sizeof out;
    rc = inflate(&z, Z_NO_FLUSH);
    total += static_cast<std::int64_t>(sizeof out - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END && total <= most) return -1;
  return std::min(total, most + 1);
}

// A single-part scan-line file's chunks against its data window: the offset
// table whole, each chunk where the table says with the scan lines it must
// hold, and no chunk smaller than its compression can make those lines.
// The first and last deflate chunks are inflated (a window patched wider
// keeps every chunk's size). Chunks are at most a few hundred thousand here
// (the pixel budget holds), each read by its header alone.
std::string ChunksShort(int fd, std::int64_t file_size, std::size_t table_at, const Part& p) {
  const int lines = LinesPerChunk(p.compression);
  if (lines == 0 || p.sampled || p.pixel_bytes <= 0) return "";
  const std::int64_t height = std::int64_t{p.y1} - p.y0 + 1;
  const std::int64_t width = std::int64_t{p.x1} - p.x0 + 1;
  const std::int64_t chunks = (height + lines - 1) / lines;
  if (chunks * 8 > file_size - static_cast<std::int64_t>(table_at)) {
    return "its data window needs " + std::to_string(chunks) +
           " chunks, more than the file can hold";
  }
  std::vector<unsigned char> table(static_cast<std::size_t>(chunks) * 8);
  if (::pread(fd, table.data(), table.size(), static_cast<off_t>(table_at)) !=
      static_cast<ssize_t>(table.size())) {
    return "";
  }
  const std::string cut = "its chunks cannot cover its data window (" + std::to_string(width) +
                          "x" + std::to_string(height) + ")";
  for (std::int64_t i = 0; i < chunks; ++i) {
    const std::uint64_t at = U64(&table[static_cast<std::size_t>(i) * 8]);
    unsigned char head[8];
    if (at > static_cast<std::uint64_t>(file_size - 8) ||
        ::pread(fd, head, 8, static_cast<off_t>(at)) != 8) {
      return cut + ": chunk " + std::to_string(i) + " is past the end of the file";
    }
    const std::int64_t y = I32(head), packed = I32(head + 4);
    const std::int64_t first = std::int64_t{p.y0} + i * lines;
    const std::int64_t rows = std::min<std::int64_t>(lines, std::int64_t{p.y1} - first + 1);
    const std::int64_t unpacked = rows * width * p.pixel_bytes;
    if (y != first || packed <= 0 || packed > file_size - static_cast<std::int64_t>(at) - 8) {
      return cut + ": chunk " + std::to_string(i) + " is not the lines it stands for";
    }
    // A chunk that would not shrink is stored as it is, so never larger.
    const std::int64_t most = packed == unpacked ? unpacked : MostUnpacked(p.compression, packed);
    if (packed > unpacked || (most != 0 && most < unpacked)) {
      return cut + ": chunk " + std::to_string(i) + " holds " + std::to_string(packed) +
             " bytes for " + std::to_string(unpacked);
    }
    const bool deflate = p.compression == 2 || p.compression == 3;
    if (deflate && packed < unpacked && (i == 0 || i == chunks - 1)) {
      std::vector<unsigned char> data(static_cast<std::size_t>(packed));
      if (::pread(fd, data.data(), data.size(), static_cast<off_t>(at + 8)) != packed) return "";
      if (Inflated(data.data(), data.size(), unpacked) != unpacked) {
        return cut + ": chunk " + std::to_string(i) + " does not inflate to its " +
               std::to_string(unpacked) + " bytes";
      }
    }
  }
  return "";
}

}  // namespace

ExrRefusal ExrHeaderOverBudget(const std::string& path, std::int64_t max_pixels) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closer{fd};
  std::vector<unsigned char> head(1 << 20);
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  struct stat st {};
  const std::int64_t file_size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  const auto u32 = [&](std::size_t at) { return U32(&head[at]); };
  const auto i32 = [&](std::size_t at) { return I32(&head[at]); };
  if (head.size() < 8 || u32(0) != 20000630u) return "";
  const std::uint32_t flags = u32(4);
  const bool multipart = (flags & 0x1000u) != 0;
  const bool plain_scanlines = (flags & (0x200u | 0x800u | 0x1000u)) == 0;
  std::size_t at = 8;
  // A null-terminated name of at most 255 characters at `at`, or "" past the end.
  const auto name_at = [&](std::size_t& pos, std::string& out) {
    out.clear();
    while (pos < head.size() && head[pos] != 0 && out.size() < 256)
      out += static_cast<char>(head[pos++]);
    if (pos >= head.size() || head[pos] != 0) return false;
    ++pos;
    return true;
  };
  std::vector<Part> parts;
  for (int part = 0; part < 4096; ++part) {
    std::string name, type;
    Part p;
    while (true) {
      if (!name_at(at, name)) return "";
      if (name.empty()) break;  // end of this header
      if (!name_at(at, type) || at + 4 > head.size()) return "";
      const std::uint32_t size = u32(at);
      at += 4;
      if (static_cast<std::int64_t>(size) > file_size - static_cast<std::int64_t>(at)) {
        return "the header's \"" + name.substr(0, 64) + "\" claims " + std::to_string(size) +
               " bytes, more than the file holds";
      }
      // The library reads a value of a known type at its own length, whatever
      // size the header states, and goes on from there: so does this walk.
      std::size_t length = size;
      if (const int fixed = FixedLength(type); fixed >= 0) length = static_cast<std::size_t>(fixed);
      if (type == "chlist") {
        // name, pixel type, linear, 3 reserved, x and y sampling; a null ends it.
        std::size_t c = at;
        std::string channel;
        while (c < head.size() && head[c] != 0) {
          if (!name_at(c, channel) || c + 16 > head.size()) return "";
          if (name == "channels") {
            p.pixel_bytes += u32(c) == 1 ? 2 : 4;
            p.sampled = p.sampled || i32(c + 8) != 1 || i32(c + 12) != 1;
          }
          c += 16;
        }
        if (c >= head.size()) return "";
        length = c + 1 - at;
      }
      if (length > head.size() - at) return "";
      if (name == "dataWindow" && type == "box2i") {
        const std::int64_t w = std::int64_t{i32(at + 8)} - i32(at) + 1;
        const std::int64_t h = std::int64_t{i32(at + 12)} - i32(at + 4) + 1;
        if (w > 0 && h > 0 && (w > max_pixels || h > max_pixels || w * h > max_pixels)) {
          const bool side = w > max_pixels || h > max_pixels;
          return {std::to_string(w) + "x" + std::to_string(h) + " is " +
                      (side ? std::string("more") : std::to_string(w * h)) +
                      " pixels, over the budget of " + std::to_string(max_pixels),
                  side ? std::max(w, h) : w * h};
        }
        if (w > 0 && h > 0) {
          p.window = true;
          p.x0 = i32(at), p.y0 = i32(at + 4), p.x1 = i32(at + 8), p.y1 = i32(at + 12);
        }
      }
      if (name == "chunkCount" && type == "int") {
        if (i32(at) < 0 || i32(at) > max_pixels) {
          return "a part claims " + std::to_string(i32(at)) + " chunks, more than its pixels";
        }
        p.chunk_count = true;
      }
      if (name == "compression" && type == "compression") p.compression = head[at];
      at += length;
    }
    parts.push_back(p);
    // A single-part header ends the headers; a multi-part file ends them
    // with an empty header.
    if (!multipart || at >= head.size() || head[at] == 0) break;
  }
  if (multipart) ++at;  // the empty header
  // Every part's full-resolution pixels must fit in what the file holds
  // under its compression's best ratio; the library would otherwise size
  // its buffers by the window and fill them with nothing.
  for (const Part& p : parts) {
    if (!p.window || p.pixel_bytes <= 0) continue;
    const std::int64_t bytes =
        (std::int64_t{p.x1} - p.x0 + 1) * (std::int64_t{p.y1} - p.y0 + 1) * p.pixel_bytes;
    const std::int64_t most = MostUnpacked(p.compression, file_size);
    if (most != 0 && most < bytes && (flags & 0x800u) == 0) {
      return "its chunks cannot cover its data window (" + std::to_string(p.x1 - p.x0 + 1) + "x" +
             std::to_string(p.y1 - p.y0 + 1) + "): " + std::to_string(bytes) +
             " bytes of pixels from a file of " + std::to_string(file_size);
    }
  }
  if (plain_scanlines && parts.size() == 1 && parts[0].window) {
    return ChunksShort(fd, file_size, at, parts[0]);
  }
  return "";
}

}  // namespace qb::media
