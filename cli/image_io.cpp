#include "cli/image_io.h"

#include <OpenImageIO/imageio.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace qb::cli {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

Image ReadImage(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw ImageIoError("cannot read \"" + path + "\": no such file");
  if (fs::is_directory(path, ec)) throw ImageIoError("cannot read \"" + path + "\": a folder");
  auto in = OIIO::ImageInput::open(path);
  if (!in) {
    std::string why = OIIO::geterror();
    if (why.empty()) why = "not an image file that can be read";
    throw ImageIoError("cannot read \"" + path + "\": " + why);
  }
  const OIIO::ImageSpec spec = in->spec();
  if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.width > 65536 ||
      spec.height > 65536) {
    throw ImageIoError("cannot read \"" + path + "\": unsupported image size");
  }
  const int nc = spec.nchannels;
  std::vector<float> raw(static_cast<std::size_t>(spec.width) * spec.height * nc);
  if (!in->read_image(0, 0, 0, nc, OIIO::TypeDesc::FLOAT, raw.data())) {
    throw ImageIoError("cannot read \"" + path + "\": " + in->geterror());
  }
  in->close();

  Image image;
  image.width = spec.width;
  image.height = spec.height;
  image.depth = DepthOf(spec.format);
  image.rgba.resize(static_cast<std::size_t>(spec.width) * spec.height * 4);
  // Channel roles: grey, grey+alpha, RGB, RGBA, or more channels with an alpha.
  const int alpha = spec.alpha_channel >= 0 ? spec.alpha_channel : (nc == 2 ? 1 : (nc >= 4 ? 3 : -1));
  const bool grey = nc == 1 || (nc == 2 && alpha == 1);
  for (std::size_t i = 0, n = static_cast<std::size_t>(spec.width) * spec.height; i < n; ++i) {
    const float* s = &raw[i * nc];
    float* d = &image.rgba[i * 4];
    d[0] = s[0];
    d[1] = grey ? s[0] : s[1 < nc ? 1 : 0];
    d[2] = grey ? s[0] : s[2 < nc ? 2 : 0];
    d[3] = alpha >= 0 ? s[alpha] : 1.0f;
  }
  return image;
}

void WriteImage(const std::string& path, const Image& image, int depth) {
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    throw ImageIoError("cannot write \"" + path + "\": folder \"" + folder.string() +
                       "\" does not exist");
  }
  // Same folder (so the rename is atomic), same extension (it picks the format).
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path temp =
      folder / (".quenvale-" + std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" +
                std::to_string(counter++) + target.extension().string());

  auto out = OIIO::ImageOutput::create(target.string());
  if (!out) {
    throw ImageIoError("cannot write \"" + path + "\": no image format for this file name");
  }
  OIIO::ImageSpec spec(image.width, image.height, 4, TypeOf(depth));
  spec.channelnames = {"R", "G", "B", "A"};
  spec.alpha_channel = 3;
  bool ok = out->open(temp.string(), spec) &&
            out->write_image(OIIO::TypeDesc::FLOAT, image.rgba.data()) && out->close();
  if (!ok) {
    const std::string why = out->geterror();
    out.reset();
    fs::remove(temp, ec);
    throw ImageIoError("cannot write \"" + path + "\": " + (why.empty() ? "write failed" : why));
  }
  out.reset();
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw ImageIoError("cannot write \"" + path + "\": " + ec.message());
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

}  // namespace qb::cli
