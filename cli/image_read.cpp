// Reading image files: the checks before and after the library sees them, and
// the mapping of their channels to premultiplied RGBA floats.
#include <OpenImageIO/imageio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <vector>

#include "cli/channel_map.h"
#include "cli/exr_header_budget.h"
#include "cli/image_io.h"
#include "cli/library_messages.h"

namespace qb::cli {

namespace {

[[noreturn]] void FailRead(const std::string& path, const std::string& why) {
  throw InputOutputError("cannot read \"" + path + "\": " + why);
}

int DepthOf(const OIIO::TypeDesc& type) {
  if (type == OIIO::TypeDesc::UINT8 || type == OIIO::TypeDesc::INT8) return 8;
  if (type == OIIO::TypeDesc::UINT16 || type == OIIO::TypeDesc::INT16) return 16;
  return 32;
}

// The data type an output keeps of a stored one: the nearest of the four.
std::string DataTypeOf(const OIIO::TypeDesc& type) {
  if (type == OIIO::TypeDesc::HALF) return "half";
  const int depth = DepthOf(type);
  return depth == 8 ? "uint8" : depth == 16 ? "uint16" : "float";
}

// The colour metadata an output can carry beside the colour-space tag.
void ReadColour(const OIIO::ImageSpec& spec, Image& image) {
  image.colorspace = spec.get_string_attribute("oiio:ColorSpace");
  if (const OIIO::ParamValue* p = spec.find_attribute("ICCProfile");
      p != nullptr && p->type().basetype == OIIO::TypeDesc::UINT8) {
    const auto* bytes = static_cast<const std::uint8_t*>(p->data());
    image.icc.assign(bytes, bytes + p->type().numelements() * p->nvalues());
  }
  image.gamma = spec.get_float_attribute("oiio:Gamma", 0.0f);
  if (const OIIO::ParamValue* p =
          spec.find_attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8))) {
    const auto* v = static_cast<const float*>(p->data());
    image.chromaticities.assign(v, v + 8);
  }
}

// Turns the layer as an EXIF orientation (2 to 8) says, so that it is the
// picture viewers show: mirrored, turned, or both. The windows turn within
// the display window.
void Reorient(Image& image, int orientation) {
  if (orientation < 2 || orientation > 8) return;
  const std::int32_t w = image.width, h = image.height;
  const bool swap = orientation >= 5;
  const std::int32_t dw = swap ? h : w, dh = swap ? w : h;
  std::vector<float> turned(image.rgba.size());
  for (std::int32_t y = 0; y < dh; ++y) {
    for (std::int32_t x = 0; x < dw; ++x) {
      // The stored pixel shown at (x, y).
      std::int32_t sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x, sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y, sy = x;
          break;
        case 6:
          sx = y, sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y, sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y, sy = x;
          break;
      }
      const float* s = &image.rgba[(static_cast<std::size_t>(sy) * w + sx) * 4];
      std::copy(s, s + 4, &turned[(static_cast<std::size_t>(y) * dw + x) * 4]);
    }
  }
  image.rgba = std::move(turned);
  // The data window within the display window (the data window itself when
  // there is none), by the same map.
  const bool framed = image.full_width > 0;
  const std::int32_t fx = framed ? image.full_x : image.x, fy = framed ? image.full_y : image.y;
  const std::int32_t fw = framed ? image.full_width : w, fh = framed ? image.full_height : h;
  std::int32_t x0 = image.x - fx, y0 = image.y - fy;  // within the frame
  std::int32_t x1 = x0 + w, y1 = y0 + h;
  const auto mirror = [](std::int32_t& lo, std::int32_t& hi, std::int32_t size) {
    const std::int32_t l = size - hi;
    hi = size - lo;
    lo = l;
  };
  if (swap) std::swap(x0, y0), std::swap(x1, y1);
  // After the swap the frame is fh wide and fw high.
  const std::int32_t tw = swap ? fh : fw, th = swap ? fw : fh;
  // Once 5 to 8 are transposed, each mirrors as its twin 4 below does.
  const int mirrors = swap ? orientation - 4 : orientation;
  if (mirrors == 2 || mirrors == 3) mirror(x0, x1, tw);
  if (mirrors == 3 || mirrors == 4) mirror(y0, y1, th);
  image.width = dw;
  image.height = dh;
  image.x = fx + x0;
  image.y = fy + y0;
  if (framed) image.full_width = tw, image.full_height = th;
  if (swap) image.pixel_aspect = 1.0f / image.pixel_aspect;
}

// Reads `rows` rows from `y` (file coordinates) of channels [chbegin, chend)
// as floats, by scanlines or by whole tiles.
bool ReadRows(OIIO::ImageInput& in, int subimage, const OIIO::ImageSpec& spec, int y, int rows,
              int chbegin, int chend, float* data) {
  if (spec.tile_width > 0) {
    return in.read_tiles(subimage, 0, spec.x, spec.x + spec.width, y, y + rows, spec.z, spec.z + 1,
                         chbegin, chend, OIIO::TypeDesc::FLOAT, data);
  }
  return in.read_scanlines(subimage, 0, y, y + rows, spec.z, chbegin, chend, OIIO::TypeDesc::FLOAT,
                           data);
}

// Parts, pages or frames in an open file: as the reader states it (a movie's
// frame count), else counted by seeking, at most `at_least` or 64; the file
// is left at its first part.
int CountSubimages(OIIO::ImageInput& in, const OIIO::ImageSpec& first, int at_least) {
  int n = first.get_int_attribute("oiio:subimages", 0);
  if (n > 0) return n;
  n = 1;
  while (n < std::max(at_least, 64) && in.seek_subimage(n, 0)) ++n;
  in.geterror();
  if (!in.seek_subimage(0, 0)) return 0;
  return n;
}

}  // namespace

void CheckInputFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    FailRead(path, errno == ENOENT ? std::string("no such file") : ErrnoText(errno));
  }
  if (!S_ISREG(st.st_mode)) FailRead(path, KindOfMode(st.st_mode));
}

namespace {

// Opens an input once the checks that need no image library have passed (a
// regular file; an OpenEXR header within the budget). A file the library
// cannot open fails with what it and the codecs said (`capture` is running).
std::unique_ptr<OIIO::ImageInput> OpenInput(const std::string& path, std::int64_t max_pixels,
                                            const OIIO::ImageSpec* config, StderrCapture& capture) {
  CheckInputFile(path);
  if (const std::string why = ExrHeaderOverBudget(path, max_pixels); !why.empty()) {
    FailRead(path, why);
  }
  auto in = OIIO::ImageInput::open(path, config);
  if (!in) {
    const std::string chatter = capture.Release();
    const std::string why = Join(GlobalError(), chatter);
    FailRead(path, why.empty() ? "not an image file that can be read" : why);
  }
  return in;
}

}  // namespace

ImageFileInfo ProbeImage(const std::string& path, std::int64_t max_pixels) {
  ImageFileInfo info;
  StderrCapture capture;
  auto in = OpenInput(path, max_pixels, nullptr, capture);
  const OIIO::ImageSpec& spec = in->spec();
  info.movie = spec.get_int_attribute("oiio:Movie", 0) != 0;
  Image colour;
  ReadColour(spec, colour);
  info.colorspace = colour.colorspace;
  info.icc = std::move(colour.icc);
  info.channels = spec.nchannels;
  info.x = spec.x, info.y = spec.y, info.width = spec.width, info.height = spec.height;
  if (spec.full_x != spec.x || spec.full_y != spec.y || spec.full_width != spec.width ||
      spec.full_height != spec.height) {
    info.full_x = spec.full_x, info.full_y = spec.full_y;
    info.full_width = spec.full_width, info.full_height = spec.full_height;
  }
  info.subimages = CountSubimages(*in, spec, 1);
  if (const OIIO::ParamValue* p = spec.find_attribute("FramesPerSecond", OIIO::TypeRational)) {
    const int* rate = static_cast<const int*>(p->data());
    if (rate[0] > 0 && rate[1] > 0) info.fps_num = rate[0], info.fps_den = rate[1];
  }
  in->close();
  in->geterror();
  GlobalError();
  capture.Release();
  if (info.subimages <= 0) FailRead(path, "cannot go back to the first part");
  return info;
}

Image ReadImage(const std::string& path, std::int64_t max_pixels, int subimage) {
  Image image;
  std::string chatter;
  {
    StderrCapture capture;
    // Straight-alpha files are taken as stored and associated here in float:
    // OpenImageIO's own association of 8-bit data rounds down.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OpenInput(path, max_pixels, &config, capture);
    auto fail = [&](const std::string& what) {
      const std::string libs = Join(OneLine(in->geterror()), GlobalError());
      const std::string printed = capture.Release();
      FailRead(path, Join(Join(what, libs), printed));
    };
    const bool movie = in->spec().get_int_attribute("oiio:Movie", 0) != 0;
    // Counted, not read; a movie's frame count or a few parts are enough to say.
    const bool stated = in->spec().get_int_attribute("oiio:subimages", 0) > 0;
    image.subimages = CountSubimages(*in, in->spec(), subimage + 1);
    if (image.subimages <= 0) fail("cannot go back to the first part");
    // Some readers (WebP) keep a failed seek past the last part as an error on
    // the next read: counted by seeking, the file is read from a fresh open.
    if (!stated) {
      in->close();
      in->geterror();
      in = OpenInput(path, max_pixels, &config, capture);
    }
    if (subimage < 0 || subimage >= image.subimages) {
      fail(std::string(movie ? "the movie has frames 0-" : "the file has parts 0-") +
           std::to_string(image.subimages - 1) + ", not " + std::to_string(subimage));
    }
    if (subimage > 0 && !in->seek_subimage(subimage, 0))
      fail("cannot go to part " + std::to_string(subimage));
    image.subimage = subimage;
    image.movie = movie;
    const OIIO::ImageSpec spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.depth > 1) {
      fail("unsupported image size or layout");
    }
    const auto pixels = static_cast<std::int64_t>(spec.width) * spec.height;
    if (pixels > max_pixels) {
      fail(std::to_string(spec.width) + "x" + std::to_string(spec.height) + " is " +
           std::to_string(pixels) + " pixels, over the budget of " + std::to_string(max_pixels) +
           " (--max-pixels)");
    }
    if (spec.width > 1'000'000'000 / 4 || spec.height > 1'000'000'000) {
      fail("unsupported image size");
    }
    ReadColour(spec, image);

    const ChannelMap m = MapChannels(spec);
    image.grey = m.grey;
    image.alpha = m.a >= 0;
    image.data_type = DataTypeOf(spec.format);
    int chbegin = spec.nchannels, chend = 0;
    for (int c : {m.r, m.g, m.b, m.a}) {
      if (c >= 0) chbegin = std::min(chbegin, c), chend = std::max(chend, c + 1);
    }
    const int nc = chend - chbegin;
    image.width = spec.width;
    image.height = spec.height;
    image.depth = DepthOf(spec.format);
    image.x = spec.x;
    image.y = spec.y;
    if (spec.full_x != spec.x || spec.full_y != spec.y || spec.full_width != spec.width ||
        spec.full_height != spec.height) {
      image.full_x = spec.full_x;
      image.full_y = spec.full_y;
      image.full_width = spec.full_width;
      image.full_height = spec.full_height;
    }
    image.pixel_aspect = spec.get_float_attribute("PixelAspectRatio", 1.0f);
    const bool straight = m.a >= 0 && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;
    image.rgba.resize(static_cast<std::size_t>(pixels) * 4);

    // Row strips of about a million values, whole tiles high for tiled files.
    const int unit = spec.tile_width > 0 ? std::max(spec.tile_height, 1) : 1;
    const std::int64_t row_values = static_cast<std::int64_t>(spec.width) * nc;
    const int strip =
        unit * static_cast<int>(std::clamp<std::int64_t>(
                   (1 << 20) / std::max<std::int64_t>(row_values * unit, 1), 1, spec.height));
    std::vector<float> raw(static_cast<std::size_t>(row_values) *
                           static_cast<std::size_t>(std::min(strip, spec.height)));
    for (int row = 0; row < spec.height; row += strip) {
      const int rows = std::min(strip, spec.height - row);
      if (!ReadRows(*in, subimage, spec, spec.y + row, rows, chbegin, chend, raw.data()) ||
          in->has_error()) {
        fail("");
      }
      for (std::size_t i = 0, n = static_cast<std::size_t>(rows) * spec.width; i < n; ++i) {
        const float* s = &raw[i * nc];
        float* d = &image.rgba[(static_cast<std::size_t>(row) * spec.width + i) * 4];
        const auto at = [&](int c, float absent) { return c >= 0 ? s[c - chbegin] : absent; };
        d[0] = at(m.r, 0.0f);
        d[1] = m.grey ? d[0] : at(m.g, 0.0f);
        d[2] = m.grey ? d[0] : at(m.b, 0.0f);
        d[3] = at(m.a, 1.0f);
        if (straight) {
          for (int c = 0; c < 3; ++c) d[c] *= d[3];
        }
        if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2]) ||
            !std::isfinite(d[3])) {
          ++image.nonfinite;
        }
      }
    }
    // Errors and warnings the reader recorded while reporting success.
    if (!in->close() || in->has_error()) fail("");
    const std::string global = GlobalError();
    chatter = capture.Release();
    if (!global.empty() || !chatter.empty()) FailRead(path, Join(global, chatter));
    Reorient(image, spec.get_int_attribute("Orientation", 1));
  }
  return image;
}

Image GeometryOf(const Image& image) {
  Image g;
  g.width = image.width;
  g.height = image.height;
  g.depth = image.depth;
  g.x = image.x;
  g.y = image.y;
  g.full_x = image.full_x;
  g.full_y = image.full_y;
  g.full_width = image.full_width;
  g.full_height = image.full_height;
  g.pixel_aspect = image.pixel_aspect;
  g.subimages = image.subimages;
  g.subimage = image.subimage;
  g.movie = image.movie;
  g.colorspace = image.colorspace;
  g.icc = image.icc;
  g.gamma = image.gamma;
  g.chromaticities = image.chromaticities;
  g.grey = image.grey;
  g.alpha = image.alpha;
  g.data_type = image.data_type;
  return g;
}

std::size_t FixNonFinite(Image& image, const std::string& mode) {
  if (mode == "none" || image.nonfinite == 0) return 0;
  const std::int32_t w = image.width, h = image.height;
  auto at = [&](std::int32_t x, std::int32_t y) {
    return &image.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
  };
  const std::vector<float> before = mode == "box3" ? image.rgba : std::vector<float>();
  std::size_t changed = 0;
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      float* p = at(x, y);
      bool fixed = false;
      for (int c = 0; c < 4; ++c) {
        if (std::isfinite(p[c])) continue;
        fixed = true;
        float value = 0.0f;
        if (mode == "box3") {
          double sum = 0.0;
          int count = 0;
          for (std::int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny) {
            for (std::int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx) {
              const float v = before[(static_cast<std::size_t>(ny) * w + nx) * 4 + c];
              if (std::isfinite(v)) sum += v, ++count;
            }
          }
          value = count > 0 ? static_cast<float>(sum / count) : 0.0f;
        }
        p[c] = value;
      }
      changed += fixed ? 1 : 0;
    }
  }
  image.nonfinite = 0;
  return changed;
}

}  // namespace qb::cli
