// Writing image files: encoded through OpenImageIO straight into the safe-file
// layer's temporary file, with checked writes.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "media/image_io.h"
#include "media/library_messages.h"
#include "media/safe_file.h"

namespace qb::media {

namespace fs = std::filesystem;

namespace {

OIIO::TypeDesc TypeOf(int depth) {
  if (depth == 8) return OIIO::TypeDesc::UINT8;
  if (depth == 16) return OIIO::TypeDesc::UINT16;
  return OIIO::TypeDesc::FLOAT;
}

// An encoder's output, written straight into our file with checked writes.
// A failed write is remembered here, so a codec that ignores the short count
// it gets cannot make a broken file pass as written.
class CheckedFileOutput final : public OIIO::Filesystem::IOProxy {
 public:
  explicit CheckedFileOutput(int fd) : IOProxy("", IOProxy::Write), fd_(fd) {}
  const char* proxytype() const override { return "checked-file"; }
  void close() override { m_mode = Closed; }  // the descriptor is the caller's
  size_t write(const void* buf, size_t size) override {
    const size_t n = pwrite(buf, size, m_pos);
    m_pos += static_cast<std::int64_t>(n);
    return n;
  }
  size_t pwrite(const void* buf, size_t size, int64_t offset) override {
    if (error_ != 0) return 0;
    if (offset < 0 || !WriteAllAt(fd_, buf, size, offset)) {
      error_ = offset < 0 ? EINVAL : errno;
      return 0;
    }
    end_ = std::max(end_, offset + static_cast<std::int64_t>(size));
    return size;
  }
  size_t read(void* buf, size_t size) override {
    const size_t n = pread(buf, size, m_pos);
    m_pos += static_cast<std::int64_t>(n);
    return n;
  }
  size_t pread(void* buf, size_t size, int64_t offset) override {
    const ssize_t n = ::pread(fd_, buf, size, static_cast<off_t>(offset));
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  size_t size() const override { return static_cast<size_t>(end_); }
  int failure() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
  std::int64_t end_ = 0;
};

// Rows in strips of about a million floats (at least one row).
std::int32_t StripRows(std::int32_t width, std::int32_t height) {
  const std::int64_t row = std::max<std::int64_t>(std::int64_t{width} * 4, 1);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>((1 << 20) / row, 1, height));
}

// Writers that refuse one colour channel, or one with an alpha (DPX aborts
// on the latter), by OpenImageIO's format names: they get RGB or RGBA.
bool TakesGrey(const std::string& format, bool alpha) {
  static constexpr std::string_view kNoGrey[] = {"gif", "hdr", "heif", "iff", "webp"};
  static constexpr std::string_view kNoGreyAlpha[] = {"bmp", "dpx", "jpeg2000", "pnm"};
  const auto in = [&](const auto& list) {
    return std::find(std::begin(list), std::end(list), format) != std::end(list);
  };
  return !in(kNoGrey) && !(alpha && in(kNoGreyAlpha));
}

std::string LowerExtension(const fs::path& target) {
  std::string ext = target.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Formats that hold grey alone: the greymap names of PNM, and depth files.
bool GreyOnly(const std::string& format, const fs::path& target) {
  const std::string ext = LowerExtension(target);
  return format == "zfile" || (format == "pnm" && (ext == ".pgm" || ext == ".pbm"));
}

// A pixmap name holds colour, even of a grey picture.
bool ColourOnly(const std::string& format, const fs::path& target) {
  return format == "pnm" && LowerExtension(target) == ".ppm";
}

// JPEG holds an ICC profile in APP2 segments of at most this many bytes, each
// numbered by one byte: 255 of them at most.
constexpr std::size_t kJpegIccSegment = 65519;
constexpr std::size_t kJpegIccSegments = 255;

bool JpegIccAddedAfter(const std::string& format, const Image& geometry) {
  return format == "jpeg" && geometry.icc.size() > kJpegIccSegment &&
         geometry.icc.size() <= kJpegIccSegment * kJpegIccSegments;
}

// Adds `icc` to the JPEG file `fd` as numbered APP2 segments after its
// leading APP0 and APP1 segments (JFIF, EXIF), where readers look for it.
void AddJpegIcc(const std::string& shown, int fd, const std::vector<std::uint8_t>& icc) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) FailWrite(shown, ErrnoText(errno));
  std::vector<std::uint8_t> file(static_cast<std::size_t>(st.st_size));
  for (std::size_t at = 0; at < file.size();) {
    const ssize_t n = ::pread(fd, file.data() + at, file.size() - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) FailWrite(shown, n < 0 ? ErrnoText(errno) : "the encoded file shrank");
    at += static_cast<std::size_t>(n);
  }
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) {
    FailWrite(shown, "the encoder wrote no JPEG file");
  }
  std::size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF &&
         (file[at + 1] == 0xE0 || file[at + 1] == 0xE1)) {
    at += 2 + (static_cast<std::size_t>(file[at + 2]) << 8 | file[at + 3]);
  }
  at = std::min(at, file.size());
  const std::size_t count = (icc.size() + kJpegIccSegment - 1) / kJpegIccSegment;
  std::vector<std::uint8_t> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
  static constexpr char kTag[] = "ICC_PROFILE";  // with its terminating 0
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t from = k * kJpegIccSegment;
    const std::size_t n = std::min(kJpegIccSegment, icc.size() - from);
    const std::size_t length = 2 + sizeof kTag + 2 + n;
    out.insert(out.end(), {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length & 0xFF)});
    out.insert(out.end(), kTag, kTag + sizeof kTag);
    out.push_back(static_cast<std::uint8_t>(k + 1));
    out.push_back(static_cast<std::uint8_t>(count));
    out.insert(out.end(), icc.begin() + static_cast<std::ptrdiff_t>(from),
               icc.begin() + static_cast<std::ptrdiff_t>(from + n));
  }
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
  // The file only grows: written over from the start, nothing is left over.
  if (!WriteAllAt(fd, out.data(), out.size(), 0)) FailWrite(shown, ErrnoText(errno));
}

// Formats that hold channels of any name beside the picture's.
bool HoldsAnyChannels(const std::string& format) {
  return format == "openexr" || format == "tiff";
}

// Whether an extra channel still matches the layer it came with.
bool AtLayerSize(const ExtraChannel& e, const Image& geometry) {
  return !e.data.empty() && e.data.size() == static_cast<std::size_t>(geometry.width) *
                                                 geometry.height * OIIO::TypeDesc(e.type).size();
}

// The extra channels `format` stores of `geometry`, in order.
std::vector<const ExtraChannel*> StoredExtras(const std::string& format, const Image& geometry) {
  std::vector<const ExtraChannel*> stored;
  if (!geometry.extra || !HoldsAnyChannels(format)) return stored;
  for (const ExtraChannel& e : *geometry.extra) {
    if (AtLayerSize(e, geometry)) stored.push_back(&e);
  }
  return stored;
}

// What is stored for `geometry` in the format `out` writes to `target`: its
// layout (grey or colour, alpha) and data type where the format holds them
// (else colour, no alpha, and the writer's nearest type), its windows, pixel
// aspect and colour metadata. Formats that keep origins but no display
// window at its own place (TIFF, DPX) get the display window moved to 0,0,
// the data window keeping its place in it.
OIIO::ImageSpec OutputSpec(const OIIO::ImageOutput& out, const fs::path& target,
                           const Image& geometry, int depth) {
  const std::string format = out.format_name();
  bool alpha = geometry.alpha && out.supports("alpha");
  bool grey = geometry.grey;
  if (GreyOnly(format, target)) {
    grey = true;
    alpha = false;
  } else if (grey && (!TakesGrey(format, alpha) || ColourOnly(format, target))) {
    grey = false;
  }
  // These readers give RGBA whatever was written: so is it stored.
  if (format == "gif" || format == "ico") grey = false, alpha = true;
  const int channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
  const OIIO::TypeDesc type =
      geometry.data_type.empty() ? TypeOf(depth) : OIIO::TypeDesc(geometry.data_type);
  const std::vector<const ExtraChannel*> extras = StoredExtras(format, geometry);
  OIIO::ImageSpec spec(geometry.width, geometry.height, channels + static_cast<int>(extras.size()),
                       type);
  spec.channelnames =
      grey ? std::vector<std::string>{"Y"} : std::vector<std::string>{"R", "G", "B"};
  if (alpha) {
    spec.channelnames.emplace_back("A");
    spec.alpha_channel = channels - 1;
  }
  // Extra channels keep their names, and their own data types where the
  // format has a type a channel.
  bool mixed = false;
  for (const ExtraChannel* e : extras) {
    spec.channelnames.push_back(e->name);
    mixed = mixed || OIIO::TypeDesc(e->type) != type;
  }
  if (mixed && out.supports("channelformats")) {
    spec.channelformats.assign(static_cast<std::size_t>(channels), type);
    for (const ExtraChannel* e : extras) spec.channelformats.emplace_back(e->type);
  }
  const bool framed = geometry.full_width > 0;
  if (out.supports("displaywindow") && out.supports("negativeorigin")) {
    spec.x = geometry.x;
    spec.y = geometry.y;
    if (framed) {
      spec.full_x = geometry.full_x;
      spec.full_y = geometry.full_y;
      spec.full_width = geometry.full_width;
      spec.full_height = geometry.full_height;
    }
  } else if (out.supports("origin")) {
    spec.x = geometry.x - (framed ? geometry.full_x : 0);
    spec.y = geometry.y - (framed ? geometry.full_y : 0);
    if (!out.supports("negativeorigin")) spec.x = std::max(spec.x, 0), spec.y = std::max(spec.y, 0);
    if (framed) {
      spec.full_x = 0;
      spec.full_y = 0;
      spec.full_width = geometry.full_width;
      spec.full_height = geometry.full_height;
    }
  }
  if (geometry.pixel_aspect != 1.0f) spec.attribute("PixelAspectRatio", geometry.pixel_aspect);
  if (!geometry.colorspace.empty()) spec.attribute("oiio:ColorSpace", geometry.colorspace);
  // A JPEG profile of more than one segment is added after encoding
  // (AddJpegIcc): the library's writer misplaces the last segment's bytes.
  if (!geometry.icc.empty() && !(format == "jpeg" && geometry.icc.size() > kJpegIccSegment)) {
    spec.attribute("ICCProfile",
                   OIIO::TypeDesc(OIIO::TypeDesc::UINT8, static_cast<int>(geometry.icc.size())),
                   geometry.icc.data());
  }
  if (geometry.gamma > 0.0f) spec.attribute("oiio:Gamma", geometry.gamma);
  if (geometry.chromaticities.size() == 8) {
    spec.attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8),
                   geometry.chromaticities.data());
  }
  return spec;
}

// Writers that make no file: one draws on the terminal, one discards.
bool MakesNoFile(std::string_view format) {
  return format == "term" || format == "null";
}

// The TIFF writer reads its first directory back when it adds its EXIF block
// (a colour space is enough), and its I/O proxy hooks cannot read: the file
// would lose its header. It is encoded in memory as writers without a proxy.
bool EncodesThroughProxy(const OIIO::ImageOutput& out) {
  return out.supports("ioproxy") && std::string_view(out.format_name()) != "tiff";
}

std::string FdName(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Rows of a strip for an open output: whole tiles high where the writer made
// its file tiled (some take nothing but tiles).
std::int32_t StripRowsFor(const OIIO::ImageSpec& spec, std::int32_t width, std::int32_t height) {
  const std::int32_t strip = StripRows(width, height);
  if (spec.tile_width <= 0) return strip;
  const std::int32_t unit = std::max(spec.tile_height, 1);
  return std::max(unit, strip / unit * unit);
}

// The encoded file behind descriptor `fd` must read back whole through the
// writer's own format: the stored size and channels, every pixel decoded.
void CheckReadsBack(const std::string& shown, const char* format, int fd,
                    const OIIO::ImageSpec& stored) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) FailWrite(shown, ErrnoText(errno));
  if (st.st_size == 0) FailWrite(shown, "the encoder wrote nothing");
  StderrCapture quiet;
  auto in = OIIO::ImageInput::create(format);
  OIIO::ImageSpec back;
  bool whole = in && in->open(FdName(fd), back) && back.width == stored.width &&
               back.height == stored.height &&
               (back.nchannels == stored.nchannels ||
                // an opaque alpha channel may be left out (WebP does)
                (stored.alpha_channel >= 0 && back.nchannels == stored.nchannels - 1));
  if (whole) {
    const std::int32_t strip = StripRowsFor(back, back.width, back.height);
    // Decoded in the stored type: nothing is converted that is not kept.
    std::vector<unsigned char> pixels(back.scanline_bytes(true) *
                                      static_cast<std::size_t>(std::min(strip, back.height)));
    for (std::int32_t y = 0; whole && y < back.height; y += strip) {
      const std::int32_t n = std::min(strip, back.height - y);
      whole = back.tile_width > 0
                  ? in->read_tiles(0, 0, back.x, back.x + back.width, back.y + y, back.y + y + n,
                                   back.z, back.z + 1, 0, back.nchannels, OIIO::TypeDesc::UNKNOWN,
                                   pixels.data())
                  : in->read_scanlines(0, 0, back.y + y, back.y + y + n, 0, 0, back.nchannels,
                                       OIIO::TypeDesc::UNKNOWN, pixels.data());
    }
    whole = in->close() && whole && !in->has_error();
  }
  const std::string why = Join(in ? OneLine(in->geterror()) : "", GlobalError());
  quiet.Release();
  if (!whole) {
    FailWrite(shown, "the encoded file does not read back" + (why.empty() ? "" : ": " + why));
  }
}

// Packs a strip of RGBA pixels for a stored layout of `channels`, in place
// and keeping four floats a pixel: RGB and RGBA take the first three or four,
// grey takes red (the luma of a colour pixel, Rec. 709 weights, for formats
// that hold grey alone) and grey+alpha has its alpha second.
void PackChannels(int channels, float* rgba, std::size_t pixels) {
  if (channels > 2) return;
  for (float* p = rgba; p != rgba + pixels * 4; p += 4) {
    if (p[0] != p[1] || p[1] != p[2]) p[0] = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    p[1] = p[3];
  }
}

// Encodes into the open file `fd`: through OpenImageIO's I/O proxy where the
// format has one, so the bytes go through our checked writes as they are
// made; else into an anonymous in-memory file, then copied with checked
// writes. Pixels come a strip of rows at a time. What was encoded must read
// back from those very bytes before the file is kept.
void Encode(const std::string& shown, const fs::path& target, const Image& geometry,
            const RowSource& rows, int depth, std::string& stored, int fd) {
  auto out = OIIO::ImageOutput::create(target.string());
  if (!out) {
    GlobalError();
    FailWrite(shown, "no image format for the name \"" + target.filename().string() + "\"");
  }
  const OIIO::ImageSpec spec = OutputSpec(*out, target, geometry, depth);
  const std::int32_t width = geometry.width, height = geometry.height;

  CheckedFileOutput proxy(fd);
  int memfd = -1;
  std::string name = target.string();
  if (EncodesThroughProxy(*out)) {
    out->set_ioproxy(&proxy);
  } else {
    memfd = ::memfd_create("quenvale-encode", MFD_CLOEXEC);
    if (memfd < 0) FailWrite(shown, ErrnoText(errno));
    name = FdName(memfd);
  }
  const OwnedFd close_memfd{memfd};

  StderrCapture capture;
  const auto stride = static_cast<OIIO::stride_t>(4 * sizeof(float));
  bool ok = out->open(name, spec);
  OIIO::ImageSpec opened = ok ? out->spec() : spec;
  if (ok) stored = opened.format.c_str();
  const std::int32_t strip = StripRowsFor(opened, width, height);
  std::vector<float> pixels(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(strip));
  const std::vector<const ExtraChannel*> extras = StoredExtras(out->format_name(), geometry);
  const int picture_channels = spec.nchannels - static_cast<int>(extras.size());
  // With extra channels a strip is assembled as the file stores it: the
  // picture's channels converted from float, the others copied (or converted
  // to the one type of a format without a type a channel).
  const std::size_t pixel_bytes = ok && !extras.empty() ? opened.pixel_bytes(true) : 0;
  std::vector<std::uint8_t> native(pixel_bytes * static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(strip));
  for (std::int32_t y = 0; ok && y < height; y += strip) {
    const std::int32_t n = std::min(strip, height - y);
    rows(y, n, pixels.data());
    PackChannels(picture_channels, pixels.data(), static_cast<std::size_t>(width) * n);
    OIIO::TypeDesc format = OIIO::TypeDesc::FLOAT;
    const void* data = pixels.data();
    OIIO::stride_t xstride = stride;
    if (pixel_bytes > 0) {
      const auto px = static_cast<OIIO::stride_t>(pixel_bytes);
      ok = OIIO::convert_image(picture_channels, width, n, 1, pixels.data(), OIIO::TypeDesc::FLOAT,
                               stride, stride * width, OIIO::AutoStride, native.data(),
                               opened.channelformat(0), px, px * width, OIIO::AutoStride);
      for (std::size_t k = 0; ok && k < extras.size(); ++k) {
        const int c = picture_channels + static_cast<int>(k);
        const OIIO::TypeDesc from(extras[k]->type);
        const auto size = static_cast<OIIO::stride_t>(from.size());
        ok = OIIO::convert_image(
            1, width, n, 1, &extras[k]->data[static_cast<std::size_t>(y) * width * from.size()],
            from, size, size * width, OIIO::AutoStride,
            native.data() + opened.pixel_bytes(0, c, true), opened.channelformat(c), px, px * width,
            OIIO::AutoStride);
      }
      format = OIIO::TypeDesc::UNKNOWN;
      data = native.data();
      xstride = px;
    }
    ok = ok && (opened.tile_width > 0
                    ? out->write_tiles(spec.x, spec.x + width, spec.y + y, spec.y + y + n, spec.z,
                                       spec.z + 1, format, data, xstride)
                    : out->write_scanlines(spec.y + y, spec.y + y + n, 0, format, data, xstride));
  }
  ok = out->close() && ok;
  const std::string chatter = capture.Release();
  if (proxy.failure() != 0) {
    out->geterror();
    GlobalError();
    FailWrite(shown, ErrnoText(proxy.failure()));
  }
  if (!ok) {
    const std::string why = Join(Join(OneLine(out->geterror()), GlobalError()), chatter);
    FailWrite(shown, why.empty() ? "the encoder failed" : why);
  }
  // Messages of a writer that reports success are not failures (some print
  // notes about metadata they leave out).
  out->geterror();
  GlobalError();
  if (JpegIccAddedAfter(out->format_name(), geometry)) {
    AddJpegIcc(shown, memfd >= 0 ? memfd : fd, geometry.icc);
  }

  // A writer may report success for a file it did not finish (a short write
  // it ignored, a header it could not complete): it must read back whole.
  CheckReadsBack(shown, out->format_name(), memfd >= 0 ? memfd : fd, opened);
  if (memfd < 0) return;
  std::vector<unsigned char> chunk(1 << 20);
  for (std::int64_t at = 0;;) {
    const ssize_t n = ::pread(memfd, chunk.data(), chunk.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailWrite(shown, ErrnoText(errno));
    if (n == 0) break;
    if (!WriteAllAt(fd, chunk.data(), static_cast<std::size_t>(n), at)) {
      FailWrite(shown, ErrnoText(errno));
    }
    at += n;
  }
}

// Whether files of `target`'s format can be made here, asked once a format: a
// writer that makes no file is refused, and so is one whose tiny test image
// does not read back (an encoder missing or broken in this build).
void CheckFormatWritable(const std::string& shown, const fs::path& target) {
  auto out = OIIO::ImageOutput::create(target.string());
  if (!out) {
    GlobalError();
    FailWrite(shown, "no image format for the name \"" + target.filename().string() + "\"");
  }
  const std::string format = out->format_name();
  out.reset();
  if (MakesNoFile(format)) FailWrite(shown, "the " + format + " format makes no file");

  static std::mutex mutex;
  static std::map<std::string, std::string> refusals;
  const std::lock_guard lock(mutex);
  auto known = refusals.find(format);
  if (known == refusals.end()) {
    std::string why;
    try {
      const int memfd = ::memfd_create("quenvale-probe", MFD_CLOEXEC);
      if (memfd < 0) FailWrite(shown, ErrnoText(errno));
      const OwnedFd close_memfd{memfd};
      Image tiny;
      tiny.width = 4;
      tiny.height = 2;
      const RowSource ramp = [](std::int32_t y, std::int32_t n, float* rgba) {
        for (std::int32_t i = 0; i < n * 4 * 4; ++i) {
          rgba[i] = static_cast<float>((y * 16 + i) % 7) / 6.0f;
        }
      };
      std::string stored;
      Encode(shown, target, tiny, ramp, 8, stored, memfd);
    } catch (const InputOutputError& e) {
      why = e.what();
      const std::string prefix = "cannot write \"" + shown + "\": ";
      if (why.rfind(prefix, 0) == 0) why.erase(0, prefix.size());
      if (why.empty()) why = "the encoder failed";
    }
    known = refusals.emplace(format, why).first;
  }
  if (!known->second.empty()) {
    FailWrite(shown, format + " files cannot be made here: " + known->second);
  }
}

}  // namespace

ExtraChannelFate ExtraChannelsFor(const std::string& path, const Image& geometry,
                                  const std::string& stored) {
  ExtraChannelFate fate;
  if (!geometry.extra) return fate;
  auto out = OIIO::ImageOutput::create(Resolve(path).string());
  GlobalError();
  const bool holds = out && HoldsAnyChannels(out->format_name());
  const bool one_type = out && !out->supports("channelformats");
  const OIIO::TypeDesc file_type(stored);
  for (const ExtraChannel& e : *geometry.extra) {
    if (e.data.empty()) {
      fate.over_budget.push_back(e.name);
    } else if (!AtLayerSize(e, geometry)) {
      fate.not_at_size.push_back(e.name);
    } else if (!holds) {
      fate.no_place.push_back(e.name);
    } else {
      fate.stored.push_back(e.name);
      // Float holds every half and 8- or 16-bit value; else only the same type.
      const OIIO::TypeDesc type(e.type);
      if (one_type && type != file_type &&
          !(file_type == OIIO::TypeDesc::FLOAT && type.size() <= 2)) {
        fate.narrowed.push_back(e.name);
      }
    }
  }
  return fate;
}

void CheckWritable(const std::string& path) {
  const fs::path target = Resolve(path);
  CheckReplaceable(path, target);
  CheckFormatWritable(path, target);
  CheckFolderTakesFiles(path, FolderOf(target));
}

std::string WriteImage(const std::string& path, const Image& geometry, const RowSource& rows,
                       int depth) {
  CheckWritable(path);
  const fs::path target = Resolve(path);
  std::string stored;
  CommitFile(path, target,
             [&](int fd) { Encode(path, target, geometry, rows, depth, stored, fd); });
  return stored;
}

std::string WriteImage(const std::string& path, const Image& image, int depth) {
  return WriteImage(
      path, image,
      [&](std::int32_t y, std::int32_t n, float* rgba) {
        const auto begin = image.rgba.begin() + static_cast<std::ptrdiff_t>(y) * image.width * 4;
        std::copy(begin, begin + static_cast<std::ptrdiff_t>(n) * image.width * 4, rgba);
      },
      depth);
}

}  // namespace qb::media
