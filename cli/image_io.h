// Image files in and out, through OpenImageIO. Pixels are held as
// premultiplied (associated-alpha) RGBA floats, the host's convention.
// OpenImageIO's alpha conventions decide the rest: files it reports as holding
// straight alpha (PNG, or TIFF marked unassociated) are associated on reading,
// here in float so that nothing is rounded before the host's quantisation, and
// OpenImageIO dissociates them again on writing, so they round-trip; EXR and
// associated TIFF are taken as stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/errors.h"

namespace qb::cli {

struct Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> rgba;  // premultiplied, 4 floats a pixel, top row first
  int depth = 8;            // 8, 16 or 32: the nearest host depth of the source
};

// Throws InputOutputError naming the file and the problem in one line.
Image ReadImage(const std::string& path);

// Throws InputOutputError unless `path` names a format that can be written
// and its folder exists; writes nothing.
void CheckWritable(const std::string& path);

// Writes atomically: a temporary file in the same folder, renamed over the
// target only once complete, so a failed or interrupted write leaves neither
// a partial file nor the temporary one. `depth` picks the stored data type
// where the format allows (8: 8-bit, 16: 16-bit, 32: float); formats without
// alpha get RGB. Throws InputOutputError.
void WriteImage(const std::string& path, const Image& image, int depth);

// Writes a text file atomically in the same way.
void WriteTextFile(const std::string& path, const std::string& text);

// True when both paths name the same file (existing or not).
bool SameFile(const std::string& a, const std::string& b);

// Removes the temporary file being written when the process is interrupted
// (SIGINT, SIGTERM, SIGHUP), then dies of the signal as it would have.
void InstallInterruptCleanup();

}  // namespace qb::cli
