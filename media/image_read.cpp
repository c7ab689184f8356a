// Reading image files: the checks before and after the library sees them, and
// the mapping of their channels to premultiplied RGBA floats.
#include <OpenImageIO/imageio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "media/channel_map.h"
#include "media/exr_header_budget.h"
#include "media/image_io.h"
#include "media/library_messages.h"

namespace qb::media {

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

// The stored pixel shown at (x, y) under an EXIF orientation (2 to 8), for a
// layer stored w x h.
void StoredAt(int orientation, std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y,
              std::int32_t& sx, std::int32_t& sy) {
  sx = x, sy = y;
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
}

// A plane of w x h values of `size` bytes each, turned as `orientation` says.
template <typename T>
std::vector<T> Turned(const std::vector<T>& plane, std::size_t size, int orientation,
                      std::int32_t w, std::int32_t h) {
  const bool swap = orientation >= 5;
  const std::int32_t dw = swap ? h : w, dh = swap ? w : h;
  std::vector<T> turned(plane.size());
  for (std::int32_t y = 0; y < dh; ++y) {
    for (std::int32_t x = 0; x < dw; ++x) {
      std::int32_t sx = 0, sy = 0;
      StoredAt(orientation, w, h, x, y, sx, sy);
      const T* s = &plane[(static_cast<std::size_t>(sy) * w + sx) * size];
      std::copy(s, s + size, &turned[(static_cast<std::size_t>(y) * dw + x) * size]);
    }
  }
  return turned;
}

// Turns the layer as an EXIF orientation (2 to 8) says, so that it is the
// picture viewers show: mirrored, turned, or both. The windows turn within
// the display window; the extra channels turn with the layer.
void Reorient(Image& image, std::vector<ExtraChannel>& extra, int orientation) {
  if (orientation < 2 || orientation > 8) return;
  const std::int32_t w = image.width, h = image.height;
  const bool swap = orientation >= 5;
  const std::int32_t dw = swap ? h : w, dh = swap ? w : h;
  image.rgba = Turned(image.rgba, 4, orientation, w, h);
  for (ExtraChannel& e : extra) {
    if (!e.data.empty()) {
      e.data = Turned(e.data, OIIO::TypeDesc(e.type).size(), orientation, w, h);
    }
  }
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
// as `type` (unknown: each channel as stored), by scanlines or by whole tiles.
bool ReadRows(OIIO::ImageInput& in, int subimage, const OIIO::ImageSpec& spec, int y, int rows,
              int chbegin, int chend, OIIO::TypeDesc type, void* data) {
  if (spec.tile_width > 0) {
    return in.read_tiles(subimage, 0, spec.x, spec.x + spec.width, y, y + rows, spec.z, spec.z + 1,
                         chbegin, chend, type, data);
  }
  return in.read_scanlines(subimage, 0, y, y + rows, spec.z, chbegin, chend, type, data);
}

// The orientation tag in the first directory of an EXIF block (a TIFF
// header and directories), 1 when there is none or the block is damaged.
int ExifOrientation(const std::uint8_t* exif, std::size_t size) {
  if (size < 8) return 1;
  const bool little = exif[0] == 'I' && exif[1] == 'I';
  if (!little && !(exif[0] == 'M' && exif[1] == 'M')) return 1;
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(little ? exif[at] | exif[at + 1] << 8
                                             : exif[at] << 8 | exif[at + 1]);
  };
  const auto u32 = [&](std::size_t at) {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return 1;
  const std::size_t ifd = u32(4);
  if (ifd > size - 2) return 1;
  const std::size_t entries = u16(ifd);
  for (std::size_t i = 0; i < entries && ifd + 2 + (i + 1) * 12 <= size; ++i) {
    const std::size_t e = ifd + 2 + i * 12;
    // Orientation, one SHORT, held in the entry itself.
    if (u16(e) == 0x0112 && u16(e + 2) == 3 && u32(e + 4) == 1) {
      const std::uint32_t v = u16(e + 8);
      return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    }
  }
  return 1;
}

// The EXIF orientation of a WebP file, which the library does not read: from
// the EXIF chunk of an extended file, 1 when there is none or it cannot be
// read.
int WebpOrientation(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 1;
  const auto u32 = [](const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  };
  int orientation = 1;
  unsigned char head[30];
  // The first chunk of an extended file says whether it holds EXIF.
  if (std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, "RIFF", 4) == 0 &&
      std::memcmp(head + 8, "WEBPVP8X", 8) == 0 && (head[20] & 0x08) != 0) {
    const std::uint64_t riff_end = std::uint64_t{u32(head + 4)} + 8;
    std::uint64_t at = 12;
    unsigned char chunk[8];
    while (at + 8 <= riff_end && at < (1u << 31) &&
           std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 && std::fread(chunk, 1, 8, f) == 8) {
      const std::uint32_t size = u32(chunk + 4);
      if (std::memcmp(chunk, "EXIF", 4) == 0) {
        // The orientation is in the first directory, near the start: of a
        // large block only the start is read.
        const std::uint32_t kept = std::min<std::uint32_t>(size, 1u << 20);
        std::vector<std::uint8_t> exif(kept);
        if (std::fread(exif.data(), 1, kept, f) != kept) break;
        // Some writers keep the "Exif\0\0" of a JPEG segment.
        std::size_t skip = 0;
        if (kept >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) skip = 6;
        orientation = ExifOrientation(exif.data() + skip, kept - skip);
        break;
      }
      at += 8 + std::uint64_t{size} + (size & 1u);
    }
  }
  std::fclose(f);
  return orientation;
}

// The pages of a TIFF file, by following its chain of directories: seeking
// the library from page to page costs time in proportion to the page number.
// 0: not a TIFF file, or a chain that is damaged or loops (the library says).
int CountTiffPages(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  unsigned char head[16] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, f);
  const bool little = got >= 8 && head[0] == 'I' && head[1] == 'I';
  const bool big_endian = got >= 8 && head[0] == 'M' && head[1] == 'M';
  const auto value = [&](const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{p[little ? i : bytes - 1 - i]} << (8 * i);
    return v;
  };
  int pages = 0;
  if (little || big_endian) {
    const std::uint64_t version = value(head + 2, 2);
    const bool bigtiff = version == 43;
    // Classic: 2-byte entry counts, 12-byte entries, 4-byte offsets.
    // BigTIFF: 8, 20 and 8.
    const int count_bytes = bigtiff ? 8 : 2, entry_bytes = bigtiff ? 20 : 12;
    const int offset_bytes = bigtiff ? 8 : 4;
    std::uint64_t at = version == 42 ? value(head + 4, 4) : bigtiff ? value(head + 8, 8) : 0;
    std::vector<std::uint64_t> seen;
    bool sound = version == 42 || (bigtiff && got >= 16);
    while (sound && at != 0) {
      // A chain that goes back to a directory already met loops.
      if (!seen.empty() && at <= seen.back() &&
          std::find(seen.begin(), seen.end(), at) != seen.end()) {
        sound = false;
        break;
      }
      seen.push_back(at);
      unsigned char buf[8];
      if (at > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
          std::fseek(f, static_cast<long>(at), SEEK_SET) != 0 ||
          std::fread(buf, 1, count_bytes, f) != static_cast<std::size_t>(count_bytes)) {
        sound = false;
        break;
      }
      const std::uint64_t entries = value(buf, count_bytes);
      if (entries > (1u << 20)) {
        sound = false;
        break;
      }
      const std::uint64_t next_at = at + count_bytes + entries * entry_bytes;
      if (next_at > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
          std::fseek(f, static_cast<long>(next_at), SEEK_SET) != 0 ||
          std::fread(buf, 1, offset_bytes, f) != static_cast<std::size_t>(offset_bytes) ||
          pages == std::numeric_limits<int>::max()) {
        sound = false;
        break;
      }
      ++pages;
      at = value(buf, offset_bytes);
    }
    if (!sound) pages = 0;
  }
  std::fclose(f);
  return pages;
}

// Parts, pages or frames in an open file: as the reader states it (a movie's
// frame count), or a TIFF file's directories, else counted by seeking, which
// reads headers and decodes no pixels; the file is left at its first part.
// 0: it cannot go back there.
int CountSubimages(OIIO::ImageInput& in, const OIIO::ImageSpec& first, const std::string& path) {
  int n = first.get_int_attribute("oiio:subimages", 0);
  if (n > 0) return n;
  if (std::string_view(in.format_name()) == "tiff") {
    if (const int pages = CountTiffPages(path); pages > 0) return pages;
  }
  n = 1;
  while (n < std::numeric_limits<int>::max() && in.seek_subimage(n, 0)) ++n;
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
  if (const ExrRefusal refused = ExrHeaderOverBudget(path, max_pixels); !refused.why.empty()) {
    if (refused.pixels > 0) {
      throw OverPixelBudget("cannot read \"" + path + "\": " + refused.why, refused.pixels,
                            max_pixels);
    }
    FailRead(path, refused.why);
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
  info.subimages = CountSubimages(*in, spec, path);
  if (info.movie) info.frames = info.subimages;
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
    const bool stated = in->spec().get_int_attribute("oiio:subimages", 0) > 0;
    image.subimages = CountSubimages(*in, in->spec(), path);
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
    if (spec.deep) fail("deep images (many samples a pixel) are not read; flatten it first");
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.depth > 1) {
      fail("unsupported image size or layout");
    }
    const auto pixels = static_cast<std::int64_t>(spec.width) * spec.height;
    if (pixels > max_pixels) {
      throw OverPixelBudget("cannot read \"" + path + "\": " + std::to_string(spec.width) + "x" +
                                std::to_string(spec.height) + " is " + std::to_string(pixels) +
                                " pixels, over the budget of " + std::to_string(max_pixels),
                            pixels, max_pixels);
    }
    if (spec.width > 1'000'000'000 / 4 || spec.height > 1'000'000'000) {
      fail("unsupported image size");
    }
    ReadColour(spec, image);

    const ChannelMap m = MapChannels(spec);
    image.grey = m.grey;
    if (!m.grey) {
      std::string absent;
      for (const auto& [c, name] : {std::pair{m.r, "red"}, {m.g, "green"}, {m.b, "blue"}}) {
        if (c < 0) absent += std::string(absent.empty() ? "" : " or ") + name;
      }
      if (!absent.empty()) image.note = "it has no " + absent + " channel: filled with 0";
    }
    image.alpha = m.a >= 0;
    // The picture's own type, whatever the other channels hold.
    OIIO::TypeDesc picture_type = OIIO::TypeDesc::UINT8;
    for (int c : {m.r, m.g, m.b, m.a}) {
      if (c >= 0 && spec.channelformat(c).size() > picture_type.size()) {
        picture_type = spec.channelformat(c);
      }
    }
    image.data_type = DataTypeOf(picture_type);
    int chbegin = spec.nchannels, chend = 0;
    for (int c : {m.r, m.g, m.b, m.a}) {
      if (c >= 0) chbegin = std::min(chbegin, c), chend = std::max(chend, c + 1);
    }
    const int nc = chend - chbegin;
    image.width = spec.width;
    image.height = spec.height;
    image.depth = DepthOf(picture_type);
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

    // The channels the effect does not see, as stored, while they fit in as
    // many bytes as the layer's own pixels take; [ebegin, eend) spans them.
    std::vector<ExtraChannel> extra;
    std::vector<int> extra_at;              // each one's channel
    std::vector<std::size_t> extra_offset;  // and its place in a pixel of the span
    int ebegin = spec.nchannels, eend = 0;
    std::size_t budget = image.rgba.size() * sizeof(float);
    for (int c = 0; c < spec.nchannels; ++c) {
      if (c == m.r || c == m.g || c == m.b || c == m.a) continue;
      ExtraChannel e;
      e.name = c < static_cast<int>(spec.channelnames.size()) ? spec.channelnames[c] : "";
      const OIIO::TypeDesc type = spec.channelformat(c);
      e.type = type.c_str();
      const std::size_t bytes = static_cast<std::size_t>(pixels) * type.size();
      if (bytes <= budget) {
        budget -= bytes;
        e.data.resize(bytes);
        extra_at.push_back(static_cast<int>(extra.size()));
        ebegin = std::min(ebegin, c), eend = std::max(eend, c + 1);
      }
      extra.push_back(std::move(e));
      extra_offset.push_back(static_cast<std::size_t>(c));
    }
    // Channel numbers become byte offsets within a pixel of the span.
    const std::size_t span_bytes = ebegin < eend ? spec.pixel_bytes(ebegin, eend, true) : 0;
    for (std::size_t& c : extra_offset) {
      const int channel = static_cast<int>(c);
      c = channel > ebegin && channel < eend ? spec.pixel_bytes(ebegin, channel, true) : 0;
    }
    std::vector<std::uint8_t> extra_raw;

    // Row strips of about a million values, whole tiles high for tiled files.
    const int unit = spec.tile_width > 0 ? std::max(spec.tile_height, 1) : 1;
    const std::int64_t row_values = static_cast<std::int64_t>(spec.width) * nc;
    const int strip =
        unit * static_cast<int>(std::clamp<std::int64_t>(
                   (1 << 20) / std::max<std::int64_t>(row_values * unit, 1), 1, spec.height));
    std::vector<float> raw(static_cast<std::size_t>(row_values) *
                           static_cast<std::size_t>(std::min(strip, spec.height)));
    if (span_bytes > 0) {
      extra_raw.resize(span_bytes * static_cast<std::size_t>(spec.width) *
                       static_cast<std::size_t>(std::min(strip, spec.height)));
    }
    for (int row = 0; row < spec.height; row += strip) {
      const int rows = std::min(strip, spec.height - row);
      if (!ReadRows(*in, subimage, spec, spec.y + row, rows, chbegin, chend, OIIO::TypeDesc::FLOAT,
                    raw.data()) ||
          in->has_error()) {
        fail("");
      }
      if (span_bytes > 0) {
        if (!ReadRows(*in, subimage, spec, spec.y + row, rows, ebegin, eend,
                      OIIO::TypeDesc::UNKNOWN, extra_raw.data()) ||
            in->has_error()) {
          fail("");
        }
        const std::size_t n = static_cast<std::size_t>(rows) * spec.width;
        for (int k : extra_at) {
          ExtraChannel& e = extra[k];
          const std::size_t size = OIIO::TypeDesc(e.type).size();
          std::uint8_t* d = &e.data[static_cast<std::size_t>(row) * spec.width * size];
          const std::uint8_t* src = &extra_raw[extra_offset[k]];
          for (std::size_t i = 0; i < n; ++i, d += size, src += span_bytes) {
            std::memcpy(d, src, size);
          }
        }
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
    int orientation = spec.get_int_attribute("Orientation", 1);
    if (spec.find_attribute("Orientation") == nullptr &&
        std::string_view(in->format_name()) == "webp") {
      orientation = WebpOrientation(path);
    }
    Reorient(image, extra, orientation);
    if (!extra.empty()) {
      image.extra = std::make_shared<const std::vector<ExtraChannel>>(std::move(extra));
    }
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
  g.extra = image.extra;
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

void LimitImageLibraryThreads(int threads) {
  OIIO::attribute("threads", threads);
  OIIO::attribute("exr_threads", threads);
}

}  // namespace qb::media
