#include "cli/image_io.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "cli/safe_file.h"

namespace qb::cli {

namespace fs = std::filesystem;

std::recursive_mutex& StderrLock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

// One line of at most a few hundred characters: library messages may span
// several lines and repeat themselves.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  constexpr std::size_t kMax = 300;
  if (out.size() > kMax) out = out.substr(0, kMax) + "...";
  return out;
}

std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty() || a.find(b) != std::string::npos) return a;
  return a + "; " + b;
}

// OpenImageIO keeps errors per thread until they are fetched (and complains at
// exit about any left); every path fetches them.
std::string GlobalError() {
  return OneLine(OIIO::geterror());
}

[[noreturn]] void FailRead(const std::string& path, const std::string& why) {
  throw InputOutputError("cannot read \"" + path + "\": " + why);
}

// Codecs (libpng, libtiff, libjpeg) may print straight to stderr. While an
// image is read or encoded, stderr goes to an anonymous file instead, so what
// they say becomes part of the one line that reports the failure.
class StderrCapture {
 public:
  StderrCapture() : lock_(StderrLock()) {
    std::fflush(stderr);
    file_ = ::memfd_create("quenvale-stderr", MFD_CLOEXEC);
    if (file_ < 0) return;
    saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || ::dup2(file_, 2) < 0) {
      if (saved_ >= 0) ::close(saved_);
      ::close(file_);
      file_ = saved_ = -1;
    }
  }
  ~StderrCapture() { Release(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Restores stderr; returns what was printed meanwhile, as one line.
  std::string Release() {
    if (file_ < 0) {
      if (lock_.owns_lock()) lock_.unlock();
      return {};
    }
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    std::string text(4096, '\0');
    const ssize_t n = ::pread(file_, text.data(), text.size(), 0);
    ::close(file_);
    file_ = saved_ = -1;
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    lock_.unlock();
    return OneLine(text);
  }

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  int file_ = -1;
  int saved_ = -1;
};

int DepthOf(const OIIO::TypeDesc& type) {
  if (type == OIIO::TypeDesc::UINT8 || type == OIIO::TypeDesc::INT8) return 8;
  if (type == OIIO::TypeDesc::UINT16 || type == OIIO::TypeDesc::INT16) return 16;
  return 32;
}

OIIO::TypeDesc TypeOf(int depth) {
  if (depth == 8) return OIIO::TypeDesc::UINT8;
  if (depth == 16) return OIIO::TypeDesc::UINT16;
  return OIIO::TypeDesc::FLOAT;
}

// An OpenEXR file's claims, checked before the library sees the file: its
// reader sizes tables by the data window and the chunk count of each part as
// it opens the file, so a header of a few hundred bytes could otherwise cost
// gigabytes. Returns why the file is refused, or "" (also for anything that
// is not OpenEXR, or too damaged to say: the library reports those).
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

// The channels that hold red, green, blue and alpha (-1: none), by name where
// the file names them, else by count. `grey` copies red to green and blue.
struct ChannelMap {
  int r = -1, g = -1, b = -1, a = -1;
  bool grey = false;
};

ChannelMap MapChannels(const OIIO::ImageSpec& spec) {
  const int nc = spec.nchannels;
  auto find = [&](std::initializer_list<const char*> names) {
    for (int c = 0; c < nc && c < static_cast<int>(spec.channelnames.size()); ++c) {
      for (const char* name : names) {
        if (strcasecmp(spec.channelnames[c].c_str(), name) == 0) return c;
      }
    }
    return -1;
  };
  ChannelMap m;
  m.a = spec.alpha_channel >= 0 && spec.alpha_channel < nc ? spec.alpha_channel
                                                           : find({"A", "alpha"});
  m.r = find({"R", "red"});
  m.g = find({"G", "green"});
  m.b = find({"B", "blue"});
  if (m.r >= 0 || m.g >= 0 || m.b >= 0) return m;
  if (const int y = find({"Y", "luminance"}); y >= 0) {
    m.r = y;
    m.grey = true;
    return m;
  }
  // Unnamed channels: grey, grey+alpha, RGB, RGBA, or more with an alpha.
  if (m.a < 0) m.a = nc == 2 ? 1 : (nc >= 4 ? 3 : -1);
  if (nc == 1 || (nc == 2 && m.a == 1)) {
    m.r = 0;
    m.grey = true;
  } else {
    m.r = 0;
    m.g = std::min(1, nc - 1);
    m.b = std::min(2, nc - 1);
  }
  return m;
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

// Encodes into the open file `fd`: through OpenImageIO's I/O proxy where the
// format has one, so the bytes go through our checked writes as they are
// made; else into an anonymous in-memory file that must read back whole,
// then copied with checked writes. Pixels come a strip of rows at a time.
void Encode(const std::string& shown, const fs::path& target, const Image& geometry,
            const RowSource& rows, int depth, std::string& stored, int fd) {
  auto out = OIIO::ImageOutput::create(target.string());
  if (!out) {
    GlobalError();
    FailWrite(shown, "no image format for the name \"" + target.filename().string() + "\"");
  }
  const bool alpha = out->supports("alpha");
  const int channels = alpha ? 4 : 3;
  const std::int32_t width = geometry.width, height = geometry.height;
  OIIO::ImageSpec spec(width, height, channels, TypeOf(depth));
  if (alpha) {
    spec.channelnames = {"R", "G", "B", "A"};
    spec.alpha_channel = 3;
  } else {
    spec.channelnames = {"R", "G", "B"};
  }
  if (out->supports("origin")) {
    spec.x = geometry.x;
    spec.y = geometry.y;
  }
  if (out->supports("displaywindow") && geometry.full_width > 0) {
    spec.full_x = geometry.full_x;
    spec.full_y = geometry.full_y;
    spec.full_width = geometry.full_width;
    spec.full_height = geometry.full_height;
  }
  if (geometry.pixel_aspect != 1.0f) spec.attribute("PixelAspectRatio", geometry.pixel_aspect);
  if (!geometry.colorspace.empty()) spec.attribute("oiio:ColorSpace", geometry.colorspace);

  CheckedFileOutput proxy(fd);
  int memfd = -1;
  std::string name = target.string();
  if (out->supports("ioproxy")) {
    out->set_ioproxy(&proxy);
  } else {
    memfd = ::memfd_create("quenvale-encode", MFD_CLOEXEC);
    if (memfd < 0) FailWrite(shown, ErrnoText(errno));
    name = "/proc/self/fd/" + std::to_string(memfd);
  }
  struct CloseFd {
    int fd;
    ~CloseFd() {
      if (fd >= 0) ::close(fd);
    }
  } close_memfd{memfd};

  const std::int32_t strip = StripRows(width, height);
  std::vector<float> pixels(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(strip));
  StderrCapture capture;
  const auto stride = static_cast<OIIO::stride_t>(4 * sizeof(float));
  bool ok = out->open(name, spec);
  if (ok) stored = out->spec().format.c_str();
  for (std::int32_t y = 0; ok && y < height; y += strip) {
    const std::int32_t n = std::min(strip, height - y);
    rows(y, n, pixels.data());
    ok = out->write_scanlines(spec.y + y, spec.y + y + n, 0, OIIO::TypeDesc::FLOAT, pixels.data(),
                              stride);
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
  if (memfd < 0) return;

  // A writer without an I/O proxy may not report a short write even into
  // memory (a file size limit applies there too): the encoded file must read
  // back whole.
  {
    auto check = OIIO::ImageInput::create(target.string());
    OIIO::ImageSpec back_spec;
    StderrCapture quiet;
    bool whole = check && check->open(name, back_spec) && back_spec.width == width &&
                 back_spec.height == height && back_spec.nchannels == channels;
    for (std::int32_t y = 0; whole && y < height; y += strip) {
      const std::int32_t n = std::min(strip, height - y);
      whole = check->read_scanlines(0, 0, back_spec.y + y, back_spec.y + y + n, 0, 0, channels,
                                    OIIO::TypeDesc::FLOAT, pixels.data(), stride);
    }
    whole = whole && !check->has_error();
    const std::string why = check ? OneLine(check->geterror()) : "";
    GlobalError();
    quiet.Release();
    if (!whole) {
      FailWrite(shown, "the encoded file does not read back" + (why.empty() ? "" : ": " + why));
    }
  }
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
  info.colorspace = spec.get_string_attribute("oiio:ColorSpace");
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
    image.subimages = CountSubimages(*in, in->spec(), subimage + 1);
    if (image.subimages <= 0) fail("cannot go back to the first part");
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
    image.colorspace = spec.get_string_attribute("oiio:ColorSpace");

    const ChannelMap m = MapChannels(spec);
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
  }
  return image;
}

void CheckWritable(const std::string& path) {
  const fs::path target = Resolve(path);
  const fs::path folder = FolderOf(target);
  CheckReplaceable(path, target);
  if (!OIIO::ImageOutput::create(target.string())) {
    GlobalError();
    FailWrite(path, "no image format for the name \"" + target.filename().string() + "\"");
  }
  CheckFolderTakesFiles(path, folder);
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
