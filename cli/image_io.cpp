#include "cli/image_io.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

namespace qb::cli {

namespace fs = std::filesystem;

namespace {

// The temporary file being written, for the interrupt handler: a fixed
// buffer, so the handler touches nothing that may be half-updated.
char g_pending_path[4096];
volatile std::sig_atomic_t g_pending = 0;

void OnInterrupt(int sig) {
  if (g_pending != 0) ::unlink(g_pending_path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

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

std::string Errno(int err) {
  return std::generic_category().message(err);
}

[[noreturn]] void FailRead(const std::string& path, const std::string& why) {
  throw InputOutputError("cannot read \"" + path + "\": " + why);
}

[[noreturn]] void FailWrite(const std::string& path, const std::string& why) {
  throw InputOutputError("cannot write \"" + path + "\": " + why);
}

// Codecs (libpng, libtiff, libjpeg) may print straight to stderr. While an
// image is read or encoded, stderr goes to an anonymous file instead, so what
// they say becomes part of the one line that reports the failure.
class StderrCapture {
 public:
  StderrCapture() {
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
    if (file_ < 0) return {};
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    std::string text(4096, '\0');
    const ssize_t n = ::pread(file_, text.data(), text.size(), 0);
    ::close(file_);
    file_ = saved_ = -1;
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return OneLine(text);
  }

 private:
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

// What kind of file `st` describes, for refusals.
std::string KindOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (S_ISFIFO(st.st_mode)) return "it is a FIFO, not a regular file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a regular file";
  if (S_ISSOCK(st.st_mode)) return "it is a socket, not a regular file";
  return "not a regular file";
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
bool ReadRows(OIIO::ImageInput& in, const OIIO::ImageSpec& spec, int y, int rows, int chbegin,
              int chend, float* data) {
  if (spec.tile_width > 0) {
    return in.read_tiles(0, 0, spec.x, spec.x + spec.width, y, y + rows, spec.z, spec.z + 1,
                         chbegin, chend, OIIO::TypeDesc::FLOAT, data);
  }
  return in.read_scanlines(0, 0, y, y + rows, spec.z, chbegin, chend, OIIO::TypeDesc::FLOAT, data);
}

fs::path FolderOf(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

// The file a path writes to: symbolic links followed to their end, even when
// it does not exist yet (as a shell's redirection does).
fs::path Resolve(const std::string& path) {
  fs::path p(path);
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) break;
    p = link.is_absolute() ? link : FolderOf(p) / link;
  }
  return p;
}

// Same folder (so the rename is atomic), same extension (it picks the format).
fs::path TemporaryBeside(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  return FolderOf(target) /
         (".quenvale-" + std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" +
          std::to_string(counter++) + target.extension().string());
}

class PendingTemporary {
 public:
  explicit PendingTemporary(const fs::path& path) : path_(path) {
    const std::string s = path.string();
    if (s.size() < sizeof g_pending_path) {
      std::memcpy(g_pending_path, s.c_str(), s.size() + 1);
      g_pending = 1;
    }
  }
  ~PendingTemporary() {
    if (fd_ >= 0) ::close(fd_);
    g_pending = 0;
    if (!committed_) ::unlink(path_.c_str());
  }
  PendingTemporary(const PendingTemporary&) = delete;
  PendingTemporary& operator=(const PendingTemporary&) = delete;

  int fd_ = -1;
  void Committed() {
    g_pending = 0;
    committed_ = true;
  }

 private:
  fs::path path_;
  bool committed_ = false;
};

// The checked write of finished bytes to `target`, reported as `shown`.
void WriteBytes(const std::string& shown, const fs::path& target, const void* data,
                std::size_t size) {
  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  const fs::path temp = TemporaryBeside(target);
  PendingTemporary pending(temp);
  pending.fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (pending.fd_ < 0) {
    FailWrite(shown, "cannot create a file in folder \"" + FolderOf(target).string() +
                         "\": " + Errno(errno));
  }
  if (existed && ::fchmod(pending.fd_, st.st_mode & 07777) != 0) FailWrite(shown, Errno(errno));
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t left = size; left > 0;) {
    const ssize_t n = ::write(pending.fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) FailWrite(shown, n < 0 ? Errno(errno) : "nothing written");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(pending.fd_) != 0) FailWrite(shown, Errno(errno));
  const int fd = pending.fd_;
  pending.fd_ = -1;
  if (::close(fd) != 0) FailWrite(shown, Errno(errno));
  if (::rename(temp.c_str(), target.c_str()) != 0) FailWrite(shown, Errno(errno));
  pending.Committed();
  // The rename is durable only once the folder is.
  const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    const int synced = ::fsync(dir);
    const int err = errno;
    ::close(dir);
    if (synced != 0 && err != EINVAL) FailWrite(shown, "folder not flushed: " + Errno(err));
  }
}

// A file created and removed again shows the folder takes new files; checked
// once a folder.
void CheckFolderTakesFiles(const std::string& shown, const fs::path& folder) {
  static std::set<std::string> checked;
  if (checked.count(folder.string()) != 0) return;
  const fs::path probe = TemporaryBeside(folder / "probe");
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    FailWrite(shown, "folder \"" + folder.string() + "\" is not writable (" + Errno(errno) + ")");
  }
  ::close(fd);
  ::unlink(probe.c_str());
  checked.insert(folder.string());
}

// Encodes the whole file in memory: through OpenImageIO's I/O proxy where the
// format has one, else into an anonymous in-memory file. Either way nothing
// on disk depends on a codec reporting its write errors.
std::vector<unsigned char> Encode(const std::string& shown, const fs::path& target,
                                  const Image& image, int depth, std::string& stored) {
  auto out = OIIO::ImageOutput::create(target.string());
  if (!out) {
    GlobalError();
    FailWrite(shown, "no image format for the name \"" + target.filename().string() + "\"");
  }
  const bool alpha = out->supports("alpha");
  const int channels = alpha ? 4 : 3;
  OIIO::ImageSpec spec(image.width, image.height, channels, TypeOf(depth));
  if (alpha) {
    spec.channelnames = {"R", "G", "B", "A"};
    spec.alpha_channel = 3;
  } else {
    spec.channelnames = {"R", "G", "B"};
  }
  if (out->supports("origin")) {
    spec.x = image.x;
    spec.y = image.y;
  }
  if (out->supports("displaywindow") && image.full_width > 0) {
    spec.full_x = image.full_x;
    spec.full_y = image.full_y;
    spec.full_width = image.full_width;
    spec.full_height = image.full_height;
  }
  if (image.pixel_aspect != 1.0f) spec.attribute("PixelAspectRatio", image.pixel_aspect);

  std::vector<unsigned char> bytes;
  OIIO::Filesystem::IOVecOutput proxy(bytes);
  int memfd = -1;
  std::string name = target.string();
  if (out->supports("ioproxy")) {
    out->set_ioproxy(&proxy);
  } else {
    memfd = ::memfd_create("quenvale-encode", MFD_CLOEXEC);
    if (memfd < 0) FailWrite(shown, Errno(errno));
    name = "/proc/self/fd/" + std::to_string(memfd);
  }
  struct CloseFd {
    int fd;
    ~CloseFd() {
      if (fd >= 0) ::close(fd);
    }
  } close_memfd{memfd};

  StderrCapture capture;
  const auto stride = static_cast<OIIO::stride_t>(4 * sizeof(float));
  bool ok = out->open(name, spec);
  if (ok) stored = out->spec().format.c_str();
  ok = ok && out->write_image(OIIO::TypeDesc::FLOAT, image.rgba.data(), stride);
  ok = out->close() && ok;
  const std::string chatter = capture.Release();
  if (!ok) {
    const std::string why = Join(Join(OneLine(out->geterror()), GlobalError()), chatter);
    FailWrite(shown, why.empty() ? "the encoder failed" : why);
  }
  // Messages of a writer that reports success are not failures (some print
  // notes about metadata they leave out).
  out->geterror();
  GlobalError();
  if (memfd >= 0) {
    // A writer without an I/O proxy may not report a short write even into
    // memory (a file size limit applies there too): the encoded file must
    // read back whole.
    auto check = OIIO::ImageInput::create(target.string());
    OIIO::ImageSpec back_spec;
    std::vector<float> back(image.rgba.size());
    StderrCapture quiet;
    const bool whole =
        check && check->open(name, back_spec) && back_spec.width == image.width &&
        back_spec.height == image.height && back_spec.nchannels == channels &&
        check->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, back.data(), stride) &&
        !check->has_error();
    const std::string why = check ? OneLine(check->geterror()) : "";
    GlobalError();
    quiet.Release();
    if (!whole) {
      FailWrite(shown, "the encoded file does not read back" + (why.empty() ? "" : ": " + why));
    }
    struct stat st {};
    if (::fstat(memfd, &st) != 0) FailWrite(shown, Errno(errno));
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pread(memfd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) FailWrite(shown, n < 0 ? Errno(errno) : "encoded file shrank");
      done += static_cast<std::size_t>(n);
    }
  }
  return bytes;
}

}  // namespace

void CheckInputFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    FailRead(path, errno == ENOENT ? std::string("no such file") : Errno(errno));
  }
  if (!S_ISREG(st.st_mode)) FailRead(path, KindOf(st));
}

Image ReadImage(const std::string& path, std::int64_t max_pixels) {
  CheckInputFile(path);

  Image image;
  std::string chatter;
  {
    StderrCapture capture;
    // Straight-alpha files are taken as stored and associated here in float:
    // OpenImageIO's own association of 8-bit data rounds down.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
      chatter = capture.Release();
      std::string why = Join(GlobalError(), chatter);
      FailRead(path, why.empty() ? "not an image file that can be read" : why);
    }
    auto fail = [&](const std::string& what) {
      const std::string libs = Join(OneLine(in->geterror()), GlobalError());
      const std::string printed = capture.Release();
      FailRead(path, Join(Join(what, libs), printed));
    };
    const OIIO::ImageSpec spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.depth > 1) {
      fail("unsupported image size or layout");
    }
    if (spec.get_int_attribute("oiio:Movie", 0) != 0) {
      fail(
          "movies are not read frame by frame; convert it to an image sequence first "
          "(such as clip.%04d.png) and render that with -i clip.%04d.png");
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
    // Counted, not read; a movie's frame count or a few parts are enough to say.
    image.subimages = spec.get_int_attribute("oiio:subimages", 0);
    if (image.subimages <= 0) {
      image.subimages = 1;
      while (image.subimages < 64 && in->seek_subimage(image.subimages, 0)) ++image.subimages;
      in->geterror();
      if (!in->seek_subimage(0, 0)) fail("cannot go back to the first part");
    }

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
      if (!ReadRows(*in, spec, spec.y + row, rows, chbegin, chend, raw.data()) || in->has_error()) {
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
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    FailWrite(path, "folder \"" + folder.string() + "\" does not exist");
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) FailWrite(path, KindOf(st));
    // Like cp: a file without write permission is not replaced, even by root.
    if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
      FailWrite(path, "the file is read-only");
    }
  }
  if (!OIIO::ImageOutput::create(target.string())) {
    GlobalError();
    FailWrite(path, "no image format for the name \"" + target.filename().string() + "\"");
  }
  CheckFolderTakesFiles(path, folder);
}

std::string WriteImage(const std::string& path, const Image& image, int depth) {
  CheckWritable(path);
  const fs::path target = Resolve(path);
  std::string stored;
  const std::vector<unsigned char> bytes = Encode(path, target, image, depth, stored);
  WriteBytes(path, target, bytes.data(), bytes.size());
  return stored;
}

void WriteTextFile(const std::string& path, const std::string& text) {
  const fs::path target = Resolve(path);
  std::error_code ec;
  if (!fs::is_directory(FolderOf(target), ec)) {
    FailWrite(path, "folder \"" + FolderOf(target).string() + "\" does not exist");
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) FailWrite(path, KindOf(st));
    if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
      FailWrite(path, "the file is read-only");
    }
  }
  WriteBytes(path, target, text.data(), text.size());
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(Resolve(a), ec) == fs::weakly_canonical(Resolve(b), ec);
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

void InstallInterruptCleanup() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored on entry (nohup, background jobs) stays ignored.
    if (std::signal(sig, OnInterrupt) == SIG_IGN) std::signal(sig, SIG_IGN);
  }
}

}  // namespace qb::cli
