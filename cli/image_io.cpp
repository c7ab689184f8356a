#include "cli/image_io.h"

#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// One line: OpenImageIO's messages may span several.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// OpenImageIO keeps errors per thread until they are fetched (and complains at
// exit about any left); every failure path fetches them.
std::string GlobalError() {
  return OneLine(OIIO::geterror());
}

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

fs::path FolderOf(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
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
    g_pending = 0;
    if (!committed_) {
      std::error_code ec;
      fs::remove(path_, ec);
    }
  }
  PendingTemporary(const PendingTemporary&) = delete;
  PendingTemporary& operator=(const PendingTemporary&) = delete;

  // Renames the finished temporary over the target.
  void Commit(const fs::path& target) {
    std::error_code ec;
    fs::rename(path_, target, ec);
    if (ec) throw InputOutputError("cannot write \"" + target.string() + "\": " + ec.message());
    g_pending = 0;
    committed_ = true;
  }

 private:
  fs::path path_;
  bool committed_ = false;
};

}  // namespace

Image ReadImage(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw InputOutputError("cannot read \"" + path + "\": no such file");
  if (fs::is_directory(path, ec)) {
    throw InputOutputError("cannot read \"" + path + "\": it is a folder");
  }
  // Straight-alpha files are taken as stored and associated here in float:
  // OpenImageIO's own association of 8-bit data rounds down.
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path, &config);
  if (!in) {
    std::string why = GlobalError();
    if (why.empty()) why = "not an image file that can be read";
    throw InputOutputError("cannot read \"" + path + "\": " + why);
  }
  const OIIO::ImageSpec spec = in->spec();
  if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.width > 65536 ||
      spec.height > 65536) {
    throw InputOutputError("cannot read \"" + path + "\": unsupported image size");
  }
  const int nc = spec.nchannels;
  std::vector<float> raw(static_cast<std::size_t>(spec.width) * spec.height * nc);
  if (!in->read_image(0, 0, 0, nc, OIIO::TypeDesc::FLOAT, raw.data())) {
    std::string why = OneLine(in->geterror());
    GlobalError();
    throw InputOutputError("cannot read \"" + path + "\": " + (why.empty() ? "read failed" : why));
  }
  in->close();

  Image image;
  image.width = spec.width;
  image.height = spec.height;
  image.depth = DepthOf(spec.format);
  image.rgba.resize(static_cast<std::size_t>(spec.width) * spec.height * 4);
  // Channel roles: grey, grey+alpha, RGB, RGBA, or more channels with an alpha.
  const int alpha =
      spec.alpha_channel >= 0 ? spec.alpha_channel : (nc == 2 ? 1 : (nc >= 4 ? 3 : -1));
  const bool grey = nc == 1 || (nc == 2 && alpha == 1);
  const bool straight = alpha >= 0 && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;
  for (std::size_t i = 0, n = static_cast<std::size_t>(spec.width) * spec.height; i < n; ++i) {
    const float* s = &raw[i * nc];
    float* d = &image.rgba[i * 4];
    d[0] = s[0];
    d[1] = grey ? s[0] : s[1 < nc ? 1 : 0];
    d[2] = grey ? s[0] : s[2 < nc ? 2 : 0];
    d[3] = alpha >= 0 ? s[alpha] : 1.0f;
    if (straight) {
      for (int c = 0; c < 3; ++c) d[c] *= d[3];
    }
  }
  return image;
}

void CheckWritable(const std::string& path) {
  const fs::path target(path);
  const fs::path folder = FolderOf(target);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    throw InputOutputError("cannot write \"" + path + "\": folder \"" + folder.string() +
                           "\" does not exist");
  }
  if (fs::is_directory(target, ec)) {
    throw InputOutputError("cannot write \"" + path + "\": it is a folder");
  }
  if (!OIIO::ImageOutput::create(path)) {
    GlobalError();
    throw InputOutputError("cannot write \"" + path + "\": no image format for the name \"" +
                           target.filename().string() + "\"");
  }
}

void WriteImage(const std::string& path, const Image& image, int depth) {
  CheckWritable(path);
  const fs::path target(path);
  auto out = OIIO::ImageOutput::create(path);
  if (!out) {
    GlobalError();
    throw InputOutputError("cannot write \"" + path + "\": no image format for this name");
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
  const fs::path temp = TemporaryBeside(target);
  PendingTemporary pending(temp);
  const auto stride = static_cast<OIIO::stride_t>(4 * sizeof(float));
  const bool ok = out->open(temp.string(), spec) &&
                  out->write_image(OIIO::TypeDesc::FLOAT, image.rgba.data(), stride) &&
                  out->close();
  if (!ok) {
    std::string why = OneLine(out->geterror());
    GlobalError();
    throw InputOutputError("cannot write \"" + path +
                           "\": " + (why.empty() ? "write failed" : why));
  }
  out.reset();
  pending.Commit(target);
}

void WriteTextFile(const std::string& path, const std::string& text) {
  const fs::path target(path);
  std::error_code ec;
  if (!fs::is_directory(FolderOf(target), ec)) {
    throw InputOutputError("cannot write \"" + path + "\": folder \"" + FolderOf(target).string() +
                           "\" does not exist");
  }
  const fs::path temp = TemporaryBeside(target);
  PendingTemporary pending(temp);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) {
      throw InputOutputError("cannot write \"" + path + "\"");
    }
  }
  pending.Commit(target);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

void InstallInterruptCleanup() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored on entry (nohup, background jobs) stays ignored.
    if (std::signal(sig, OnInterrupt) == SIG_IGN) std::signal(sig, SIG_IGN);
  }
}

}  // namespace qb::cli
