// Image files through the command-line renderer's own input path, with
// OpenImageIO underneath. The first byte picks the file name's extension
// (which decides the reader tried first) and the part read, the rest is the
// file. The
// contract: a clean InputOutputError, or an image within the pixel budget
// whose fields agree with each other.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/fuzz_host.h"
#include "media/errors.h"
#include "media/image_io.h"

namespace {

constexpr std::int64_t kMaxPixels = 4096;  // small: decoding stays quick
constexpr const char* kExtensions[] = {"png", "tif", "exr", "jpg", "bmp", "ppm",  "pgm", "tga",
                                       "hdr", "gif", "sgi", "dpx", "cin", "webp", "psd", "ico"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qb::fuzz::Fail;
  if (size == 0) return 0;
  const std::string path = qb::fuzz::Scratch().File(std::string("image.") +
                                                    kExtensions[data[0] % std::size(kExtensions)]);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
    if (!out) Fail("cannot write the temporary image");
  }
  qb::media::Image image;
  try {
    image = qb::media::ReadImage(path, kMaxPixels, (data[0] >> 4) % 3);
  } catch (const qb::media::InputOutputError&) {
    return 0;
  }
  const std::int64_t pixels = std::int64_t{image.width} * image.height;
  if (image.width <= 0 || image.height <= 0 || pixels > kMaxPixels) {
    Fail("an image outside the pixel budget");
  }
  if (image.rgba.size() != static_cast<std::size_t>(pixels) * 4) Fail("pixels and size disagree");
  if (image.depth != 8 && image.depth != 16 && image.depth != 32) Fail("an unknown depth");
  if (image.subimages < 1 || image.subimage >= image.subimages) Fail("a part outside the file");
  std::size_t nonfinite = 0;
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    bool bad = false;
    for (int c = 0; c < 4; ++c)
      bad = bad || !std::isfinite(image.rgba[i + static_cast<std::size_t>(c)]);
    nonfinite += bad ? 1 : 0;
  }
  if (nonfinite != image.nonfinite) Fail("the count of non-finite pixels is wrong");
  return 0;
}
