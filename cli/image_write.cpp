// Writing image files: encoded through OpenImageIO straight into the safe-file
// layer's temporary file, with checked writes.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/image_io.h"
#include "cli/library_messages.h"
#include "cli/safe_file.h"

namespace qb::cli {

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

// What is stored for `geometry` in the format `out` writes: RGBA where the
// format holds alpha, else RGB, in the data type `depth` picks, with the
// origin, display window, pixel aspect and colour space where it holds them.
OIIO::ImageSpec OutputSpec(const OIIO::ImageOutput& out, const Image& geometry, int depth) {
  const bool alpha = out.supports("alpha");
  const int channels = alpha ? 4 : 3;
  OIIO::ImageSpec spec(geometry.width, geometry.height, channels, TypeOf(depth));
  if (alpha) {
    spec.channelnames = {"R", "G", "B", "A"};
    spec.alpha_channel = 3;
  } else {
    spec.channelnames = {"R", "G", "B"};
  }
  if (out.supports("origin")) {
    spec.x = geometry.x;
    spec.y = geometry.y;
  }
  if (out.supports("displaywindow") && geometry.full_width > 0) {
    spec.full_x = geometry.full_x;
    spec.full_y = geometry.full_y;
    spec.full_width = geometry.full_width;
    spec.full_height = geometry.full_height;
  }
  if (geometry.pixel_aspect != 1.0f) spec.attribute("PixelAspectRatio", geometry.pixel_aspect);
  if (!geometry.colorspace.empty()) spec.attribute("oiio:ColorSpace", geometry.colorspace);

  return spec;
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
  const OIIO::ImageSpec spec = OutputSpec(*out, geometry, depth);
  const int channels = spec.nchannels;
  const std::int32_t width = geometry.width, height = geometry.height;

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

}  // namespace qb::cli
