// End-to-end tests of quenvale: the built program runs as a subprocess on tiny
// images in a folder of its own. The effect's look may change, so no test
// holds pixel values of the effect's output: renders are compared with other
// renders of the same settings, and Amount 0 or Mix 0, with which the effect
// hands every pixel back unchanged, shows what the file boundary does.
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "media/movie_source.h"
#include "media/pixel_bridge.h"
#include "tests/media/stored_image.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using qb::test::Result;

// Settings that keep the kernel cheap on tiny images.
const Args kCheap = {"--set", "Detail=16", "--set", "Complexity=1",
                     "--set", "Amount=6",  "--set", "Radius=12"};

Args operator+(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using qb::test::ReadFile;

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// An image file as stored: its spec and its pixels in the stored data type.
// Straight-alpha files are read as stored too (no association).
struct Stored {
  OIIO::ImageSpec spec;
  std::vector<std::uint8_t> bytes;

  template <typename T>
  T At(int x, int y, int c) const {
    T v;
    const std::size_t i = (static_cast<std::size_t>(y) * spec.width + x) * spec.nchannels + c;
    std::memcpy(&v, bytes.data() + i * sizeof(T), sizeof(T));
    return v;
  }
};

Stored ReadStored(const fs::path& path) {
  Stored s;
  qb::cli_test::ReadStoredValues(path, OIIO::TypeUnknown, s.spec, s.bytes);
  return s;
}

// Writes pixels exactly as given: straight alpha stays straight.
template <typename T>
void WriteStored(const fs::path& path, int width, int height, int channels, OIIO::TypeDesc type,
                 const std::vector<T>& pixels) {
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width) * height * channels);
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out) << OIIO::geterror();
  OIIO::ImageSpec spec(width, height, channels, type);
  if (channels == 4) spec.alpha_channel = 3;
  spec.attribute("oiio:UnassociatedAlpha", 1);
  ASSERT_TRUE(out->open(path.string(), spec)) << out->geterror();
  ASSERT_TRUE(out->write_image(type, pixels.data())) << out->geterror();
  ASSERT_TRUE(out->close()) << out->geterror();
}

// A straight-alpha RGBA 8-bit picture with every alpha from 0 to 255 among
// its 24 x 16 pixels and colours unrelated to alpha.
std::vector<std::uint8_t> StraightPicture() {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      const int i = y * 24 + x;
      px.push_back(static_cast<std::uint8_t>((i * 37) % 256));
      px.push_back(static_cast<std::uint8_t>((i * 91 + 17) % 256));
      px.push_back(static_cast<std::uint8_t>(255 - (i * 53) % 256));
      px.push_back(static_cast<std::uint8_t>(i < 256 ? i : (i * 7) % 256));
    }
  }
  return px;
}

// Writes the first `keep` bytes of a file back over it (keep < 0: size + keep).
void Truncate(const fs::path& path, long keep) {
  const std::string bytes = ReadFile(path);
  const auto n =
      keep >= 0 ? static_cast<std::size_t>(keep) : bytes.size() - static_cast<std::size_t>(-keep);
  WriteFile(path, bytes.substr(0, std::min(n, bytes.size())));
}

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string BigEndian(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A PNG of a few dozen bytes (no pixel data) whose header claims width x height RGBA pixels.
std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  const auto chunk = [](const std::string& type, const std::string& data) {
    return BigEndian(static_cast<std::uint32_t>(data.size())) + type + data +
           BigEndian(Crc32(type + data));
  };
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         chunk("IHDR", BigEndian(width) + BigEndian(height) + std::string("\x08\x06\0\0\0", 5)) +
         chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", "");
}

class Quenvale : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '-');
    const fs::path base =
        fs::path(::testing::TempDir()) / ("quenvale-" + name + "-" + std::to_string(::getpid()));
    dir_ = base / "work";
    fs::remove_all(base);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_.parent_path());
  }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  // quenvale with `args`, in the test's folder, stdin empty, stdout and
  // stderr captured.
  qb::test::Command QuenvaleCommand(const Args& args) const {
    return {.argv = Args{QB_QUENVALE} + args, .cwd = dir_};
  }

  using Limits = qb::test::Limits;

  Result Run(const Args& args, const Limits& limits = {}) const {
    qb::test::Command command = QuenvaleCommand(args);
    command.limits = limits;
    return qb::test::Run(command);
  }

  qb::test::Child Start(const Args& args) const { return qb::test::Start(QuenvaleCommand(args)); }

  // Runs, stopping a run that has not ended within `seconds` (a failure).
  Result RunWithin(const Args& args, int seconds) const {
    const Result r = qb::test::Run(QuenvaleCommand(args), std::chrono::seconds(seconds));
    if (r.timed_out) ADD_FAILURE() << "still running after " << seconds << " s";
    return r;
  }

  // Runs and expects success.
  Result Ok(const Args& args) const {
    Result r = Run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    return r;
  }

  // Every file in the test's folder, temporaries included.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      names.insert(e.path().lexically_relative(dir_).string());  // links not followed
    }
    return names;
  }

  void WriteInputPng(const std::string& name) const {
    WriteStored(Path(name), 24, 16, 4, OIIO::TypeDesc::UINT8, StraightPicture());
  }

  fs::path dir_;
};

void ExpectSize(const Stored& s, int width, int height) {
  EXPECT_EQ(s.spec.width, width);
  EXPECT_EQ(s.spec.height, height);
}

// ---------------------------------------------------------------------------

TEST_F(Quenvale, RendersTheBuiltInTestImageWithNoInput) {
  const Result r = Ok(Args{"render", "-o", "demo.png", "-q"} + kCheap);
  EXPECT_EQ(r.err, "");
  const Stored s = ReadStored(Path("demo.png"));
  ExpectSize(s, 320, 180);
  EXPECT_EQ(s.spec.format, OIIO::TypeDesc::UINT8);
  EXPECT_EQ(s.spec.nchannels, 4);
  EXPECT_EQ(Listing(), (std::set<std::string>{"demo.png"}));
}

struct DepthCase {
  const char* extension;
  const char* depth;
  OIIO::TypeDesc::BASETYPE stored;
};

void PrintTo(const DepthCase& c, std::ostream* os) {
  *os << c.extension;
}

class QuenvaleDepth : public Quenvale, public ::testing::WithParamInterface<DepthCase> {};

// Each depth is stored as such, renders the same whatever the thread count,
// and the effect does change the picture.
TEST_P(QuenvaleDepth, RendersDeterministicallyAtEachDepth) {
  const DepthCase c = GetParam();
  const std::string ext = c.extension;
  const Args common = Args{"render", "--size", "24x16", "--depth", c.depth, "-q"} + kCheap;
  Ok(common + Args{"-o", "a." + ext});
  Ok(common + Args{"-o", "b." + ext, "--threads", "1"});
  Ok(common + Args{"-o", "still." + ext, "--set", "Amount=0"});
  const Stored a = ReadStored(Path("a." + ext));
  const Stored b = ReadStored(Path("b." + ext));
  const Stored still = ReadStored(Path("still." + ext));
  ExpectSize(a, 24, 16);
  EXPECT_EQ(a.spec.format.basetype, c.stored);
  EXPECT_EQ(a.spec.nchannels, 4);
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_NE(a.bytes, still.bytes);
  // The plain scalar kernel gives the bytes of the vector path.
  Ok(common + Args{"-o", "scalar." + ext, "--simd", "scalar"});
  EXPECT_EQ(ReadStored(Path("scalar." + ext)).bytes, a.bytes);
}

INSTANTIATE_TEST_SUITE_P(Depths, QuenvaleDepth,
                         ::testing::Values(DepthCase{"png", "8", OIIO::TypeDesc::UINT8},
                                           DepthCase{"tif", "16", OIIO::TypeDesc::UINT16},
                                           DepthCase{"exr", "32", OIIO::TypeDesc::FLOAT}),
                         [](const auto& p) { return std::string(p.param.extension); });

// With Amount 0 or Mix 0 the effect hands every pixel back unchanged, so what
// comes out shows the file boundary alone: 8-bit and float exact, 16-bit
// within one step (files have 65536 levels, the host's 16-bit 32769).
TEST_F(Quenvale, UnchangedPixelsComeBackAsTheyWentInAtEachDepth) {
  std::vector<std::uint8_t> rgb8;
  std::vector<std::uint16_t> rgb16;
  std::vector<float> rgba32;
  for (int i = 0; i < 24 * 16; ++i) {
    for (int c = 0; c < 3; ++c) {
      rgb8.push_back(static_cast<std::uint8_t>((i * 7 + c * 85) % 256));
      rgb16.push_back(static_cast<std::uint16_t>((i * 4099 + c * 21845) % 65536));
    }
    const float a = static_cast<float>(i % 17) / 16.0f;
    // Premultiplied, with values beyond 0..1 that only float keeps.
    rgba32.insert(rgba32.end(), {a * 0.3f, a * 1.5f, -0.25f * a, a});
  }
  WriteStored(Path("in8.png"), 24, 16, 3, OIIO::TypeDesc::UINT8, rgb8);
  WriteStored(Path("in16.tif"), 24, 16, 3, OIIO::TypeDesc::UINT16, rgb16);
  WriteStored(Path("in32.exr"), 24, 16, 4, OIIO::TypeDesc::FLOAT, rgba32);

  for (const char* neutral : {"Amount=0", "Mix=0"}) {
    SCOPED_TRACE(neutral);
    const Args set = kCheap + Args{"--set", neutral, "-q"};
    Ok(Args{"render", "-i", "in8.png", "-o", "out8.png"} + set);
    Ok(Args{"render", "-i", "in16.tif", "-o", "out16.tif"} + set);
    Ok(Args{"render", "-i", "in32.exr", "-o", "out32.exr"} + set);

    const Stored o8 = ReadStored(Path("out8.png"));
    const Stored o16 = ReadStored(Path("out16.tif"));
    const Stored o32 = ReadStored(Path("out32.exr"));
    ASSERT_EQ(o8.spec.format, OIIO::TypeDesc::UINT8);  // the input's depth by default
    ASSERT_EQ(o16.spec.format, OIIO::TypeDesc::UINT16);
    ASSERT_EQ(o32.spec.format, OIIO::TypeDesc::FLOAT);
    ASSERT_EQ(o8.spec.nchannels, 3);  // RGB in, opaque result: RGB out
    ASSERT_EQ(o16.spec.nchannels, 3);
    int worst16 = 0;
    for (int i = 0; i < 24 * 16; ++i) {
      const int x = i % 24, y = i / 24;
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(o8.At<std::uint8_t>(x, y, c), rgb8[i * 3 + c]) << x << "," << y;
        worst16 = std::max(worst16, std::abs(o16.At<std::uint16_t>(x, y, c) - rgb16[i * 3 + c]));
      }
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(o32.At<float>(x, y, c)),
                  std::bit_cast<std::uint32_t>(rgba32[i * 4 + c]))
            << x << "," << y << " channel " << c;
      }
    }
    EXPECT_LE(worst16, 1);
  }
}

// A straight-alpha PNG is associated on reading and dissociated on writing:
// with the effect neutral it comes back within what 8-bit association loses
// (half a step of premultiplied colour, scaled up by 255 / alpha).
TEST_F(Quenvale, StraightAlphaPngRoundTrips) {
  WriteInputPng("in.png");
  Ok(Args{"render", "-i", "in.png", "-o", "out.png", "-q"} + kCheap + Args{"--set", "Amount=0"});
  Ok(Args{"render", "-i", "in.png", "-o", "out.exr", "--depth", "32", "-q"} + kCheap +
     Args{"--set", "Amount=0"});
  const std::vector<std::uint8_t> in = StraightPicture();
  const Stored png = ReadStored(Path("out.png"));
  const Stored exr = ReadStored(Path("out.exr"));
  ASSERT_EQ(png.spec.nchannels, 4);
  ASSERT_EQ(exr.spec.nchannels, 4);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      const std::uint8_t* p = &in[(y * 24 + x) * 4];
      const int alpha = p[3];
      ASSERT_EQ(png.At<std::uint8_t>(x, y, 3), alpha) << x << "," << y;
      const float a = static_cast<float>(alpha) / 255.0f;
      EXPECT_FLOAT_EQ(exr.At<float>(x, y, 3), a);
      for (int c = 0; c < 3; ++c) {
        // In the host's buffers (and so in EXR) the colour is premultiplied.
        const float premultiplied = static_cast<float>(p[c]) / 255.0f * a;
        EXPECT_NEAR(exr.At<float>(x, y, c), premultiplied, 0.5f / 255.0f + 1e-6f)
            << x << "," << y << " channel " << c;
        if (alpha == 0) continue;
        const double tolerance = 0.5 * 255.0 / alpha + 1.0;
        EXPECT_LE(std::abs(png.At<std::uint8_t>(x, y, c) - p[c]), tolerance)
            << x << "," << y << " channel " << c << " alpha " << alpha;
      }
    }
  }
}

TEST_F(Quenvale, RendersASequenceWithEachPatternStyle) {
  const Args common = Args{"render", "--size", "24x16", "--set", "Speed=100"} + kCheap;
  const Result r = Ok(common + Args{"--frames", "1-3", "-o", "seq.#.png"});
  // Not a terminal: one plain line per finished frame.
  const auto lines = r.ErrLines();
  ASSERT_EQ(lines.size(), 3u) << r.err;
  for (int i = 0; i < 3; ++i) {
    const std::string frame = std::to_string(i + 1);
    EXPECT_NE(lines[i].find("frame " + frame + " (" + frame + "/3)"), std::string::npos)
        << lines[i];
    EXPECT_NE(lines[i].find("seq.000" + frame + ".png"), std::string::npos) << lines[i];
  }
  Ok(common + Args{"--frames", "1-3", "-o", "pct_%04d.png", "-q"});
  Ok(common + Args{"--frames", "2", "-o", "at.@.png", "-q"});
  Ok(common + Args{"--frame", "2", "-o", "single.png", "-q"});
  EXPECT_EQ(Listing(),
            (std::set<std::string>{"seq.0001.png", "seq.0002.png", "seq.0003.png", "pct_0001.png",
                                   "pct_0002.png", "pct_0003.png", "at.2.png", "single.png"}));
  for (const char* f : {"0001", "0002", "0003"}) {
    EXPECT_EQ(ReadStored(Path(std::string("seq.") + f + ".png")).bytes,
              ReadStored(Path(std::string("pct_") + f + ".png")).bytes)
        << f;
  }
  const auto second = ReadStored(Path("seq.0002.png")).bytes;
  EXPECT_EQ(ReadStored(Path("single.png")).bytes, second);
  EXPECT_EQ(ReadStored(Path("at.2.png")).bytes, second);
}

// Frames too small to keep the effect's threads busy go through it two at a
// time: they are written in frame order, each as it renders alone on one
// thread.
TEST_F(Quenvale, FramesRenderedTwoAtATimeAreWrittenInOrder) {
  const Args common = Args{"render", "--size", "24x16", "--set", "Speed=100", "-q"} + kCheap;
  const auto summary = nlohmann::json::parse(
      Ok(common + Args{"--frames", "1-9", "--threads", "4", "-o", "two.#.png", "--json"}).out);
  const auto& frames = summary.at("frames");
  ASSERT_EQ(frames.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(frames.at(i).at("frame"), i + 1);
    const std::string n = std::to_string(i + 1);
    Ok(common + Args{"--frame", n, "--threads", "1", "-o", "one." + n + ".png"});
    EXPECT_EQ(ReadStored(Path("two.000" + n + ".png")).bytes,
              ReadStored(Path("one." + n + ".png")).bytes)
        << "frame " << n;
  }
  EXPECT_NE(ReadStored(Path("two.0001.png")).bytes, ReadStored(Path("two.0002.png")).bytes);
}

// Frames of one sequence at other sizes and depths render as each does alone:
// the buffers a frame leaves serve a later one only when they fit it.
TEST_F(Quenvale, SequenceFramesOfOtherSizesAndDepthsRenderAsAlone) {
  const struct {
    int width, height;
    bool deep;
  } frames[] = {{24, 16, false}, {24, 16, true}, {20, 12, false}, {24, 16, false}};
  for (int f = 1; f <= 4; ++f) {
    const auto& c = frames[f - 1];
    const fs::path name = Path("in.000" + std::to_string(f) + ".png");
    const std::size_t n = static_cast<std::size_t>(c.width) * c.height * 4;
    std::vector<std::uint16_t> wide(n);
    std::vector<std::uint8_t> narrow(n);
    for (std::size_t i = 0; i < n; ++i) {
      wide[i] = static_cast<std::uint16_t>((i * 2749 + f * 977) % 65536);
      narrow[i] = static_cast<std::uint8_t>(wide[i] >> 8);
    }
    if (c.deep) {
      WriteStored(name, c.width, c.height, 4, OIIO::TypeDesc::UINT16, wide);
    } else {
      WriteStored(name, c.width, c.height, 4, OIIO::TypeDesc::UINT8, narrow);
    }
  }
  const Args common = Args{"render", "-i", "in.#.png", "-q", "--set", "Center=10,6"} + kCheap;
  Ok(common + Args{"--frames", "1-4", "-o", "out.#.png"});
  for (int f = 1; f <= 4; ++f) {
    const std::string number = std::to_string(f);
    Ok(common + Args{"--frame", number, "-o", "alone.png"});
    const Stored s = ReadStored(Path("out.000" + number + ".png"));
    ExpectSize(s, frames[f - 1].width, frames[f - 1].height);
    EXPECT_EQ(s.spec.format, frames[f - 1].deep ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8);
    EXPECT_EQ(s.bytes, ReadStored(Path("alone.png")).bytes) << "frame " << f;
  }
}

// Frame N at rate R reaches the effect as the time N / R: the same picture as
// --time with that many seconds, and a different one at another time.
TEST_F(Quenvale, FramesAndRatesMapToTheirTimes) {
  const Args common = Args{"render", "--size", "24x16", "--set", "Speed=100", "-q"} + kCheap;
  Ok(common + Args{"--frame", "15", "-o", "f15.png"});
  Ok(common + Args{"--time", "0.5", "-o", "t05.png"});
  Ok(common + Args{"--frame", "1", "--fps", "30000/1001", "-o", "ntsc1.png"});
  Ok(common + Args{"--time", "1001/30000", "-o", "tntsc1.png"});
  Ok(common + Args{"--frame", "10", "--fps", "29.97", "-o", "f10.png"});
  Ok(common + Args{"--time", "1000/2997", "-o", "t10.png"});
  Ok(common + Args{"--frame", "45", "-o", "f45.png"});
  EXPECT_EQ(ReadStored(Path("f15.png")).bytes, ReadStored(Path("t05.png")).bytes);
  EXPECT_EQ(ReadStored(Path("ntsc1.png")).bytes, ReadStored(Path("tntsc1.png")).bytes);
  EXPECT_EQ(ReadStored(Path("f10.png")).bytes, ReadStored(Path("t10.png")).bytes);
  EXPECT_NE(ReadStored(Path("f15.png")).bytes, ReadStored(Path("f45.png")).bytes);
}

TEST_F(Quenvale, PresetRoundTripsValuesAndPicture) {
  const Args settings = {"--set", "Type=cellular",        "--set", "Mode=Inward",
                         "--set", "Flow/Strength=80",     "--set", "Wind/Strength=35%",
                         "--set", "Rotation=-30.5",       "--set", "Center=10.25,6",
                         "--set", "Fade=12.345678901234", "--set", "Edge=3"};
  const Args common = Args{"render", "--size", "24x16", "-q"} + kCheap;
  Ok(common + settings + Args{"-o", "a.png", "--save-preset", "p1.json"});
  Ok(common + Args{"--preset", "p1.json", "-o", "b.png", "--save-preset", "p2.json"});
  EXPECT_EQ(ReadFile(Path("p1.json")), ReadFile(Path("p2.json")));
  EXPECT_EQ(ReadStored(Path("a.png")).bytes, ReadStored(Path("b.png")).bytes);

  const auto preset = nlohmann::json::parse(ReadFile(Path("p1.json")));
  const auto& values = preset.at("parameters");
  EXPECT_EQ(values.at("Type"), "Cellular");
  EXPECT_EQ(values.at("Mode"), true);
  EXPECT_EQ(values.at("Flow/Strength"), 80.0);
  EXPECT_EQ(values.at("Wind/Strength"), 35.0);
  EXPECT_EQ(values.at("Fade"), 12.345678901234);
  EXPECT_EQ(values.at("Edge"), "Wrap");
  EXPECT_EQ(values.at("Center"), nlohmann::json::array({10.25, 6.0}));
  EXPECT_EQ(values.at("Detail"), 16);

  // --set after --preset wins; --save-preset alone writes only the preset.
  Ok(Args{"render", "--preset", "p1.json", "--set", "Type=Ridged", "--save-preset", "p3.json"});
  EXPECT_EQ(nlohmann::json::parse(ReadFile(Path("p3.json"))).at("parameters").at("Type"), "Ridged");
  EXPECT_EQ(Listing(), (std::set<std::string>{"a.png", "b.png", "p1.json", "p2.json", "p3.json"}));
}

// The proxy is ceil(size / N) on each axis, for the test image and a file.
TEST_F(Quenvale, DownsampleRendersAProxy) {
  WriteInputPng("in.png");
  struct Case {
    Args source;
    const char* factor;
    int width, height;
  };
  const Case cases[] = {
      {{"--size", "25x17"}, "2", 13, 9},
      {{"--size", "25x17"}, "3", 9, 6},
      {{"--size", "25x17"}, "1", 25, 17},
      {{"-i", "in.png"}, "5", 5, 4},
  };
  for (const Case& c : cases) {
    const Result r = Ok(Args{"render", "-o", "proxy.png", "--downsample", c.factor, "--json", "-q",
                             "--set", "Center=12,8"} +
                        kCheap + c.source);
    const Stored s = ReadStored(Path("proxy.png"));
    ExpectSize(s, c.width, c.height);
    const auto summary = nlohmann::json::parse(r.out);
    EXPECT_EQ(summary.at("frames").at(0).at("width"), c.width);
    EXPECT_EQ(summary.at("downsample"), std::stoi(c.factor));
  }
}

// --skip-existing leaves a frame only when it is whole and was rendered with
// the same settings, as its record beside it says: a frame from elsewhere, a
// damaged frame and every frame after a setting changed render again.
TEST_F(Quenvale, SkipExistingLeavesOnlyCurrentFrames) {
  const Args render =
      Args{"render",    "--size",          "24x16",  "--frames", "1-3",   "-o",
           "out.#.png", "--skip-existing", "--json", "-q",       "--set", "Speed=100"} +
      kCheap;
  const auto rendered = [](const Result& r) {
    std::set<std::int64_t> frames;
    const auto summary = nlohmann::json::parse(r.out);
    for (const auto& f : summary.at("rendered")) frames.insert(f.get<int>());
    return frames;
  };
  WriteFile(Path("out.0002.png"), "a frame from elsewhere");
  EXPECT_EQ(rendered(Ok(render)), (std::set<std::int64_t>{1, 2, 3}));
  const std::string second = ReadFile(Path("out.0002.png"));
  ExpectSize(ReadStored(Path("out.0002.png")), 24, 16);

  const Result again = Ok(render);
  EXPECT_EQ(rendered(again), std::set<std::int64_t>{});
  EXPECT_EQ(nlohmann::json::parse(again.out).at("skipped"), nlohmann::json::array({1, 2, 3}));

  Truncate(Path("out.0003.png"), -10);
  EXPECT_EQ(rendered(Ok(render)), std::set<std::int64_t>{3});
  EXPECT_EQ(rendered(Ok(render + Args{"--set", "Seed=9"})), (std::set<std::int64_t>{1, 2, 3}));
  EXPECT_NE(ReadFile(Path("out.0002.png")), second);
  EXPECT_EQ(Listing(),
            (std::set<std::string>{"out.0001.png", "out.0002.png", "out.0003.png", ".quenvale",
                                   ".quenvale/frames", ".quenvale/frames/out.0001.png.json",
                                   ".quenvale/frames/out.0002.png.json",
                                   ".quenvale/frames/out.0003.png.json"}));
}

// --chunk I/N renders the I-th of N contiguous runs of the frames, from the
// command line or a scheduler's variables; the chunks together are the whole.
TEST_F(Quenvale, ChunksSplitTheFrames) {
  const Args render = Args{"render",  "--size", "24x16", "--frames", "1-7",      "-o",
                           "c.#.png", "--json", "-q",    "--set",    "Speed=100"} +
                      kCheap;
  const struct {
    Args chunk;
    std::vector<std::string> env;
    std::vector<int> frames;
  } cases[] = {
      {{"--chunk", "1/3"}, {}, {1, 2}},
      {{"--chunk", "env"},
       {"SLURM_ARRAY_TASK_ID=11", "SLURM_ARRAY_TASK_MIN=10", "SLURM_ARRAY_TASK_COUNT=3"},
       {3, 4}},
      {{"--chunk", "env", "--chunk-count", "3"}, {"JOB_COMPLETION_INDEX=2"}, {5, 6, 7}},
  };
  for (const auto& c : cases) {
    for (const auto& e : c.env) ::putenv(const_cast<char*>(e.c_str()));
    const Result r = Ok(render + c.chunk);
    for (const auto& e : c.env) ::unsetenv(e.substr(0, e.find('=')).c_str());
    const auto summary = nlohmann::json::parse(r.out);
    EXPECT_EQ(summary.at("chunk").at("frames"), nlohmann::json(c.frames)) << c.chunk.back();
    EXPECT_EQ(summary.at("rendered"), nlohmann::json(c.frames));
  }
  Ok(Args{"render", "--size", "24x16", "--frames", "1-7", "-o", "whole.#.png", "-q", "--set",
          "Speed=100"} +
     kCheap);
  for (int f = 1; f <= 7; ++f) {
    const std::string n = "000" + std::to_string(f);
    EXPECT_EQ(ReadFile(Path("c." + n + ".png")), ReadFile(Path("whole." + n + ".png"))) << f;
  }
}

// A chunk stops at a frame that fails, exits with that failure's code and
// still reports, as JSON, what it rendered and which frame failed.
TEST_F(Quenvale, AFailedFrameFailsTheChunkWithItsReport) {
  WriteInputPng("in.0001.png");
  WriteFile(Path("in.0002.png"), "not a picture");
  WriteInputPng("in.0003.png");
  const Result r = Run(Args{"render", "-i", "in.#.png", "-o", "out.#.png", "--frames", "1-3",
                            "--chunk", "1/1", "--json", "-q"} +
                       kCheap);
  EXPECT_EQ(r.code, 3) << r.err;
  const auto summary = nlohmann::json::parse(r.out);
  EXPECT_EQ(summary.at("rendered"), nlohmann::json::array({1}));
  EXPECT_EQ(summary.at("failed"), nlohmann::json::array({2}));
  EXPECT_EQ(summary.at("exit"), 3);
  EXPECT_NE(summary.at("error").get<std::string>().find("in.0002.png"), std::string::npos);

  // Without --chunk the document still lists the frame written before it.
  const Result plain =
      Run(Args{"render", "-i", "in.#.png", "-o", "out.#.png", "--frames", "1-3", "--json", "-q"} +
          kCheap);
  EXPECT_EQ(plain.code, 3) << plain.err;
  const auto frames = nlohmann::json::parse(plain.out).at("frames");
  ASSERT_EQ(frames.size(), 1u) << plain.out;
  EXPECT_EQ(frames[0].at("frame"), 1);
}

// farm verify (no scheduler needed) lists every frame with its digest and
// target, and finds a frame damaged in place even where size and time stay.
TEST_F(Quenvale, FarmVerifyWritesTheManifestAndFindsDamage) {
  const Args render =
      Args{"render", "--size", "24x16", "--frames", "1-3", "-o", "v.#.png", "--set", "Speed=100"} +
      kCheap;
  Ok(render + Args{"--skip-existing", "-q"});
  const Result good = Ok(Args{"farm", "verify", "--"} + render);
  EXPECT_NE(good.out.find("verified 3 frames"), std::string::npos) << good.out;
  const auto manifest = nlohmann::json::parse(ReadFile(Path("quenvale-manifest.json")));
  EXPECT_EQ(manifest.at("complete"), true);
  ASSERT_EQ(manifest.at("frames").size(), 3u);
  EXPECT_EQ(manifest.at("frames").at(1).at("file"), "v.0002.png");
  EXPECT_FALSE(manifest.at("frames").at(1).at("simd").get<std::string>().empty());

  // One byte changed in place, the modification time put back.
  const auto damage = [&] {
    struct stat st {};
    ASSERT_EQ(::stat(Path("v.0002.png").c_str(), &st), 0);
    std::string bytes = ReadFile(Path("v.0002.png"));
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    WriteFile(Path("v.0002.png"), bytes);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("v.0002.png").c_str(), times, 0), 0);
  };
  // --skip-existing tells a frame unchanged by size and time, as make does;
  // =content also reads its bytes, and renders the damaged frame again.
  const auto rendered = [&](const std::string& skip) {
    return nlohmann::json::parse(Ok(render + Args{skip, "--json", "-q"}).out).at("rendered");
  };
  const std::string whole = ReadFile(Path("v.0002.png"));
  damage();
  EXPECT_EQ(rendered("--skip-existing"), nlohmann::json::array());
  EXPECT_EQ(rendered("--skip-existing=content"), nlohmann::json::array({2}));
  EXPECT_EQ(ReadFile(Path("v.0002.png")), whole);
  EXPECT_EQ(rendered("--skip-existing=content"), nlohmann::json::array());
  damage();
  fs::remove(Path("v.0003.png"));
  const Result bad = Run(Args{"farm", "verify", "--"} + render);
  EXPECT_EQ(bad.code, 3) << bad.err;
  const auto lines = bad.ErrLines();
  ASSERT_EQ(lines.size(), 1u) << bad.err;
  EXPECT_NE(lines[0].find("2 of 3 frames"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(": 2-3 "), std::string::npos) << lines[0];
  const auto incomplete = nlohmann::json::parse(ReadFile(Path("quenvale-manifest.json")));
  EXPECT_EQ(incomplete.at("complete"), false);
  EXPECT_EQ(incomplete.at("missing"), nlohmann::json::array({2, 3}));
}

// A frame record that is no small regular file is no record, whoever put it
// in the shared folder: a FIFO, a link (to /dev/zero), a huge or a cut file.
// The frame renders again at once with one note, without the file being
// read, and gets a true record in its place.
TEST_F(Quenvale, RecordsThatAreNoRecordsRenderTheFrameAgain) {
  const Args render = Args{"render", "--size",  "24x16",           "--frames", "1-2",
                           "-o",     "r.#.png", "--skip-existing", "--json",   "-q"} +
                      kCheap;
  const long baseline_kb = Ok(render).max_rss_kb;
  const fs::path record = Path(".quenvale/frames/r.0002.png.json");
  const std::string good = ReadFile(record);
  const struct {
    const char* name;
    std::function<void()> make;
    const char* why;
  } cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0644), 0); }, "FIFO"},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", record); }, "symbolic link"},
      {"2 GiB",
       [&] {
         WriteFile(record, good);
         fs::resize_file(record, std::uintmax_t{2} << 30);
       },
       "larger than 65536 bytes"},
      {"cut", [&] { WriteFile(record, good.substr(0, good.size() / 2)); }, "not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record);
    c.make();
    const Result r = RunWithin(render, 60);
    EXPECT_EQ(r.code, 0) << r.err;
    const auto summary = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << r.out;
    EXPECT_EQ(summary.at("rendered"), nlohmann::json::array({2}));
    EXPECT_EQ(summary.at("skipped"), nlohmann::json::array({1}));
    const auto lines = r.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << r.err;
    for (const char* part : {"note:", "r.0002.png.json", c.why}) {
      EXPECT_NE(lines[0].find(part), std::string::npos) << lines[0];
    }
    EXPECT_LT(r.max_rss_kb, baseline_kb + 256 * 1024);  // the 2 GiB were not read
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(record)));
    const Result again = Ok(render);
    EXPECT_EQ(nlohmann::json::parse(again.out).at("skipped"), nlohmann::json::array({1, 2}));
    EXPECT_EQ(again.err, "");
  }
}

// The farm's own files are read the same way: a job index or a job record
// that is a FIFO fails at once with one line, and does not hang.
TEST_F(Quenvale, FarmJobFilesThatAreFifosFailAtOnce) {
  const fs::path index = Path("state/quenvale/farm");
  fs::create_directories(index);
  ASSERT_EQ(::mkfifo((index / "7.json").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(Path("farm-8.json").c_str(), 0644), 0);
  WriteFile(index / "8.json", nlohmann::json{{"record", Path("farm-8.json").string()}}.dump());
  ::setenv("XDG_STATE_HOME", Path("state").c_str(), 1);
  for (const char* job : {"7", "8", "farm-8.json"}) {
    SCOPED_TRACE(job);
    const Result r = RunWithin({"farm", "status", job}, 30);
    EXPECT_EQ(r.code, 3) << r.err;
    const auto lines = r.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find("FIFO"), std::string::npos) << lines[0];
  }
  ::unsetenv("XDG_STATE_HOME");
}

// A log cut short (quenvale render ... 2>&1 | head -1) neither stops nor
// changes the render: every frame is written, the exit is 0 and no temporary
// file is left.
TEST_F(Quenvale, ClosedLogPipeDoesNotStopTheRender) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  qb::test::Command command = QuenvaleCommand(
      Args{"render", "--size", "32x24", "--frames", "1-30", "-o", "p.#.png"} + kCheap);
  command.out = command.err = fds[1];
  qb::test::Child run = qb::test::Start(command);
  ::close(fds[1]);
  ASSERT_TRUE(run.Started());
  std::string first;
  for (char c = 0; ::read(fds[0], &c, 1) == 1 && c != '\n';) first += c;
  ::close(fds[0]);
  EXPECT_NE(first.find("frame 1 "), std::string::npos) << first;
  const Result r = run.Wait();
  EXPECT_TRUE(r.signal == 0 && r.code == 0) << "exit " << r.code;
  std::set<std::string> want;
  for (int f = 1; f <= 30; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "p.%04d.png", f);
    want.insert(name);
  }
  EXPECT_EQ(Listing(), want);
  ExpectSize(ReadStored(Path("p.0030.png")), 32, 24);
}

// "-0" is zero, as whoever types it means: look takes it, and a render gives
// the picture of 0.
TEST_F(Quenvale, NegativeZeroIsZero) {
  for (const std::string name : {"Amount", "Speed"}) {
    const Result look = Run({"look", "--json", "--set", name + "=-0"});
    EXPECT_EQ(look.code, 0) << look.err;
    EXPECT_EQ(look.out, Ok({"look", "--json", "--set", name + "=0"}).out);
  }
  Ok({"render", "--size", "24x16", "-o", "minus.png", "--set", "Amount=-0", "-q"});
  Ok({"render", "--size", "24x16", "-o", "plus.png", "--set", "Amount=0", "-q"});
  EXPECT_EQ(ReadFile(Path("minus.png")), ReadFile(Path("plus.png")));
}

TEST_F(Quenvale, JsonOutputsParse) {
  const Result render = Ok(Args{"render", "--size", "24x16", "--frame", "3", "--fps", "24", "-o",
                                "a.exr", "--json", "-q"} +
                           kCheap);
  const auto summary = nlohmann::json::parse(render.out);
  const auto& frame = summary.at("frames").at(0);
  EXPECT_EQ(frame.at("frame"), 3);
  EXPECT_EQ(frame.at("output"), "a.exr");
  EXPECT_EQ(frame.at("current_time"), 3);
  EXPECT_EQ(frame.at("time_scale"), 24);
  EXPECT_EQ(frame.at("depth"), 8);
  EXPECT_EQ(summary.at("parameters").at("Detail"), 16);

  const auto params = nlohmann::json::parse(Ok({"params", "--json"}).out);
  std::set<std::string> keys;
  for (const auto& p : params) keys.insert(p.at("key").get<std::string>());
  for (const char* key : {"Amount", "Center", "Type", "Flow/Strength", "Wind/Strength", "Mode"}) {
    EXPECT_TRUE(keys.count(key)) << key;
  }
  EXPECT_FALSE(keys.count("Strength"));

  const auto about = nlohmann::json::parse(Ok({"about", "--json"}).out);
  EXPECT_EQ(about.at("consistent"), true);
  EXPECT_EQ(about.at("name"), "Quenvale Blur");
  EXPECT_EQ(about.at("simd").at("available").at(0), "scalar");

  const auto forced = nlohmann::json::parse(Ok({"--simd", "scalar", "about", "--json"}).out);
  EXPECT_EQ(forced.at("simd").at("chosen"), "scalar");
  const auto rendered = nlohmann::json::parse(
      Ok(Args{"render", "--size", "8x8", "-o", "s.png", "--json", "-q", "--simd", "sse2"} + kCheap)
          .out);
  EXPECT_EQ(rendered.at("simd"), "sse2");
}

// Under --json a failed run still prints one document on stdout, with the
// error and the exit code, beside its one line on stderr.
TEST_F(Quenvale, JsonReportsFailures) {
  struct Case {
    Args args;
    int code;
    const char* error;
  };
  for (const Case& c : {
           Case{{"render", "-o", "j.png", "--blur", "--json"}, 2, "--blur"},
           Case{{"render", "-o", "j.png", "--set", "Amout=3", "--json"}, 2, "Amount"},
           Case{{"render", "-i", "missing.png", "-o", "j.png", "--json"}, 3, "missing.png"},
       }) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.ErrLines().size(), 1u) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc.at("exit"), c.code);
    EXPECT_NE(doc.at("error").get<std::string>().find(c.error), std::string::npos) << r.out;
  }
}

// The render path takes a name it does not know as auto; the renderer says so.
TEST_F(Quenvale, UnknownSimdVariableIsWarnedAbout) {
  const char* before = std::getenv("QUENVALE_SIMD");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("QUENVALE_SIMD", "avx3", 1);
  const Result r = Run({"about"});
  if (before != nullptr) {
    ::setenv("QUENVALE_SIMD", saved.c_str(), 1);
  } else {
    ::unsetenv("QUENVALE_SIMD");
  }
  EXPECT_EQ(r.code, 0) << r.err;
  const auto lines = r.ErrLines();
  ASSERT_EQ(lines.size(), 1u) << r.err;
  for (const char* text : {"QUENVALE_SIMD", "\"avx3\"", "scalar", "avx512", "auto"}) {
    EXPECT_NE(lines[0].find(text), std::string::npos) << text << " in: " << lines[0];
  }
  const Result bad = Run({"--simd", "avx3", "about"});
  EXPECT_EQ(bad.code, 2) << bad.err;
}

// QUENVALE_THREADS that names no count is warned about as QUENVALE_SIMD is,
// once, and the default taken; a count is taken without a word.
TEST_F(Quenvale, UnusableThreadsVariableIsWarnedAbout) {
  const char* before = std::getenv("QUENVALE_THREADS");
  const std::string saved = before != nullptr ? before : "";
  for (const auto& [value, warned] : {std::pair{"many", true},
                                      {"0", true},
                                      {"-3", true},
                                      {"", true},
                                      {"4", false},
                                      {" 2 ", false}}) {
    SCOPED_TRACE(value);
    ::setenv("QUENVALE_THREADS", value, 1);
    const Result r = Run({"render", "--size", "16x16", "-o", "t.png", "-q"});
    EXPECT_EQ(r.code, 0) << r.err;
    const auto lines = r.ErrLines();
    ASSERT_EQ(lines.size(), warned ? 1u : 0u) << r.err;
    if (warned) {
      EXPECT_NE(lines[0].find("QUENVALE_THREADS"), std::string::npos) << lines[0];
    }
  }
  if (before != nullptr) {
    ::setenv("QUENVALE_THREADS", saved.c_str(), 1);
  } else {
    ::unsetenv("QUENVALE_THREADS");
  }
}

TEST_F(Quenvale, HelpExplainsConventions) {
  const Result r = Ok({"render", "--help"});
  for (const char* text :
       {"--frames", "premultiplied", "30000/1001", "Exit codes", "Flow/Strength", "%04d", "32768",
        "pixels of the layer at full size", "--downsample N", "per second"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
}

// A failure in the middle of a sequence keeps the frames finished before it
// and leaves nothing else behind.
TEST_F(Quenvale, FailureMidSequenceLeavesOnlyFinishedFrames) {
  WriteInputPng("in.0001.png");
  WriteFile(Path("in.0002.png"), "not a picture");
  const auto before = Listing();
  const Result r =
      Run(Args{"render", "-i", "in.#.png", "-o", "out.#.png", "--frames", "1-2"} + kCheap);
  EXPECT_EQ(r.code, 3) << r.err;
  const auto lines = r.ErrLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("in.0002.png"), std::string::npos) << r.err;
  auto expected = before;
  expected.insert("out.0001.png");
  EXPECT_EQ(Listing(), expected);
}

struct BadCase {
  const char* name;
  Args args;
  bool cheap;  // append the cheap settings (the module must have them)
  int code;
  std::vector<std::string> message;  // all in the one line on stderr
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class QuenvaleBadInput : public Quenvale, public ::testing::WithParamInterface<BadCase> {};

// One line on stderr naming the problem, the exit code of its class, and the
// folder exactly as it was: no output, no temporary file.
TEST_P(QuenvaleBadInput, FailsCleanly) {
  const BadCase& c = GetParam();
  WriteInputPng("in.png");
  WriteFile(Path("text.png"), "this is text, not a picture\n");
  WriteFile(Path("bad.json"), "{\"parameters\": {\"Amount\": ");
  WriteFile(Path("range.json"), "{\"parameters\": {\"Amount\": 3000}}");
  // Damaged files: cut short, or a header claiming 20000 x 20000 pixels.
  std::vector<std::uint8_t> rgb;
  for (int i = 0; i < 24 * 16 * 3; ++i) rgb.push_back(static_cast<std::uint8_t>(i * 37 % 251));
  WriteStored(Path("cut.jpg"), 24, 16, 3, OIIO::TypeDesc::UINT8, rgb);
  Truncate(Path("cut.jpg"), -200);
  WriteStored(Path("cut.tif"), 24, 16, 3, OIIO::TypeDesc::UINT8, rgb);
  Truncate(Path("cut.tif"), 200);
  WriteFile(Path("huge.png"), PngHeaderOnly(20000, 20000));
  // OpenEXR headers whose claims the library would allocate for as it opens
  // the file: a 65535x65535 data window, and an attribute of 1.7 GB in a file
  // of 27 bytes.
  std::vector<float> rgbf(24 * 16 * 3, 0.5f);
  WriteStored(Path("huge.exr"), 24, 16, 3, OIIO::TypeDesc::FLOAT, rgbf);
  {
    std::string exr = ReadFile(Path("huge.exr"));
    const std::string field("dataWindow\0box2i\0", 17);
    const std::size_t at = exr.find(field);
    ASSERT_NE(at, std::string::npos);
    const std::size_t value = at + field.size() + 4;  // past the size
    exr.replace(value, 16, std::string("\0\0\0\0\0\0\0\0\xfe\xff\0\0\xfe\xff\0\0", 16));
    WriteFile(Path("huge.exr"), exr);
  }
  WriteFile(Path("attribute.exr"),
            std::string("\x76\x2f\x31\x01\x02\0\0\0capDate\0string\0\x13\x30\x63\x68", 27));
  // Hostile presets: deep nesting, over 1 MB, a long value.
  WriteFile(Path("deep.json"), "{\"parameters\": {\"Amount\": " + std::string(100000, '[') +
                                   std::string(100000, ']') + "}}");
  WriteFile(Path("large.json"),
            "{\"parameters\": {\"Amount\": 3" + std::string(1100000, ' ') + "}}");
  WriteFile(Path("long.json"),
            "{\"parameters\": {\"Amount\": \"" + std::string(500000, '7') + "\"}}");
  // Not regular files, and names for the same file.
  ASSERT_EQ(::mkfifo(Path("fifo.png").c_str(), 0644), 0);
  fs::create_directory(Path("folder"));
  fs::create_symlink("in.png", Path("link.json"));
  fs::create_hard_link(Path("in.png"), Path("hard.json"));
  WriteFile(Path("locked.png"), "a read-only output");
  fs::permissions(Path("locked.png"), fs::perms::owner_read | fs::perms::group_read);
  const auto before = Listing();
  const Result r = Run(c.cheap ? c.args + kCheap : c.args);
  EXPECT_EQ(r.code, c.code) << r.err;
  const auto lines = r.ErrLines();
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_EQ(lines[0].rfind("quenvale: ", 0), 0u) << lines[0];
  EXPECT_LT(lines[0].size(), 400u) << "a message echoes no more than an excerpt";
  EXPECT_EQ(ReadFile(Path("locked.png")), "a read-only output");
  for (const std::string& text : c.message) {
    EXPECT_NE(lines[0].find(text), std::string::npos) << "\"" << text << "\" in: " << lines[0];
  }
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Listing(), before);
}

const Args kOut = {"render", "-o", "out.png"};

INSTANTIATE_TEST_SUITE_P(
    Cases, QuenvaleBadInput,
    ::testing::Values(
        // Usage.
        BadCase{"NoCommand", {}, false, 2, {"subcommand"}},
        BadCase{"UnknownOption", {"render", "-o", "out.png", "--blur"}, false, 2, {"--blur"}},
        BadCase{"MisspeltCommand", {"rendr"}, false, 2, {"\"rendr\"", "did you mean render?"}},
        BadCase{"MisspeltCommandAfterAnOption",
                {"--threads", "2", "lok"},
                false,
                2,
                {"\"lok\"", "did you mean look?"}},
        BadCase{"MisspeltOption",
                {"render", "-o", "out.png", "--sett", "Amount=1"},
                false,
                2,
                {"--sett", "did you mean --set?"}},
        BadCase{"PointOfThreeNumbers",
                kOut + Args{"--set", "Center=10,10,10"},
                true,
                2,
                {"Center", "a point is x,y", "10,10,10"}},
        BadCase{"NoOutput", {"render"}, true, 2, {"-o"}},
        BadCase{"UnknownParameter", kOut + Args{"--set", "Sharpness=3"}, true, 2, {"Sharpness"}},
        BadCase{"MisspeltParameter",
                kOut + Args{"--set", "Amout=3"},
                true,
                2,
                {"\"Amout\"", "did you mean Amount?"}},
        BadCase{"MisspeltSharedName",
                kOut + Args{"--set", "strenght=3"},
                true,
                2,
                {"did you mean Flow/Strength or Wind/Strength?"}},
        BadCase{"MisspeltGroupName",
                kOut + Args{"--set", "Wind/Strenth=3"},
                true,
                2,
                {"did you mean Wind/Strength?"}},
        BadCase{"MisspeltItem",
                kOut + Args{"--set", "Type=Cellualr"},
                true,
                2,
                {"did you mean Cellular?", "Ridged"}},
        BadCase{"ChunkZero", kOut + Args{"--chunk", "0/4"}, true, 2, {"chunk 0", "1-4"}},
        BadCase{"ChunkPastTheEnd", kOut + Args{"--chunk", "5/4"}, true, 2, {"chunk 5", "1-4"}},
        // An unset variable in a job script: not every frame in every task.
        BadCase{"ChunkEmpty", kOut + Args{"--chunk", ""}, true, 2, {"--chunk", "empty"}},
        BadCase{"SkipExistingByWhat",
                kOut + Args{"--skip-existing=bytes"},
                true,
                2,
                {"--skip-existing", "times or content"}},
        BadCase{"ChunkEnvWithoutScheduler",
                kOut + Args{"--chunk", "env"},
                true,
                2,
                {"SLURM_ARRAY_TASK_ID", "JOB_COMPLETION_INDEX"}},
        BadCase{"AssignmentWithoutValue", kOut + Args{"--set", "Amount"}, true, 2, {"Name=value"}},
        BadCase{"NotANumber", kOut + Args{"--set", "Amount=lots"}, true, 2, {"Amount", "lots"}},
        BadCase{"UnknownItem",
                kOut + Args{"--set", "Type=Plaid"},
                true,
                2,
                {"Type", "Plaid", "Curl", "Ridged"}},
        BadCase{"FloatOutOfRange",
                kOut + Args{"--set", "Amount=3000"},
                false,
                2,
                {"Amount", "3000", "0 to 2500"}},
        BadCase{"PercentOutOfRange",
                kOut + Args{"--set", "Falloff=150"},
                true,
                2,
                {"Falloff", "150", "0% to 100%"}},
        BadCase{"IntegerOutOfRange",
                kOut + Args{"--set", "Detail=300"},
                false,
                2,
                {"Detail", "300", "16 to 256"}},
        BadCase{"BelowRange", kOut + Args{"--set", "Seed=-1"}, true, 2, {"Seed", "0 to 10000"}},
        BadCase{"AmbiguousStrength",
                kOut + Args{"--set", "Strength=50"},
                true,
                2,
                {"Strength", "Flow/Strength", "Wind/Strength"}},
        BadCase{"BackwardFrameRange",
                {"render", "-o", "out.#.png", "--frames", "5-1"},
                true,
                2,
                {"5-1"}},
        BadCase{"MalformedFrameList",
                {"render", "-o", "out.#.png", "--frames", "1-x"},
                true,
                2,
                {"1-x"}},
        BadCase{"BadOutputPattern", {"render", "-o", "out.%4x.png"}, true, 2, {"out.%4x.png"}},
        BadCase{"TwoPatterns",
                {"render", "-o", "out.#.@.png", "--frames", "1-2"},
                true,
                2,
                {"out.#.@.png"}},
        BadCase{"BadInputPattern",
                {"render", "-i", "in.%q.png", "-o", "out.png"},
                true,
                2,
                {"in.%q.png"}},
        BadCase{"SequenceWithoutPattern",
                kOut + Args{"--frames", "1-3"},
                true,
                2,
                {"out.png", "frame pattern"}},
        BadCase{"OverwritesInput",
                {"render", "-i", "in.png", "-o", "./in.png"},
                true,
                2,
                {"overwrite"}},
        BadCase{"OverwritesInputFrame",
                {"render", "-i", "in.#.png", "-o", "in.%04d.png", "--frames", "1"},
                true,
                2,
                {"in.0001.png", "overwrite"}},
        BadCase{"TimeAndFrame", kOut + Args{"--time", "1", "--frame", "2"}, true, 2, {"--time"}},
        BadCase{"BadRate", kOut + Args{"--fps", "0"}, true, 2, {"frame rate"}},
        BadCase{"BadTime", kOut + Args{"--time", "soon"}, true, 2, {"soon"}},
        BadCase{"BadDepth", kOut + Args{"--depth", "12"}, true, 2, {"--depth"}},
        BadCase{"BadSize", kOut + Args{"--size", "0x5"}, true, 2, {"--size"}},
        BadCase{"BadDownsample", kOut + Args{"--downsample", "0"}, true, 2, {"--downsample"}},
        BadCase{"OverflowingSize",
                kOut + Args{"--size", "4294967297x10"},
                true,
                2,
                {"--size", "4294967297x10"}},
        BadCase{"SizeOverTheDefaultBudget",
                kOut + Args{"--size", "65535x65535"},
                true,
                2,
                {"65535x65535", "budget", "--max-pixels"}},
        BadCase{"SizeOverTheGivenBudget",
                kOut + Args{"--size", "24x16", "--max-pixels", "100"},
                true,
                2,
                {"24x16", "384", "100"}},
        BadCase{"EmptyFrameList", kOut + Args{"--frames", ""}, true, 2, {"--frames"}},
        BadCase{"EmptyTime", kOut + Args{"--time", ""}, true, 2, {"--time"}},
        BadCase{"RepeatedHugeRanges",
                {"render", "-o", "out.#.png", "--frames", "1-600000,1-600000,1-600000"},
                true,
                2,
                {"too many frames"}},
        BadCase{"SavePresetOverInput",
                {"render", "-i", "in.png", "-o", "out.png", "--save-preset", "in.png"},
                true,
                2,
                {"--save-preset", "input"}},
        BadCase{"SavePresetOverInputBySymlink",
                {"render", "-i", "in.png", "-o", "out.png", "--save-preset", "link.json"},
                true,
                2,
                {"link.json", "input"}},
        BadCase{"SavePresetOverInputByHardLink",
                {"render", "-i", "in.png", "--save-preset", "hard.json"},
                true,
                2,
                {"hard.json", "input"}},
        BadCase{"SavePresetOverInputByDotDot",
                {"render", "-i", "in.png", "--save-preset", "folder/../in.png"},
                true,
                2,
                {"folder/../in.png", "input"}},
        BadCase{"PresetValueOutOfRange",
                kOut + Args{"--preset", "range.json"},
                false,
                2,
                {"range.json", "Amount", "0 to 2500"}},
        // Input and output.
        BadCase{"MissingInput",
                {"render", "-i", "missing.png", "-o", "out.png"},
                true,
                3,
                {"missing.png", "no such file"}},
        BadCase{"UnreadableInput",
                {"render", "-i", "text.png", "-o", "out.png"},
                true,
                3,
                {"text.png"}},
        BadCase{"MissingSequenceFrame",
                {"render", "-i", "in.#.png", "-o", "out.#.png", "--frames", "1-2"},
                true,
                3,
                {"in.0001.png"}},
        BadCase{"MissingPreset", kOut + Args{"--preset", "nope.json"}, true, 3, {"nope.json"}},
        BadCase{
            "PresetIsAFolder", kOut + Args{"--preset", "folder"}, true, 3, {"folder", "folder"}},
        BadCase{"PresetIsAFifo", kOut + Args{"--preset", "fifo.png"}, true, 3, {"regular file"}},
        BadCase{"DeeplyNestedPreset",
                kOut + Args{"--preset", "deep.json"},
                true,
                3,
                {"deep.json", "nested"}},
        BadCase{"OversizedPreset",
                kOut + Args{"--preset", "large.json"},
                true,
                3,
                {"large.json", "1 MB"}},
        BadCase{"LongPresetValue",
                kOut + Args{"--preset", "long.json"},
                false,
                2,
                {"long.json", "Amount", "7777...", "500000 bytes"}},
        BadCase{"TruncatedJpeg",
                {"render", "-i", "cut.jpg", "-o", "out.png"},
                true,
                3,
                {"cut.jpg", "JPEG"}},
        BadCase{
            "TruncatedTiff", {"render", "-i", "cut.tif", "-o", "out.png"}, true, 3, {"cut.tif"}},
        BadCase{"HeaderClaimsTooManyPixels",
                {"render", "-i", "huge.png", "-o", "out.png"},
                true,
                3,
                {"huge.png", "20000x20000", "--max-pixels"}},
        BadCase{"ExrHeaderClaimsTooManyPixels",
                {"render", "-i", "huge.exr", "-o", "out.png"},
                true,
                3,
                {"huge.exr", "65535x65535", "--max-pixels"}},
        BadCase{"ExrAttributeLongerThanTheFile",
                {"render", "-i", "attribute.exr", "-o", "out.png"},
                true,
                3,
                {"attribute.exr", "capDate", "more than the file holds"}},
        BadCase{"InputOverTheGivenBudget",
                {"render", "-i", "in.png", "-o", "out.png", "--max-pixels", "383"},
                true,
                3,
                {"in.png", "24x16", "383"}},
        BadCase{"FifoInput", {"render", "-i", "fifo.png", "-o", "out.png"}, true, 3, {"FIFO"}},
        BadCase{"DeviceInput", {"render", "-i", "/dev/zero", "-o", "out.png"}, true, 3, {"device"}},
        BadCase{"FolderInput", {"render", "-i", "folder", "-o", "out.png"}, true, 3, {"folder"}},
        BadCase{
            "ReadOnlyOutput", {"render", "-o", "locked.png"}, true, 3, {"locked.png", "read-only"}},
        BadCase{"FifoOutput", {"render", "-o", "fifo.png"}, true, 3, {"fifo.png", "FIFO"}},
        BadCase{"InvalidPreset", kOut + Args{"--preset", "bad.json"}, true, 3, {"bad.json"}},
        BadCase{"UnknownOutputFormat", {"render", "-o", "out.xyz"}, true, 3, {"out.xyz"}},
        BadCase{"MissingOutputFolder", {"render", "-o", "nowhere/out.png"}, true, 3, {"nowhere"}},
        BadCase{"MovieOfOddSizeInYuv420",
                {"render", "--size", "25x15", "-o", "clip.mp4"},
                true,
                2,
                {"even", "25x15", ".mkv"}},
        BadCase{"MovieCodecUnknown",
                {"render", "-o", "clip.mkv", "--codec", "nosuchcodec"},
                true,
                2,
                {"--codec", "nosuchcodec"}},
        BadCase{"SubimageNotInTheFile",
                {"render", "-i", "in.png", "-o", "out.png", "--subimage", "1"},
                true,
                2,
                {"--subimage 1", "in.png", "one part"}},
        // Module.
        BadCase{"MissingModule",
                {"--module", "/nonexistent/QuenvaleBlur.so", "render", "-o", "out.png"},
                true,
                4,
                {"/nonexistent/QuenvaleBlur.so"}},
        BadCase{"NotAModule",
                {"render", "--module", "text.png", "-o", "out.png"},
                true,
                4,
                {"text.png"}},
        BadCase{"ModuleLacksExport",
                {"--module", QB_FAKE_MODULE_NO_MAIN, "params"},
                false,
                4,
                {"EffectMain"}},
        // The module named by its path, so that a farm's log says which.
        BadCase{"ModuleSetupFails",
                {"--module", QB_FAKE_MODULE_SETUP_FAILS, "params"},
                false,
                4,
                {std::string("module \"") + QB_FAKE_MODULE_SETUP_FAILS + "\": ",
                 "global setup failed with error"}},
        // Render: a module that writes past its output buffer.
        BadCase{"EffectBreaksItsBuffers",
                {"--module", QB_FAKE_MODULE, "render", "-o", "out.png"},
                false,
                5,
                {"outside its output"}}),
    [](const auto& p) { return std::string(p.param.name); });

// A write that fails part way (here a file size limit, as a full disk does)
// fails the frame, whether or not the format's writer reports it: exit 3, one
// line naming the output, the previous file intact and no temporary file.
class QuenvaleWriteFailure : public Quenvale, public ::testing::WithParamInterface<const char*> {};

TEST_P(QuenvaleWriteFailure, LeavesThePreviousFileIntact) {
  const std::string name = std::string("out.") + GetParam();
  WriteFile(Path(name), "the previous frame");
  const auto before = Listing();
  Limits limits;
  limits.file_size = 200;
  const Result r =
      Run(Args{"render", "--size", "24x16", "-o", name, "--json", "-q"} + kCheap, limits);
  EXPECT_EQ(r.code, 3) << r.err;
  const auto lines = r.ErrLines();
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_NE(lines[0].find("cannot write \"" + name + "\""), std::string::npos) << lines[0];
  // Under --json the one document is the failure's: no frame reported written.
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc.at("exit"), 3);
  EXPECT_EQ(doc.at("error"), lines[0].substr(std::string("quenvale: ").size()));
  EXPECT_FALSE(doc.contains("frames"));
  EXPECT_EQ(ReadFile(Path(name)), "the previous frame");
  EXPECT_EQ(Listing(), before);
}

INSTANTIATE_TEST_SUITE_P(Formats, QuenvaleWriteFailure,
                         ::testing::Values("png", "jpg", "gif", "sgi", "tif", "exr"));

// Memory exhaustion is one clear line, not an exception's name.
TEST_F(Quenvale, OutOfMemoryIsOneClearLine) {
  Limits limits;
  limits.address_space = rlim_t{1} << 30;
  const Result r = Run(
      Args{"render", "--size", "30000x30000", "--max-pixels", "1000000000", "-o", "out.png", "-q"},
      limits);
  EXPECT_EQ(r.code, 5) << r.err;
  const auto lines = r.ErrLines();
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_NE(lines[0].find("out of memory"), std::string::npos) << lines[0];
  EXPECT_EQ(Listing(), std::set<std::string>{});
}

// An output that is a symbolic link writes the file it points at; an existing
// output keeps its permission bits.
TEST_F(Quenvale, OutputsKeepTheirLinksAndPermissions) {
  fs::create_directory(Path("frames"));
  WriteFile(Path("frames/real.png"), "old");
  fs::permissions(Path("frames/real.png"), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("frames/real.png", Path("link.png"));
  const Args args = Args{"render", "--size", "24x16", "-q"} + kCheap;
  Ok(args + Args{"-o", "link.png"});
  Ok(args + Args{"-o", "plain.png"});
  EXPECT_TRUE(fs::is_symlink(Path("link.png")));
  EXPECT_EQ(ReadStored(Path("frames/real.png")).bytes, ReadStored(Path("plain.png")).bytes);
  EXPECT_EQ(fs::status(Path("frames/real.png")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Listing(),
            (std::set<std::string>{"frames", "frames/real.png", "link.png", "plain.png"}));
}

// A folder that takes no files is found before the first frame renders, and
// the message names the output, not a temporary file. As root, permissions
// do not stop writes, so the folder is a read-only mount there.
TEST_F(Quenvale, ReadOnlyFolderIsFoundBeforeRendering) {
  const fs::path ro = Path("ro");
  fs::create_directory(ro);
  bool mounted = false;
  if (::geteuid() == 0) {
    if (::mount("quenvale-test", ro.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
      GTEST_SKIP() << "running as root and cannot mount a read-only folder";
    }
    mounted = true;
  } else {
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const Result r =
      Run(Args{"render", "--size", "24x16", "--frames", "1-2", "-o", "ro/out.#.png"} + kCheap);
  if (mounted) ::umount(ro.c_str());
  fs::permissions(ro, fs::perms::owner_all);
  EXPECT_EQ(r.code, 3) << r.err;
  const auto lines = r.ErrLines();
  ASSERT_EQ(lines.size(), 1u) << r.err;  // no frame was rendered
  EXPECT_NE(lines[0].find("\"ro/out.0001.png\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("not writable"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find(".quenvale"), std::string::npos) << lines[0];
  EXPECT_EQ(Listing(), std::set<std::string>{"ro"});
}

// Writers that make no file (one draws on the terminal, one discards) are
// refused before rendering: one line, nothing on stdout, nothing written.
TEST_F(Quenvale, OutputsThatMakeNoFileAreRefusedFirst) {
  for (const std::string name : {"x.term", "x.null"}) {
    const Result r = Run(Args{"render", "--size", "24x16", "-o", name} + kCheap);
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(r.out, "");
    const auto lines = r.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << r.err;  // no frame was rendered
    EXPECT_NE(lines[0].find("\"" + name + "\": the "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("makes no file"), std::string::npos) << lines[0];
    EXPECT_EQ(Listing(), std::set<std::string>{});
  }
}

// New files from a PNG: a TIFF that carries its colour space (in an EXIF
// block), formats encoded in memory (SGI, RLA) and a tiled-only one (IFF)
// are each written whole and read back.
TEST_F(Quenvale, NewFilesFromAPngReadBackWhole) {
  WriteInputPng("in.png");
  for (const std::string name : {"out.tif", "out.sgi", "out.rla", "out.iff"}) {
    const Result r = Ok(Args{"render", "-i", "in.png", "-o", name, "-q"} + kCheap);
    const Stored s = ReadStored(Path(name));
    ExpectSize(s, 24, 16);
    EXPECT_EQ(s.spec.nchannels, 4) << name;
    if (name == "out.tif") {
      EXPECT_EQ(s.spec.get_string_attribute("oiio:ColorSpace"), "sRGB");
      EXPECT_EQ(r.err, "");
    }
  }
}

// EXR geometry survives: the data window is the layer and the output carries
// the same data and display windows; channels are taken by name.
TEST_F(Quenvale, ExrWindowsAndNamedChannelsSurvive) {
  {
    std::vector<float> rgba;
    for (int i = 0; i < 24 * 16; ++i) {
      const float a = static_cast<float>(i % 9) / 8.0f;
      rgba.insert(rgba.end(), {0.25f * a, 0.5f * a, 0.75f * a, a});
    }
    auto out = OIIO::ImageOutput::create(Path("window.exr").string());
    ASSERT_TRUE(out);
    OIIO::ImageSpec spec(24, 16, 4, OIIO::TypeDesc::FLOAT);
    spec.x = 5;
    spec.y = 3;
    spec.full_x = 0;
    spec.full_y = 0;
    spec.full_width = 40;
    spec.full_height = 30;
    spec.alpha_channel = 3;
    ASSERT_TRUE(out->open(Path("window.exr").string(), spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, rgba.data()));
    ASSERT_TRUE(out->close());
  }
  {
    std::vector<float> rg;
    for (int i = 0; i < 24 * 16; ++i)
      rg.insert(rg.end(), {0.125f * static_cast<float>(i % 8), 0.5f});
    auto out = OIIO::ImageOutput::create(Path("rg.exr").string());
    ASSERT_TRUE(out);
    OIIO::ImageSpec spec(24, 16, 2, OIIO::TypeDesc::FLOAT);
    spec.channelnames = {"R", "G"};
    ASSERT_TRUE(out->open(Path("rg.exr").string(), spec));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, rg.data()));
    ASSERT_TRUE(out->close());
  }
  const Args neutral = kCheap + Args{"--set", "Amount=0", "-q"};
  Ok(Args{"render", "-i", "window.exr", "-o", "window-out.exr"} + neutral);
  Ok(Args{"render", "-i", "rg.exr", "-o", "rg-out.exr"} + neutral);
  const Stored in = ReadStored(Path("window.exr"));
  const Stored out = ReadStored(Path("window-out.exr"));
  EXPECT_EQ(out.spec.x, 5);
  EXPECT_EQ(out.spec.y, 3);
  ExpectSize(out, 24, 16);
  EXPECT_EQ(out.spec.full_width, 40);
  EXPECT_EQ(out.spec.full_height, 30);
  EXPECT_EQ(out.bytes, in.bytes);
  const Stored rg = ReadStored(Path("rg-out.exr"));
  ASSERT_EQ(rg.spec.nchannels, 3);
  for (int i = 0; i < 24 * 16; ++i) {
    const int x = i % 24, y = i / 24;
    ASSERT_EQ(rg.At<float>(x, y, 0), 0.125f * static_cast<float>(i % 8)) << x << "," << y;
    ASSERT_EQ(rg.At<float>(x, y, 1), 0.5f);
    ASSERT_EQ(rg.At<float>(x, y, 2), 0.0f);
  }
}

// NaN and infinite input values are counted in a warning, and --fixnan mends
// them before the effect can spread them.
TEST_F(Quenvale, NonFiniteInputIsReportedAndMended) {
  std::vector<float> rgba(24 * 16 * 4, 0.5f);
  rgba[(5 * 24 + 7) * 4 + 0] = std::nanf("");
  rgba[(9 * 24 + 12) * 4 + 2] = INFINITY;
  rgba[(2 * 24 + 20) * 4 + 3] = -INFINITY;
  WriteStored(Path("nan.exr"), 24, 16, 4, OIIO::TypeDesc::FLOAT, rgba);
  const Args common = Args{"render", "-i", "nan.exr"} + kCheap;
  const Result warned = Ok(common + Args{"-o", "none.exr", "-q"});
  const auto lines = warned.ErrLines();
  ASSERT_EQ(lines.size(), 1u) << warned.err;
  EXPECT_NE(lines[0].find("warning"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("3 pixels"), std::string::npos) << lines[0];
  for (const char* mode : {"black", "box3"}) {
    const std::string out = std::string(mode) + ".exr";
    const Result r = Ok(common + Args{"-o", out, "-q", "--fixnan", mode});
    EXPECT_EQ(r.err, "") << mode;
    const Stored s = ReadStored(Path(out));
    for (std::size_t i = 0; i < s.bytes.size() / sizeof(float); ++i) {
      float v;
      std::memcpy(&v, s.bytes.data() + i * sizeof(float), sizeof v);
      ASSERT_TRUE(std::isfinite(v)) << mode << " value " << i;
    }
  }
}

// Small promises of the interface: the point in percent of the layer, and a
// note (and the stored type in --json) when a format keeps less depth than
// the render had.
TEST_F(Quenvale, PointPercentAndStoredDepth) {
  const Args common = Args{"render", "--size", "24x16", "-q"} + kCheap;
  Ok(common + Args{"-o", "default.png"});
  Ok(common + Args{"-o", "half.png", "--set", "Center=50%, 50%"});
  Ok(common + Args{"-o", "quarter.png", "--set", "Center=25%,75%"});
  Ok(common + Args{"-o", "pixels.png", "--set", "Center=6,12"});
  EXPECT_EQ(ReadStored(Path("half.png")).bytes, ReadStored(Path("default.png")).bytes);
  EXPECT_EQ(ReadStored(Path("quarter.png")).bytes, ReadStored(Path("pixels.png")).bytes);
  EXPECT_NE(ReadStored(Path("quarter.png")).bytes, ReadStored(Path("default.png")).bytes);

  const Result r = Ok(common + Args{"-o", "deep.png", "--depth", "32", "--json"});
  const auto lines = r.ErrLines();
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_NE(lines[0].find("note"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("uint8"), std::string::npos) << lines[0];
  EXPECT_EQ(nlohmann::json::parse(r.out).at("frames").at(0).at("stored"), "uint8");
  EXPECT_EQ(ReadStored(Path("deep.png")).spec.format, OIIO::TypeDesc::UINT8);
}

// A movie is read frame by frame: output frame N is the clip's frame N, the
// clip's rate is the default --fps and its frames the default --frames.
// Frames outside the clip and --subimage are refused before anything renders.
TEST_F(Quenvale, MoviesAreReadFrameByFrame) {
  const auto ffmpeg = [&](const std::string& args) {
    return std::system(("cd '" + dir_.string() + "' && ffmpeg -nostdin -loglevel error -y " + args +
                        " >/dev/null 2>&1")
                           .c_str());
  };
  // Lossless RGB frames, so the decoded clip and an extracted frame agree.
  if (ffmpeg("-f lavfi -i testsrc=size=24x16:rate=25 -frames:v 6 -c:v png -pix_fmt rgb24 "
             "clip.mov") != 0 ||
      ffmpeg("-i clip.mov -vf 'select=eq(n\\,4)' -frames:v 1 -pix_fmt rgb24 frame4.png") != 0) {
    GTEST_SKIP() << "ffmpeg cannot make the movie fixture here";
  }
  const Args neutral = kCheap + Args{"--set", "Amount=0", "-q"};
  const Result r = Ok(Args{"render", "-i", "clip.mov", "-o", "out.#.png", "--json"} + neutral);
  const auto frames = nlohmann::json::parse(r.out).at("frames");
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(frames.at(3).at("current_time"), 3);
  EXPECT_EQ(frames.at(3).at("time_scale"), 25);
  EXPECT_EQ(frames.at(3).at("input"), "clip.mov");
  EXPECT_EQ(frames.at(3).at("subimage"), 3);
  const Stored got = ReadStored(Path("out.0004.png"));
  const Stored want = ReadStored(Path("frame4.png"));
  ASSERT_EQ(want.spec.nchannels, 3);
  ExpectSize(got, 24, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(got.At<std::uint8_t>(x, y, c), want.At<std::uint8_t>(x, y, c)) << x << "," << y;
      }
    }
  }
  EXPECT_NE(ReadStored(Path("out.0000.png")).bytes, got.bytes);

  // --frame picks one frame; --fps overrides the clip's rate.
  const Result one = Ok(
      Args{"render", "-i", "clip.mov", "-o", "one.png", "--frame", "4", "--fps", "50", "--json"} +
      neutral);
  EXPECT_EQ(nlohmann::json::parse(one.out).at("frames").at(0).at("time_scale"), 50);
  EXPECT_EQ(ReadStored(Path("one.png")).bytes, got.bytes);

  const auto before = Listing();
  const struct {
    Args args;
    std::vector<std::string> message;
  } refused[] = {
      {{"--frames", "4-9", "-o", "late.#.png"}, {"frame 6", "clip.mov", "0-5"}},
      {{"--subimage", "1", "-o", "part.#.png"}, {"--subimage", "movie"}},
      {{"-o", "still.png"}, {"frame pattern", "6 frames"}},
  };
  for (const auto& c : refused) {
    const Result bad = Run(Args{"render", "-i", "clip.mov"} + c.args + neutral);
    EXPECT_EQ(bad.code, 2) << bad.err;
    const auto lines = bad.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << bad.err;
    for (const auto& text : c.message)
      EXPECT_NE(lines[0].find(text), std::string::npos) << lines[0];
  }
  EXPECT_EQ(Listing(), before);
}

// A file of several parts names the part used; --subimage picks another. The
// input's colour space goes to the output, or a note says it could not.
TEST_F(Quenvale, SubimagesAndColourSpace) {
  {
    const std::string name = Path("pages.tif").string();
    auto out = OIIO::ImageOutput::create(name);
    ASSERT_TRUE(out);
    const OIIO::ImageSpec specs[2] = {OIIO::ImageSpec(24, 16, 3, OIIO::TypeDesc::UINT8),
                                      OIIO::ImageSpec(24, 16, 3, OIIO::TypeDesc::UINT8)};
    ASSERT_TRUE(out->open(name, 2, specs)) << out->geterror();
    for (int page = 0; page < 2; ++page) {
      if (page > 0) {
        ASSERT_TRUE(out->open(name, specs[page], OIIO::ImageOutput::AppendSubimage));
      }
      const std::vector<std::uint8_t> px(24 * 16 * 3, static_cast<std::uint8_t>(60 + 100 * page));
      ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, px.data())) << out->geterror();
    }
    ASSERT_TRUE(out->close());
  }
  const Args neutral = kCheap + Args{"--set", "Amount=0", "-q"};
  const Result first = Ok(Args{"render", "-i", "pages.tif", "-o", "first.png"} + neutral);
  const auto lines = first.ErrLines();
  ASSERT_EQ(lines.size(), 1u) << first.err;
  EXPECT_NE(lines[0].find("2 parts"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("part 0 is used"), std::string::npos) << lines[0];
  Ok(Args{"render", "-i", "pages.tif", "-o", "second.png", "--subimage", "1"} + neutral);
  EXPECT_EQ(ReadStored(Path("first.png")).At<std::uint8_t>(3, 3, 0), 60);
  EXPECT_EQ(ReadStored(Path("second.png")).At<std::uint8_t>(3, 3, 0), 160);

  // Linear EXR values written to a PNG keep their tag; sRGB values written
  // to an EXR, which this writer cannot tag, get a note.
  WriteStored(Path("linear.exr"), 24, 16, 4, OIIO::TypeDesc::FLOAT,
              std::vector<float>(24 * 16 * 4, 0.5f));
  EXPECT_EQ(
      Ok(Args{"render", "-i", "linear.exr", "-o", "linear.png", "--depth", "8"} + neutral).err, "");
  EXPECT_EQ(ReadStored(Path("linear.png")).spec.get_string_attribute("oiio:ColorSpace"), "Linear");
  const Result exr = Ok(Args{"render", "-i", "first.png", "-o", "encoded.exr"} + neutral);
  const auto note = exr.ErrLines();
  ASSERT_EQ(note.size(), 1u) << exr.err;
  EXPECT_NE(note[0].find("colour space sRGB"), std::string::npos) << note[0];
}

// A frame costs at most 24 bytes a pixel at 8 bits and 48 in float above the
// program's fixed baseline (a tiny render): the layer is held once, in the
// host's buffer, and outputs are written from the output buffer a strip at a
// time.
TEST_F(Quenvale, MemoryPerPixelStaysWithinBudget) {
  const Args cheap = kCheap + Args{"--set", "Amount=0", "-q", "--threads", "1"};
  const long baseline = Ok(Args{"render", "--size", "16x16", "-o", "tiny.png"} + cheap).max_rss_kb;
  constexpr double kPixels = 1024.0 * 1024.0;
  const struct {
    Args args;
    double budget;
  } cases[] = {
      {{"--size", "1024x1024", "-o", "eight.png"}, 24.0},
      {{"--size", "1024x1024", "--depth", "32", "-o", "float.exr"}, 48.0},
  };
  for (const auto& c : cases) {
    const Result r = Ok(Args{"render"} + c.args + cheap);
    const double per_pixel = static_cast<double>(r.max_rss_kb - baseline) * 1024.0 / kPixels;
    EXPECT_LE(per_pixel, c.budget)
        << c.args.back() << ": " << r.max_rss_kb << " kB peak, " << baseline << " kB baseline";
  }
}

// ---------------------------------------------------------------------------
// Movies, with clips made here by the ffmpeg program.

// Runs the ffmpeg (or ffprobe) program in the test's folder with fixed
// arguments; true when it succeeded.
bool RunTool(const fs::path& dir, const std::string& command) {
  return std::system(("cd '" + dir.string() + "' && " + command + " 2>/dev/null").c_str()) == 0;
}

bool HaveFfmpeg() {
  return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
}

// The scaler flags both sides convert with, so that ffmpeg's own decode is
// the reference.
constexpr char kSwsFlags[] = "bicubic+accurate_rnd+full_chroma_int+full_chroma_inp+bitexact";

struct ClipCase {
  const char* name;
  const char* file;
  const char* make;  // ffmpeg arguments after -y, writing `file`
  int width, height;
  bool exact;         // RGB or lossless: every level the same
  bool deep = false;  // more than 8 bits: compared at 16
};

class QuenvaleMovieClip : public Quenvale, public ::testing::WithParamInterface<ClipCase> {};

// Every frame ffmpeg decodes, and no other, comes out at Amount 0 as ffmpeg's
// own decode of it (within one level; exactly from RGB and lossless sources),
// compared premultiplied, as the host holds pixels.
TEST_P(QuenvaleMovieClip, GivesFfmpegsFramesAndPixels) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  const ClipCase& c = GetParam();
  ASSERT_TRUE(RunTool(dir_, std::string("ffmpeg -nostdin -loglevel error -y ") + c.make));
  // Every decoded frame once, at its own time (no frame rate conversion).
  ASSERT_TRUE(RunTool(dir_, std::string("ffmpeg -nostdin -loglevel error -y -i ") + c.file +
                                " -fps_mode passthrough -sws_flags " + kSwsFlags +
                                " -f rawvideo -pix_fmt " + (c.deep ? "rgba64le" : "rgba") +
                                " ref.rgba"));
  const std::string ref = ReadFile(Path("ref.rgba"));
  const std::size_t sample = c.deep ? 2 : 1;
  const std::size_t frame_bytes = static_cast<std::size_t>(c.width) * c.height * 4 * sample;
  ASSERT_EQ(ref.size() % frame_bytes, 0u);
  const std::size_t frames = ref.size() / frame_bytes;
  ASSERT_GT(frames, 1u);

  const Result r = Ok(Args{"render", "-i", c.file, "-o", "out.#.png", "--json", "-q"} + kCheap +
                      Args{"--set", "Amount=0"});
  const auto list = nlohmann::json::parse(r.out).at("frames");
  ASSERT_EQ(list.size(), frames);
  double worst = 0;  // levels of alpha, or of premultiplied colour
  for (std::size_t f = 0; f < frames; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "out.%04zu.png", f);
    const Stored got = ReadStored(Path(name));
    ExpectSize(got, c.width, c.height);
    const int nc = got.spec.nchannels;
    // Deeper sources come out in 16 bits: compared at 8.
    const bool deep = got.spec.format == OIIO::TypeDesc::UINT16;
    const auto level = [&](int x, int y, int k) {
      return deep ? got.At<std::uint16_t>(x, y, k) / 257.0
                  : static_cast<double>(got.At<std::uint8_t>(x, y, k));
    };
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const std::size_t at =
            f * frame_bytes + (static_cast<std::size_t>(y) * c.width + x) * 4 * sample;
        double want[4];
        for (std::size_t k = 0; k < 4; ++k) {
          const auto* b = reinterpret_cast<const unsigned char*>(&ref[at + k * sample]);
          want[k] = c.deep ? (b[0] | b[1] << 8) / 257.0 : b[0];
        }
        const double ga = nc == 4 ? level(x, y, 3) : 255.0;
        worst = std::max(worst, std::abs(ga - want[3]));
        for (int k = 0; k < 3; ++k) {
          const double g = level(x, y, k) * ga, w = want[k] * want[3];
          worst = std::max(worst, std::abs(g - w) / 255.0);
        }
      }
    }
  }
  EXPECT_LE(worst, c.exact ? 0.0 : 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, QuenvaleMovieClip,
    ::testing::Values(
        ClipCase{"H264BFrames", "b.mp4",
                 "-f lavfi -i testsrc2=size=96x64:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p b.mp4",
                 96, 64, false},
        ClipCase{"VariableRate", "vfr.mp4",
                 "-f lavfi -i testsrc2=size=96x64:rate=25 -t 1.5 -vf setpts=N*N/25/TB "
                 "-fps_mode passthrough -c:v libx264 -pix_fmt yuv420p vfr.mp4",
                 96, 64, false},
        ClipCase{"FragmentedMp4", "frag.mp4",
                 "-f lavfi -i testsrc2=size=96x64:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p -g 5 "
                 "-movflags +frag_keyframe+empty_moov frag.mp4",
                 96, 64, false},
        ClipCase{"Matroska", "c.mkv",
                 "-f lavfi -i testsrc2=size=96x64:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p c.mkv",
                 96, 64, false},
        ClipCase{"WebmVp9", "v.webm",
                 "-f lavfi -i testsrc2=size=96x64:rate=25 -t 1 -c:v libvpx-vp9 -b:v 0 -crf 40 "
                 "-deadline realtime v.webm",
                 96, 64, false},
        ClipCase{"MpegTs", "t.ts",
                 "-f lavfi -i testsrc2=size=96x64:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p t.ts",
                 96, 64, false},
        ClipCase{"Bt709Tagged", "709.mp4",
                 "-f lavfi -i testsrc2=size=96x64:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p "
                 "-colorspace bt709 -color_primaries bt709 -color_trc bt709 709.mp4",
                 96, 64, false},
        ClipCase{"FullRangeMjpeg", "j.avi",
                 "-f lavfi -i testsrc2=size=96x64:rate=25 -t 1 -c:v mjpeg -pix_fmt yuvj422p "
                 "-color_range pc j.avi",
                 96, 64, false},
        ClipCase{"ProRes4444Alpha", "a.mov",
                 "-f lavfi -i 'testsrc2=size=96x64:rate=25,format=rgba,geq=r=r(X\\,Y):"
                 "g=g(X\\,Y):b=b(X\\,Y):a=X*2' -t 1 -c:v prores_ks -profile:v 4444 "
                 "-pix_fmt yuva444p10le a.mov",
                 96, 64, false, true},
        ClipCase{"Ffv1Rgb", "f.mkv",
                 "-f lavfi -i testsrc2=size=96x64:rate=25 -t 1 -c:v ffv1 -pix_fmt bgr0 f.mkv", 96,
                 64, true},
        ClipCase{"OddSize", "odd.mkv",
                 "-f lavfi -i testsrc=size=67x41:rate=25 -t 1 -c:v libx264 -pix_fmt yuv444p "
                 "odd.mkv",
                 67, 41, false},
        ClipCase{"Gif", "g.gif", "-f lavfi -i testsrc2=size=64x48:rate=10 -t 1 g.gif", 64, 48,
                 true},
        ClipCase{"Apng", "p.apng", "-f lavfi -i testsrc2=size=64x48:rate=10 -t 1 -f apng p.apng",
                 64, 48, true}),
    [](const auto& p) { return std::string(p.param.name); });

// A 10-bit movie keeps its bits where the codec asked for can hold them, and
// says so where the container's default cannot (H.264 stays 8-bit yuv420p by
// default, which every player plays).
TEST_F(Quenvale, DeepMovieKeepsItsBitsOrSaysItDropsThem) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  ASSERT_TRUE(RunTool(dir_,
                      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25 "
                      "-t 0.12 -c:v ffv1 -pix_fmt yuv420p10le ten.mkv"));
  const struct {
    const char* fault;
    Args extra;
    const char* out;
    const char* pix_fmt;  // as ffprobe reads the output
    bool note;
  } rows[] = {
      {"the default drops bits silently", {}, "def.mp4", "yuv420p", true},
      {"--codec libx264 drops to 8 bits", {"--codec", "libx264"}, "x264.mp4", "yuv420p10le", false},
      {"ProRes drops bits or says it does",
       {"--codec", "prores_ks"},
       "pr.mov",
       "yuv422p10le",
       false},
  };
  for (const auto& row : rows) {
    const Result r = Ok(Args{"render", "-q", "-i", "ten.mkv", "-o", row.out} + row.extra + kCheap);
    ASSERT_TRUE(RunTool(dir_, std::string("ffprobe -v error -select_streams v -show_entries "
                                          "stream=pix_fmt -of csv=p=0 ") +
                                  row.out + " > probe.txt"));
    std::string probed = ReadFile(Path("probe.txt"));
    probed.erase(probed.find_last_not_of("\n") + 1);
    EXPECT_EQ(probed, row.pix_fmt) << row.fault;
    EXPECT_EQ(r.err.find("stores 8 bits a channel") != std::string::npos, row.note)
        << row.fault << ": " << r.err;
  }
}

// Renders at 8 bits take 8-bit frames straight into the host's world: the
// bytes, times and geometry the float image gives, opaque or with alpha.
TEST_F(Quenvale, EightBitMovieFramesComeStraightAsThroughFloats) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  const std::string ff = "ffmpeg -nostdin -loglevel error -y -f lavfi -i ";
  ASSERT_TRUE(RunTool(dir_, ff + "testsrc2=size=96x64:rate=25 -t 0.4 -c:v libx264 "
                                 "-pix_fmt yuv420p -vf setsar=4/3 o.mp4"));
  ASSERT_TRUE(RunTool(dir_, ff + "'testsrc2=size=96x64:rate=25,format=rgba,geq=r=r(X\\,Y):"
                                 "g=g(X\\,Y):b=b(X\\,Y):a=X*2+Y' -t 0.4 -c:v qtrle a.mov"));
  for (const char* clip : {"o.mp4", "a.mov"}) {
    qb::media::MovieSource floats(Path(clip).string(), 1 << 20);
    qb::media::MovieSource straight(Path(clip).string(), 1 << 20);
    straight.DecodeToWorld8(true);
    for (std::int64_t i = 0; i < floats.info().frames; ++i) {
      qb::media::SourceFrame f, w;
      std::string why;
      ASSERT_TRUE(floats.Read(i, f, why)) << why;
      ASSERT_TRUE(straight.Read(i, w, why)) << why;
      ASSERT_FALSE(f.world.has_value());
      ASSERT_TRUE(w.world.has_value()) << clip;
      EXPECT_TRUE(w.world->PixelBytes() ==
                  qb::media::ToWorld(f.image, qb::standin::Depth::k8).PixelBytes())
          << clip << " frame " << i;
      EXPECT_EQ(w.pts, f.pts);
      EXPECT_EQ(w.image.width, f.image.width);
      EXPECT_EQ(w.image.height, f.image.height);
      EXPECT_EQ(w.image.depth, f.image.depth);
      EXPECT_EQ(w.image.pixel_aspect, f.image.pixel_aspect);
    }
  }
}

// --frame and --frames land on the very frame a whole render gives, also in
// an open GOP with B-frames, backwards and far ahead; a variable-rate clip's
// frames carry their own times.
TEST_F(Quenvale, MovieFramesAreFoundExactlyAndTimedByTheClip) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  ASSERT_TRUE(RunTool(dir_,
                      "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                      "testsrc2=size=64x48:rate=25 -t 2 -c:v libx264 -pix_fmt yuv420p "
                      "-x264opts open-gop=1:keyint=10:bframes=3 -flags -cgop open.mkv"));
  const Args neutral = kCheap + Args{"--set", "Amount=0", "-q"};
  fs::create_directory(Path("all"));
  Ok(Args{"render", "-i", "open.mkv", "-o", "all/f.#.png"} + neutral);
  Ok(Args{"render", "-i", "open.mkv", "-o", "some.#.png", "--frames", "37,21,9,49,30"} + neutral);
  for (const char* f : {"0037", "0021", "0009", "0049", "0030"}) {
    EXPECT_EQ(ReadFile(Path(std::string("some.") + f + ".png")),
              ReadFile(Path(std::string("all/f.") + f + ".png")))
        << f;
  }
  ASSERT_TRUE(RunTool(dir_,
                      "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                      "testsrc2=size=64x48:rate=25 -t 1 -vf setpts=N*N/25/TB -fps_mode "
                      "passthrough -c:v libx264 -pix_fmt yuv420p vfr.mp4"));
  const Result r = Ok(Args{"render", "-i", "vfr.mp4", "-o", "v.#.png", "--json"} + neutral);
  std::vector<double> times;
  const nlohmann::json summary = nlohmann::json::parse(r.out);
  for (const auto& e : summary.at("frames")) times.push_back(e.at("time").get<double>());
  EXPECT_EQ(times, (std::vector<double>{0.0, 0.04, 0.16, 0.36, 0.64}));
}

// Movie to movie at Amount 0: FFV1 in .mkv gives every frame back exactly,
// with the audio copied bit for bit (and left out with --no-audio); .mp4 is
// H.264 in yuv420p tagged BT.709, at the clip's own (here variable) times.
TEST_F(Quenvale, MoviesRoundTripWithTheirSoundAndTiming) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  const std::string ff = "ffmpeg -nostdin -loglevel error -y ";
  ASSERT_TRUE(RunTool(dir_, ff + "-f lavfi -i testsrc2=size=96x64:rate=25 -f lavfi -i "
                                 "sine=sample_rate=48000 -t 1 -c:v ffv1 -pix_fmt bgr0 -c:a flac "
                                 "in.mkv"));
  const Args neutral = kCheap + Args{"--set", "Amount=0", "-q"};
  Ok(Args{"render", "-i", "in.mkv", "-o", "out.mkv"} + neutral);
  Ok(Args{"render", "-i", "in.mkv", "-o", "mute.mkv", "--no-audio"} + neutral);
  for (const char* f : {"in", "out"}) {
    ASSERT_TRUE(RunTool(dir_, ff + "-i " + f + ".mkv -f rawvideo -pix_fmt rgba " + f + ".rgba"));
    ASSERT_TRUE(RunTool(dir_, ff + "-i " + f + ".mkv -map 0:a -c copy -f data " + f + ".audio"));
  }
  EXPECT_EQ(ReadFile(Path("out.rgba")).size(), std::size_t{96} * 64 * 4 * 25);
  EXPECT_TRUE(ReadFile(Path("out.rgba")) == ReadFile(Path("in.rgba")));
  EXPECT_FALSE(ReadFile(Path("in.audio")).empty());
  EXPECT_TRUE(ReadFile(Path("out.audio")) == ReadFile(Path("in.audio")));
  EXPECT_FALSE(RunTool(dir_, ff + "-i mute.mkv -map 0:a -c copy -f data mute.audio"));

  ASSERT_TRUE(RunTool(dir_, ff + "-f lavfi -i testsrc2=size=96x64:rate=25 -t 1 -vf "
                                 "setpts=N*N/25/TB -fps_mode passthrough -c:v libx264 "
                                 "-pix_fmt yuv420p vfr.mp4"));
  Ok(Args{"render", "-i", "vfr.mp4", "-o", "vfr-out.mp4"} + neutral);
  const std::string probe =
      "ffprobe -v error -select_streams v -show_entries "
      "stream=codec_name,pix_fmt,color_space,color_primaries,color_transfer:frame=pts_time "
      "-of csv=p=0 ";
  ASSERT_TRUE(RunTool(dir_, probe + "vfr-out.mp4 > out.txt"));
  const std::string text = ReadFile(Path("out.txt"));
  EXPECT_NE(text.find("h264,yuv420p,bt709,bt709,bt709"), std::string::npos) << text;
  for (const char* t : {"0.000000", "0.040000", "0.160000", "0.360000", "0.640000"}) {
    EXPECT_NE(text.find(t), std::string::npos) << t << " in " << text;
  }
}

// A clip cut short mid-stream: the frames before the damage are written, and
// the run ends with one line naming the first frame it could not read.
TEST_F(Quenvale, DamagedMovieGivesTheFramesBeforeTheDamage) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  ASSERT_TRUE(RunTool(dir_,
                      "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                      "testsrc2=size=96x64:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p "
                      "-movflags +faststart cut.mp4"));
  Truncate(Path("cut.mp4"), static_cast<long>(fs::file_size(Path("cut.mp4")) * 6 / 10));
  const Result r = Run(Args{"render", "-i", "cut.mp4", "-o", "f.#.png", "-q"} + kCheap +
                       Args{"--set", "Amount=0"});
  EXPECT_EQ(r.code, 3) << r.err;
  const auto lines = r.ErrLines();
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_NE(lines[0].find("could not be read"), std::string::npos) << lines[0];
  const std::size_t at = lines[0].find("frame ");
  ASSERT_NE(at, std::string::npos) << lines[0];
  const int first_missing = std::atoi(lines[0].c_str() + at + 6);
  EXPECT_GT(first_missing, 0);
  EXPECT_LT(first_missing, 25);
  std::set<std::string> want = {"cut.mp4"};
  for (int f = 0; f < first_missing; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "f.%04d.png", f);
    want.insert(name);
  }
  EXPECT_EQ(Listing(), want);
}

// A full disk while a movie is written fails the run and leaves the previous
// file under the name, and no temporary file.
TEST_F(Quenvale, FullDiskDuringAMovieLeavesNothingUnderTheName) {
  WriteFile(Path("out.mkv"), "the previous movie");
  const auto before = Listing();
  Limits limits;
  limits.file_size = 4096;
  const Result r = Run(
      Args{"render", "--size", "96x64", "-o", "out.mkv", "--frames", "0-9", "-q"} + kCheap, limits);
  EXPECT_EQ(r.code, 3) << r.err;
  const auto lines = r.ErrLines();
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_NE(lines[0].find("cannot write \"out.mkv\""), std::string::npos) << lines[0];
  EXPECT_EQ(ReadFile(Path("out.mkv")), "the previous movie");
  EXPECT_EQ(Listing(), before);
}

// A signal while a movie is written ends the run by that signal, as a shell
// expects (exit 130 for SIGINT, 143 for SIGTERM), and leaves the name as it
// was and no temporary file: any signal that ends a process by default, also
// after another file (a preset) was written meanwhile.
TEST_F(Quenvale, InterruptDuringAMovieLeavesTheNameAsItWas) {
  struct Case {
    int sig;
    const char* previous;  // the file under the name before; null: none
    bool preset;           // --save-preset, written while the movie is
  };
  // SIGQUIT would dump a core into the folder.
  const rlimit no_core{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
  for (const Case& c : {Case{SIGINT, nullptr, false}, Case{SIGTERM, "the previous movie", false},
                        Case{SIGINT, nullptr, true}, Case{SIGQUIT, nullptr, false},
                        Case{SIGUSR1, "the previous movie", false}}) {
    SCOPED_TRACE(std::string(sigabbrev_np(c.sig)) + (c.preset ? " after a preset" : ""));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (c.previous != nullptr) WriteFile(Path("out.mp4"), c.previous);
    auto before = Listing();
    if (c.preset) before.insert("p.json");
    // Far more frames than pass before the signal; a movie's set-up grows
    // with its frames, and the preset is written after it.
    qb::test::Child run = Start(Args{"render", "--size", "64x48", "-o", "out.mp4", "--frames",
                                     c.preset ? "0-19999" : "0-999999", "-q"} +
                                (c.preset ? Args{"--save-preset", "p.json"} : Args{}) + kCheap);
    ASSERT_TRUE(run.Started());
    // Signalled once the movie is being written into its temporary file (and
    // the preset is written).
    const auto writing = [&] {
      std::error_code ec;
      if (c.preset && !fs::exists(Path("p.json"), ec)) return false;
      for (const auto& e : fs::directory_iterator(dir_, ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".quenvale-") && name.ends_with(".mp4")) return true;
      }
      return false;
    };
    bool ended = false, seen = false;
    for (int waited = 0; !ended && !seen && waited < 6000; ++waited) {
      seen = writing();
      ended = !seen && run.Ended();
      if (!seen && !ended) ::usleep(10000);
    }
    EXPECT_TRUE(seen) << "no movie was being written";
    if (!ended) run.Signal(c.sig);
    // A run that ignores the signal is stopped after a while.
    const Result r = run.Wait(std::chrono::seconds(30));
    if (r.timed_out) ADD_FAILURE() << "the run went on after the signal";
    EXPECT_EQ(r.signal, c.sig) << "exit " << r.code << ": " << r.err;
    EXPECT_EQ(Listing(), before);
    if (c.previous != nullptr) {
      EXPECT_EQ(ReadFile(Path("out.mp4")), c.previous);
    }
  }
}

}  // namespace
