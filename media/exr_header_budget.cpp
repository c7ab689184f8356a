#include "media/exr_header_budget.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

namespace qb::cli {

std::string ExrHeaderOverBudget(const std::string& path, std::int64_t max_pixels) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  std::vector<unsigned char> head(1 << 20);
  head.resize(std::fread(head.data(), 1, head.size(), f));
  struct stat st {};
  const std::int64_t file_size = ::fstat(::fileno(f), &st) == 0 ? st.st_size : 0;
  std::fclose(f);
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(head[at]) | static_cast<std::uint32_t>(head[at + 1]) << 8 |
           static_cast<std::uint32_t>(head[at + 2]) << 16 |
           static_cast<std::uint32_t>(head[at + 3]) << 24;
  };
  const auto i32 = [&](std::size_t at) { return static_cast<std::int32_t>(u32(at)); };
  if (head.size() < 8 || u32(0) != 20000630u) return "";
  const bool multipart = (u32(4) & 0x1000u) != 0;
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
  for (int part = 0; part < 4096; ++part) {
    std::string name, type;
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
      if (size > head.size() - at) return "";
      if (name == "dataWindow" && type == "box2i" && size == 16) {
        const std::int64_t w = std::int64_t{i32(at + 8)} - i32(at) + 1;
        const std::int64_t h = std::int64_t{i32(at + 12)} - i32(at + 4) + 1;
        if (w > 0 && h > 0 && (w > max_pixels || h > max_pixels || w * h > max_pixels)) {
          return std::to_string(w) + "x" + std::to_string(h) + " is " +
                 (w > max_pixels || h > max_pixels ? std::string("more") : std::to_string(w * h)) +
                 " pixels, over the budget of " + std::to_string(max_pixels) + " (--max-pixels)";
        }
      }
      if (name == "chunkCount" && type == "int" && size == 4 &&
          (i32(at) < 0 || i32(at) > max_pixels)) {
        return "a part claims " + std::to_string(i32(at)) + " chunks, more than its pixels";
      }
      at += size;
    }
    // A single-part header ends the headers; a multi-part file ends them
    // with an empty header.
    if (!multipart || at >= head.size() || head[at] == 0) break;
  }
  return "";
}

}  // namespace qb::cli
