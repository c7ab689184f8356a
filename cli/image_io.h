// Image files in and out, through OpenImageIO. Pixels are held as
// premultiplied (associated-alpha) RGBA floats, the host's convention;
// OpenImageIO associates straight-alpha files such as PNG on reading and
// dissociates them again on writing, so they round-trip.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qb::cli {

struct Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> rgba;  // premultiplied, 4 floats a pixel, top row first
  int depth = 8;            // 8, 16 or 32: the nearest host depth of the source
};

// Failures of reading or writing a file (exit class: input/output).
struct ImageIoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Image ReadImage(const std::string& path);

// Writes atomically: a temporary file in the same folder, renamed over the
// target only once complete, so a failed or interrupted write leaves no
// partial file. `depth` picks the stored data type where the format allows.
void WriteImage(const std::string& path, const Image& image, int depth);

// True when both paths name the same file (existing or not).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace qb::cli
