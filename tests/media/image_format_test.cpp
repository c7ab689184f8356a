// Every image format OpenImageIO can write here, through WriteImage and back
// through ReadImage: a small image with colour and alpha comes back as the
// format stores it (exactly where it is lossless), and a format that cannot
// make a file here is refused before anything is written.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media/errors.h"
#include "media/image_io.h"

namespace {

namespace fs = std::filesystem;
using qb::media::Image;

// Each extension with a writer here, and the writer's format name.
std::map<std::string, std::string> WritableExtensions() {
  std::string list;
  OIIO::getattribute("extension_list", list);  // "tiff:tif,tiff;jpeg:jpg,..."
  std::map<std::string, std::string> writable;
  std::istringstream formats(list);
  for (std::string entry; std::getline(formats, entry, ';');) {
    std::istringstream exts(entry.substr(entry.find(':') + 1));
    for (std::string ext; std::getline(exts, ext, ',');) {
      if (auto out = OIIO::ImageOutput::create("x." + ext)) writable[ext] = out->format_name();
      OIIO::geterror();
    }
  }
  return writable;
}

// 16 x 12 premultiplied pixels from straight 8-bit colours and alphas, no
// alpha below 40/255: colour under a smaller alpha is not kept by 8-bit
// straight-alpha formats.
Image Picture() {
  Image image;
  image.width = 16;
  image.height = 12;
  image.colorspace = "sRGB";  // TIFF adds an EXIF block for it
  image.alpha = true;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float a = static_cast<float>(255 - (x * 7 + y * 11) % 216) / 255.0f;
      for (int c = 0; c < 3; ++c) {
        const int code = (x * 16 + y * 21 + c * 85) % 256;
        image.rgba.push_back(static_cast<float>(code) / 255.0f * a);
      }
      image.rgba.push_back(a);
    }
  }
  return image;
}

// The picture as a format of grey alone holds it: the luma of its colour
// (Rec. 709 weights).
Image Luma(Image image) {
  for (std::size_t p = 0; p < image.rgba.size(); p += 4) {
    float* v = &image.rgba[p];
    v[0] = v[1] = v[2] = 0.2126f * v[0] + 0.7152f * v[1] + 0.0722f * v[2];
  }
  return image;
}

struct Measure {
  bool alpha_kept = false;  // else alpha came back 1
  bool exact = false;       // every value came back as the stored type holds it
  double mean = 0.0;        // else the mean difference, in 8-bit steps
};

// A value as the stored type holds it.
double AsStored(float v, const std::string& stored) {
  if (stored == "uint8") return std::nearbyint(v * 255.0);
  if (stored == "uint16") return std::nearbyint(v * 65535.0);
  if (stored == "half") {
    std::uint16_t h = 0;
    float rounded = 0.0f;
    OIIO::convert_pixel_values(OIIO::TypeDesc::FLOAT, &v, OIIO::TypeDesc::HALF, &h, 1);
    OIIO::convert_pixel_values(OIIO::TypeDesc::HALF, &h, OIIO::TypeDesc::FLOAT, &rounded, 1);
    return rounded;
  }
  return v;
}

// Compares what was written with what came back. Exact: every channel
// equal as the stored type holds it, premultiplied or (for straight-alpha
// formats) straight; floats by their bits. Without alpha, the premultiplied
// colour is what is stored and alpha comes back 1.
Measure Compare(const Image& sent, const Image& back, const std::string& stored) {
  Measure m;
  for (std::size_t i = 3; i < back.rgba.size(); i += 4) m.alpha_kept |= back.rgba[i] != 1.0f;
  bool premultiplied = true, straight = m.alpha_kept;
  double sum = 0.0;
  for (std::size_t p = 0; p < sent.rgba.size(); p += 4) {
    const float a = sent.rgba[p + 3], b = back.rgba[p + 3];
    for (int c = 0; c < 4; ++c) {
      const float want = c == 3 && !m.alpha_kept ? 1.0f : sent.rgba[p + c];
      const float got = back.rgba[p + c];
      const bool same = stored == "float" ? std::bit_cast<std::uint32_t>(want) ==
                                                std::bit_cast<std::uint32_t>(got)
                                          : AsStored(want, stored) == AsStored(got, stored);
      premultiplied = premultiplied && same;
      if (straight && c < 3) straight = AsStored(want / a, stored) == AsStored(got / b, stored);
      if (straight && c == 3) straight = same;
      sum += std::abs(static_cast<double>(want) - got) * 255.0;
    }
  }
  m.exact = premultiplied || straight;
  m.mean = sum / static_cast<double>(sent.rgba.size());
  return m;
}

// What each writer keeps of the picture. `mean`: 0 for lossless formats,
// which must give back every value exactly as they store it; else the mean
// difference allowed, in 8-bit steps.
struct Fidelity {
  const char* format;
  bool alpha;
  double mean;
  const char* why;  // for a loss or a refusal
};
constexpr Fidelity kWritable[] = {
    {"bmp", true, 0, ""},
    {"dpx", true, 0, ""},
    {"openexr", true, 0, ""},
    {"gif", false, 0, "one-bit transparency: alphas from 40/255 up are opaque"},
    {"ico", true, 0, ""},
    {"iff", true, 0, "tiled: written in tiles"},
    {"pnm", false, 0, ""},
    {"rla", true, 0, ""},
    {"sgi", true, 0, ""},
    {"tiff", true, 0, "the colour space adds an EXIF block"},
    // Straight alpha made from the stored premultiplied integers: colour
    // under low alpha is rounded twice.
    {"png", true, 0.5, ""},
    {"targa", true, 0.5, ""},
    {"hdr", false, 0.5, "shared exponent"},
    {"jpeg", false, 16, "lossy, chroma subsampled"},
    {"webp", true, 24, "lossy"},
    {"heif", true, 32, "lossy, chroma subsampled; this picture's colour changes every pixel"},
    {"fits", true, 0.25, "16 bits stored signed; straight colour rounded"},
};
// Writers refused before anything is written: they make no file, or cannot
// make one that reads back here.
constexpr const char* kNeverWritten[] = {"null", "term"};
constexpr const char* kMayBeRefused[] = {"jpeg2000", "zfile"};

bool Listed(const char* const* begin, const char* const* end, const std::string& format) {
  return std::any_of(begin, end, [&](const char* f) { return format == f; });
}

class ImageFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qb-formats-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  bool Empty() const { return fs::is_empty(dir_); }
  fs::path dir_;
};

// Every extension with a writer here: written at each depth, read back and
// compared, or refused in one line before anything is written.
TEST_F(ImageFormats, EveryWritableExtensionReadsBackOrIsRefusedFirst) {
  const Image picture = Picture();
  const Image greymap = Luma(picture);
  for (const auto& [ext, format] : WritableExtensions()) {
    SCOPED_TRACE("." + ext + " (" + format + ")");
    const std::string path = (dir_ / ("out." + ext)).string();
    std::string refusal;
    try {
      qb::media::CheckWritable(path);
    } catch (const qb::media::InputOutputError& e) {
      refusal = e.what();
    }
    const bool never = Listed(std::begin(kNeverWritten), std::end(kNeverWritten), format);
    if (!refusal.empty() || never) {
      EXPECT_TRUE(never || Listed(std::begin(kMayBeRefused), std::end(kMayBeRefused), format))
          << refusal;
      EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
      EXPECT_NE(refusal.find("cannot write \"" + path + "\": "), std::string::npos) << refusal;
      EXPECT_THROW(qb::media::WriteImage(path, picture, 8), qb::media::InputOutputError);
      EXPECT_TRUE(Empty());
      continue;
    }
    const auto* f = std::find_if(std::begin(kWritable), std::end(kWritable),
                                 [&](const Fidelity& w) { return format == w.format; });
    if (f == std::end(kWritable)) {
      if (!Listed(std::begin(kMayBeRefused), std::end(kMayBeRefused), format)) {
        ADD_FAILURE() << "a writer this table does not know";
      }
      continue;
    }
    for (int depth : {8, 16, 32}) {
      SCOPED_TRACE("depth " + std::to_string(depth));
      const std::string stored = qb::media::WriteImage(path, picture, depth);
      Image back;
      try {
        back = qb::media::ReadImage(path, 1 << 20);
      } catch (const qb::media::InputOutputError& e) {
        ADD_FAILURE() << e.what();
        continue;
      }
      ASSERT_EQ(back.width, picture.width);
      ASSERT_EQ(back.height, picture.height);
      const bool grey_only = ext == "pgm" || ext == "pbm";
      const Measure m = Compare(grey_only ? greymap : picture, back, stored);
      EXPECT_EQ(m.alpha_kept, f->alpha) << f->why;
      if (f->mean == 0) {
        EXPECT_TRUE(m.exact) << "stored " << stored << ", mean difference " << m.mean;
      } else {
        EXPECT_LE(m.mean, f->mean) << "stored " << stored << "; " << f->why;
      }
    }
    fs::remove(path);
  }
}

}  // namespace
