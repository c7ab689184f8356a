// End-to-end tests of quenvale: the built program runs as a subprocess on tiny
// images in a folder of its own. The effect's look may change, so no test
// holds pixel values of the effect's output: renders are compared with other
// renders of the same settings, and Amount 0 or Mix 0, with which the effect
// hands every pixel back unchanged, shows what the file boundary does.
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Settings that keep the kernel cheap on tiny images.
const Args kCheap = {"--set", "Detail=16", "--set", "Complexity=1",
                     "--set", "Amount=6",  "--set", "Radius=12"};

Args operator+(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Result {
  int code = -1;
  std::string out;
  std::string err;

  std::vector<std::string> ErrLines() const {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
};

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
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path.string(), &config);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path << ": " << OIIO::geterror();
    return {};
  }
  Stored s;
  s.spec = in->spec();
  s.bytes.resize(s.spec.image_bytes());
  EXPECT_TRUE(in->read_image(0, 0, 0, s.spec.nchannels, s.spec.format, s.bytes.data()))
      << in->geterror();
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

class Quenvale : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '-');
    const fs::path base =
        fs::path(::testing::TempDir()) / ("quenvale-" + name + "-" + std::to_string(::getpid()));
    dir_ = base / "work";
    io_ = base / "io";
    fs::remove_all(base);
    fs::create_directories(dir_);
    fs::create_directories(io_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_.parent_path());
  }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  // Runs quenvale in the test's folder, stdin empty, stdout and stderr to files.
  Result Run(const Args& args) const {
    Args argv_text = {QB_QUENVALE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out = (io_ / "stdout").string(), err = (io_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = 0;
    Result r;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot run " << argv[0] << ": " << std::strerror(spawned);
      return r;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(out);
    r.err = ReadFile(err);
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
      names.insert(fs::relative(e.path(), dir_).string());
    }
    return names;
  }

  void WriteInputPng(const std::string& name) const {
    WriteStored(Path(name), 24, 16, 4, OIIO::TypeDesc::UINT8, StraightPicture());
  }

  fs::path dir_;
  fs::path io_;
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
    ASSERT_EQ(o8.spec.nchannels, 4);
    int worst16 = 0;
    for (int i = 0; i < 24 * 16; ++i) {
      const int x = i % 24, y = i / 24;
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(o8.At<std::uint8_t>(x, y, c), rgb8[i * 3 + c]) << x << "," << y;
        worst16 = std::max(worst16, std::abs(o16.At<std::uint16_t>(x, y, c) - rgb16[i * 3 + c]));
      }
      ASSERT_EQ(o8.At<std::uint8_t>(x, y, 3), 255);
      ASSERT_EQ(o16.At<std::uint16_t>(x, y, 3), 65535);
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

TEST_F(Quenvale, SkipExistingLeavesFinishedFrames) {
  WriteFile(Path("out.0002.png"), "a finished frame");
  const Result r = Ok(Args{"render", "--size", "24x16", "--frames", "1-3", "-o", "out.#.png",
                           "--skip-existing", "--json"} +
                      kCheap);
  EXPECT_EQ(ReadFile(Path("out.0002.png")), "a finished frame");
  ExpectSize(ReadStored(Path("out.0001.png")), 24, 16);
  ExpectSize(ReadStored(Path("out.0003.png")), 24, 16);
  EXPECT_NE(r.err.find("frame 2 (2/3) skipped"), std::string::npos) << r.err;
  const auto frames = nlohmann::json::parse(r.out).at("frames");
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_FALSE(frames[0].contains("skipped"));
  EXPECT_EQ(frames[1].at("skipped"), true);
  EXPECT_EQ(Listing(), (std::set<std::string>{"out.0001.png", "out.0002.png", "out.0003.png"}));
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
}

TEST_F(Quenvale, HelpExplainsConventions) {
  const Result r = Ok({"render", "--help"});
  for (const char* text : {"--frames", "premultiplied", "30000/1001", "Exit codes", "Flow/Strength",
                           "%04d", "32768"}) {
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
  const auto before = Listing();
  const Result r = Run(c.cheap ? c.args + kCheap : c.args);
  EXPECT_EQ(r.code, c.code) << r.err;
  const auto lines = r.ErrLines();
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_EQ(lines[0].rfind("quenvale: ", 0), 0u) << lines[0];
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
        BadCase{"NoOutput", {"render"}, true, 2, {"-o"}},
        BadCase{"UnknownParameter", kOut + Args{"--set", "Sharpness=3"}, true, 2, {"Sharpness"}},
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
        BadCase{"InvalidPreset", kOut + Args{"--preset", "bad.json"}, true, 3, {"bad.json"}},
        BadCase{"UnknownOutputFormat", {"render", "-o", "out.xyz"}, true, 3, {"out.xyz"}},
        BadCase{"MissingOutputFolder", {"render", "-o", "nowhere/out.png"}, true, 3, {"nowhere"}},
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
        // Render: a module that writes past its output buffer.
        BadCase{"EffectBreaksItsBuffers",
                {"--module", QB_FAKE_MODULE, "render", "-o", "out.png"},
                false,
                5,
                {"outside its output"}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
