// The OFX plug-in's frames through the stand-in OFX host against quenvale
// render of the same picture, settings and time, byte for byte: several
// looks, every depth, both row orders, bounds away from 0, render scale 0.5,
// frame rates, animated parameters and an off-centre Center; a straight
// source against the frei0r plug-in's bytes; the declarations against the
// effect's own control table. Every run must also leave the host's report
// without a fault.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <frei0r.h>
}
#include <dlfcn.h>

#include "core/param_decls.h"
#include "ofx_frames.h"
#include "ofxstandin/session.h"
#include "tests/support/run_program.h"

namespace qb::ofxtest {
namespace {

namespace fs = std::filesystem;
using ofxstandin::Session;
using ofxstandin::SessionOptions;

// The built programs and plug-ins, unless the environment names others.
const char* Env(const char* name) {
  const char* v = std::getenv(name);
  if (v != nullptr && *v != '\0') return v;
  const std::string n = name;
  if (n == "QB_OFX_BUNDLE") return QB_OFX_BUNDLE;
  if (n == "QB_QUENVALE") return QB_QUENVALE;
  if (n == "QB_FREI0R_MODULE") return QB_FREI0R_MODULE;
  return nullptr;
}

// This process's folder of work folders, gone when the tests end.
fs::path ProcessDir() {
  return fs::path(::testing::TempDir()) / ("qb_ofxhost_" + std::to_string(::getpid()));
}

class RemoveWorkDirs : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(ProcessDir(), ec);
  }
};
const auto* const kRemoveWorkDirs = ::testing::AddGlobalTestEnvironment(new RemoveWorkDirs);

// A folder of this test's own, so that tests run side by side.
fs::path WorkDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const fs::path dir = ProcessDir() / name;
  fs::create_directories(dir);
  return dir;
}

OIIO::TypeDesc TypeOf(Depth d) {
  return d == Depth::kByte    ? OIIO::TypeDesc::UINT8
         : d == Depth::kShort ? OIIO::TypeDesc::UINT16
                              : OIIO::TypeDesc::FLOAT;
}

// A TIFF of associated (premultiplied) RGBA, as the picture's bytes are.
void WriteTiff(const fs::path& path, const Picture& p) {
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out) << path;
  OIIO::ImageSpec spec(p.width, p.height, 4, TypeOf(p.depth));
  spec.alpha_channel = 3;
  ASSERT_TRUE(out->open(path.string(), spec)) << out->geterror();
  ASSERT_TRUE(out->write_image(TypeOf(p.depth), p.bytes.data())) << out->geterror();
  ASSERT_TRUE(out->close());
}

Picture ReadTiff(const fs::path& path, Depth depth) {
  Picture p;
  auto in = OIIO::ImageInput::open(path.string());
  if (!in) {
    ADD_FAILURE() << "cannot read " << path << ": " << OIIO::geterror();
    return p;
  }
  const OIIO::ImageSpec& spec = in->spec();
  EXPECT_EQ(spec.nchannels, 4) << path;
  p = Picture{spec.width, spec.height, depth, {}};
  p.bytes.resize(p.RowBytes() * static_cast<std::size_t>(p.height));
  EXPECT_TRUE(in->read_image(0, 0, 0, 4, TypeOf(depth), p.bytes.data())) << in->geterror();
  return p;
}

// quenvale render of `source` (full size) with the extra arguments.
Picture Quenvale(const Picture& source, const std::vector<std::string>& args, Depth depth) {
  const char* quenvale = Env("QB_QUENVALE");
  if (quenvale == nullptr) {
    ADD_FAILURE() << "QB_QUENVALE names quenvale";
    return {};
  }
  const fs::path dir = WorkDir();
  const fs::path in = dir / "in.tif", out = dir / "out.tif";
  WriteTiff(in, source);
  std::vector<std::string> argv = {quenvale, "render", "-q", "-i", in.string(), "-o", out.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const test::Result r = test::Run({.argv = argv});
  if (r.code != 0) {
    std::string line;
    for (const auto& a : argv) line += a + " ";
    ADD_FAILURE() << line << "\nexit " << r.code << ": " << r.err;
    return {};
  }
  return ReadTiff(out, depth);
}

SessionOptions Options() {
  SessionOptions o;
  const char* bundle = Env("QB_OFX_BUNDLE");
  EXPECT_NE(bundle, nullptr) << "QB_OFX_BUNDLE names the plug-in's bundle";
  o.binary = bundle ? bundle : "";
  return o;
}

std::string Faults(const Session& s) {
  std::string text;
  for (const auto& f : s.report().faults) text += "  " + f + "\n";
  return text;
}

// Frames in order through one session; the report must stay clean.
std::vector<Picture> Render(SessionOptions options, const std::vector<FrameJob>& jobs) {
  Session s(std::move(options));
  std::vector<Picture> out = s.Render(jobs);
  s.Unload();
  EXPECT_TRUE(s.report().faults.empty()) << Faults(s);
  EXPECT_EQ(out.size(), jobs.size());
  return out;
}

void ExpectSamePicture(const Picture& got, const Picture& want, const std::string& what) {
  ASSERT_EQ(got.width, want.width) << what;
  ASSERT_EQ(got.height, want.height) << what;
  ASSERT_EQ(got.depth, want.depth) << what;
  if (got.bytes == want.bytes) return;
  std::size_t first = 0;
  while (got.bytes[first] == want.bytes[first]) ++first;
  const std::size_t px = first / (4 * ofxstandin::BytesPerChannel(got.depth));
  ADD_FAILURE() << what << ": first difference at byte " << first << ", pixel (" << px % got.width
                << ", " << px / got.width << ") from the top";
}

std::vector<std::string> QuenvaleArgs(const Look& look) {
  std::vector<std::string> args;
  for (const Setting& s : look.settings) args.insert(args.end(), {"--set", s.quenvale});
  return args;
}

class PluginFrames : public ::testing::TestWithParam<Case> {};

TEST_P(PluginFrames, EqualQuenvaleRender) {
  const Case& c = GetParam();
  const Look& look = FindLook(c.look);
  // Short frames go the float path: quenvale renders their codes as floats.
  const Depth quenvale_depth = c.depth == Depth::kByte ? Depth::kByte : Depth::kFloat;
  const Picture full = FullSource(c);
  std::vector<std::string> args = QuenvaleArgs(look);
  args.insert(args.end(), {"--depth", quenvale_depth == Depth::kByte ? "8" : "32"});
  args.insert(args.end(), {"--frame", std::to_string(static_cast<int>(c.time))});
  if (c.fps_text != nullptr) args.insert(args.end(), {"--fps", c.fps_text});
  if (c.scale != 1) args.insert(args.end(), {"--downsample", "2"});
  Picture want =
      Quenvale(c.depth == Depth::kShort ? ShortsAsUnits(full) : full, args, quenvale_depth);
  if (c.depth == Depth::kShort) want = UnitsAsShorts(want);
  // The digest table the Windows bundle is held to under Wine.
  EXPECT_EQ(Fnv1a(want.bytes), DigestOf(c.name)) << "    {\"" << c.name << "\", 0x" << std::hex
                                                 << std::uppercase << Fnv1a(want.bytes) << "ull},";

  SessionOptions options = Options();
  options.frame_rate = c.fps;
  options.params = OfxParams(look);
  const std::vector<Picture> got = Render(options, {JobOf(c)});
  ASSERT_EQ(got.size(), 1u);
  ExpectSamePicture(got[0], want, c.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, PluginFrames, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// quenvale look's line for MLT's OFX module, its values handed over as MLT
// does (numbers as typed, a choice by its label, Center as "x y"), renders
// the look's bytes: an off-centre Center in percent of an odd frame, angles
// and sliders between the 16.16 steps, both choices, the checkbox, and Speed
// at two frames.
TEST(PluginLook, MeltOfxLineGivesTheLooksBytes) {
  const std::vector<std::string> sets = {"Center=33%,27.1%", "Amount=333.3",     "Rotation=45.3",
                                         "Evolution=12.345", "Edge=Wrap",        "Type=Ridged",
                                         "Speed=77",         "Mode=on",          "Detail=99",
                                         "Direction=200.5",  "Wind/Strength=120"};
  const int w = 75, h = 51;
  std::vector<std::string> argv = {Env("QB_QUENVALE"), "look", "--json", "--size", "75x51"};
  std::vector<std::string> quenvale_sets;
  for (const auto& set : sets) quenvale_sets.insert(quenvale_sets.end(), {"--set", set});
  argv.insert(argv.end(), quenvale_sets.begin(), quenvale_sets.end());
  const test::Result look = test::Run({.argv = argv});
  ASSERT_EQ(look.code, 0) << look.err;
  const auto line =
      nlohmann::json::parse(look.out).at("melt_openfx").get<std::vector<std::string>>();
  ASSERT_GE(line.size(), 2u);
  EXPECT_EQ(line[0], "-attach");
  EXPECT_EQ(line[1], "openfx.com.zinto.QuenvaleBlur");

  std::map<std::string, ParamSetting> params;
  for (std::size_t i = 2; i < line.size(); ++i) {
    const std::size_t eq = line[i].find('=');
    ASSERT_NE(eq, std::string::npos) << line[i];
    const std::string name = line[i].substr(0, eq), value = line[i].substr(eq + 1);
    ASSERT_EQ(params.count(name), 0u) << name << " given twice";
    std::vector<double>& v = params[name].value;
    if (name == "edge" || name == "type") {
      // MLT sets a choice by its option's label: the index of that label.
      std::string_view items = DeclOf(name == "edge" ? Edge : Type).popup.items;
      for (int k = 0;; ++k) {
        const std::size_t bar = items.find('|');
        if (items.substr(0, bar) == value) {
          v = {static_cast<double>(k)};
          break;
        }
        ASSERT_NE(bar, std::string_view::npos) << name << ": no option " << value;
        items.remove_prefix(bar + 1);
      }
    } else {
      std::istringstream in(value);
      for (double x; in >> x;) v.push_back(x);
      ASSERT_EQ(v.size(), name == "center" ? 2u : 1u) << line[i];
    }
  }
  EXPECT_EQ(params.size(), 23u) << "every control, Center included (MLT's default is the corner)";

  const Picture source = MakePicture(w, h, Depth::kByte, false, true);
  for (int frame : {0, 3}) {
    std::vector<std::string> args = quenvale_sets;
    args.insert(args.end(), {"--depth", "8", "--frame", std::to_string(frame), "--fps", "25"});
    const Picture want = Quenvale(source, args, Depth::kByte);
    SessionOptions options = Options();
    options.frame_rate = 25;
    options.params = params;
    FrameJob job;
    job.time = frame;
    job.source = source;
    job.source_negative_row_bytes = job.output_negative_row_bytes = true;
    const std::vector<Picture> got = Render(options, {job});
    ASSERT_EQ(got.size(), 1u);
    ExpectSamePicture(got[0], want, "frame " + std::to_string(frame));
  }
}

// Every depth of the same look and time, and the short route through the
// float path and back at every code the picture holds.
TEST(PluginDepths, EveryDepthAndBothRowOrdersMatchQuenvale) {
  const Look& look = FindLook("heavy");
  for (Depth depth : {Depth::kByte, Depth::kShort, Depth::kFloat}) {
    const Picture full = MakePicture(50, 38, depth);
    const Depth qd = depth == Depth::kByte ? Depth::kByte : Depth::kFloat;
    std::vector<std::string> args = QuenvaleArgs(look);
    args.insert(args.end(),
                {"--depth", qd == Depth::kByte ? "8" : "32", "--frame", "6", "--fps", "24"});
    Picture want = Quenvale(depth == Depth::kShort ? ShortsAsUnits(full) : full, args, qd);
    if (depth == Depth::kShort) want = UnitsAsShorts(want);
    for (bool negative : {false, true}) {
      SessionOptions options = Options();
      options.frame_rate = 24;
      options.params = OfxParams(look);
      FrameJob job;
      job.time = 6;
      job.source = full;
      job.source_negative_row_bytes = negative;
      job.output_negative_row_bytes = !negative;
      const auto got = Render(options, {job});
      ASSERT_EQ(got.size(), 1u);
      ExpectSamePicture(got[0], want,
                        std::string(ofxstandin::DepthName(depth)) +
                            (negative ? " negative source rows" : " negative output rows"));
    }
  }
}

// A render window inside the image, as a host that renders part of a frame
// gives: the window holds quenvale's pixels, nothing outside it is written
// (the host's guards), and the region of interest stays the whole source.
TEST(PluginWindow, WritesTheWindowOnly) {
  const Look& look = FindLook("heavy");
  constexpr int kW = 60, kH = 44, kX1 = 3, kY1 = 5;
  const OfxRectI window = {kX1 + 7, kY1 + 4, kX1 + 51, kY1 + 30};
  for (Depth depth : {Depth::kByte, Depth::kFloat}) {
    SCOPED_TRACE(ofxstandin::DepthName(depth));
    const Picture full = MakePicture(kW, kH, depth);
    std::vector<std::string> args = QuenvaleArgs(look);
    args.insert(args.end(), {"--depth", depth == Depth::kByte ? "8" : "32"});
    const Picture want = Quenvale(full, args, depth);
    SessionOptions options = Options();
    options.params = OfxParams(look);
    FrameJob job;
    job.source = full;
    job.x1 = kX1;
    job.y1 = kY1;
    job.render_window = window;
    job.source_negative_row_bytes = depth == Depth::kByte;
    job.output_negative_row_bytes = depth == Depth::kFloat;
    const auto got = Render(options, {job});
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].bytes.size(), want.bytes.size());
    const std::size_t px = 4 * ofxstandin::BytesPerChannel(depth);
    std::size_t wrong = 0;
    for (int r = 0; r < kH; ++r) {
      const int y = kY1 + kH - 1 - r;  // the row's y, counted up from the bounds
      for (int x = 0; x < kW; ++x) {
        const bool inside =
            x + kX1 >= window.x1 && x + kX1 < window.x2 && y >= window.y1 && y < window.y2;
        const std::size_t at = (static_cast<std::size_t>(r) * kW + x) * px;
        const std::vector<std::uint8_t> fill(px, 0xA5);
        wrong += std::memcmp(&got[0].bytes[at], inside ? &want.bytes[at] : fill.data(), px) != 0;
      }
    }
    EXPECT_EQ(wrong, 0u) << "pixels unlike quenvale's inside the window or written outside it";
  }
}

// Keys on Amount and Center: each frame equals quenvale render at that frame
// with the value the host interpolated, printed exactly; and the instance
// made afresh for every frame (MLT's way) gives the same frames.
TEST(PluginAnimation, KeyedAmountAndCenterFollowTheHostsValues) {
  constexpr int kW = 96, kH = 64;
  const Picture full = MakePicture(kW, kH, Depth::kByte);
  const std::vector<Key> amount = {{0, {100}}, {7, {900}}};
  const std::vector<Key> center = {{0, {10, 50}}, {7, {80, 20}}};
  SessionOptions options = Options();
  options.frame_rate = 24;
  options.params["amount"].keys = amount;
  options.params["center"].keys = center;
  options.params["speed"].value = {60};
  std::vector<FrameJob> jobs;
  for (double t : {0.0, 3.0, 5.0, 7.0, 9.0}) {
    FrameJob job;
    job.time = t;
    job.source = full;
    job.source_negative_row_bytes = true;
    jobs.push_back(job);
  }
  const std::vector<Picture> got = Render(options, jobs);
  options.instance_per_frame = true;
  const std::vector<Picture> per_frame = Render(options, jobs);
  ASSERT_EQ(got.size(), jobs.size());
  ASSERT_EQ(per_frame.size(), jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const double t = jobs[i].time;
    const double a = ofxstandin::ValueAt({}, amount, t, false)[0];
    const std::vector<double> c = ofxstandin::ValueAt({}, center, t, false);
    const std::vector<std::string> args = {
        "--frame", std::to_string(static_cast<int>(t)),
        "--fps",   "24",
        "--set",   "Speed=60",
        "--set",   "Amount=" + Exact(a),
        "--set",   "Center=" + Exact(c[0]) + "," + Exact(kH - c[1])};
    const Picture want = Quenvale(full, args, Depth::kByte);
    ExpectSamePicture(got[i], want, "frame " + std::to_string(t));
    ExpectSamePicture(per_frame[i], want, "instance per frame, frame " + std::to_string(t));
  }
}

// Center 25 % from the left and 25 % from the top, in the host's y-up
// canonical coordinates, melts around that point of the picture: the
// mirrored point (25 % from the bottom) is a different frame.
TEST(PluginCenter, OffCentreCenterIsThePicturesPoint) {
  constexpr int kW = 96, kH = 64;
  const Picture full = MakePicture(kW, kH, Depth::kByte);
  SessionOptions options = Options();
  options.params["center"].value = {0.25 * kW, 0.75 * kH};
  options.params["amount"].value = {200};
  FrameJob job;
  job.source = full;
  const auto got = Render(options, {job});
  ASSERT_EQ(got.size(), 1u);
  const Picture want =
      Quenvale(full, {"--set", "Amount=200", "--set", "Center=24,16"}, Depth::kByte);
  const Picture mirrored =
      Quenvale(full, {"--set", "Amount=200", "--set", "Center=24,48"}, Depth::kByte);
  ExpectSamePicture(got[0], want, "Center 25 %, 25 % from the top");
  EXPECT_NE(want.bytes, mirrored.bytes) << "the look does not tell the two points apart";
}

// A straight-alpha source goes the frei0r plug-in's way: the same bytes.
TEST(PluginAlpha, StraightSourceGivesTheFrei0rBytes) {
  const char* frei0r = Env("QB_FREI0R_MODULE");
  ASSERT_NE(frei0r, nullptr) << "QB_FREI0R_MODULE names the frei0r plug-in";
  constexpr int kW = 64, kH = 48;
  // Straight RGBA with every alpha level across the picture.
  Picture straight{kW, kH, Depth::kByte, std::vector<std::uint8_t>(kW * kH * 4)};
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      std::uint8_t* p = &straight.bytes[(static_cast<std::size_t>(y) * kW + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 4);
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = static_cast<std::uint8_t>((x ^ y) * 9);
      p[3] = static_cast<std::uint8_t>(x < kW / 4 ? 255 : (x * 7 + y * 3) & 255);
    }
  }
  void* h = dlopen(frei0r, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  auto init = reinterpret_cast<int (*)()>(dlsym(h, "f0r_init"));
  auto deinit = reinterpret_cast<void (*)()>(dlsym(h, "f0r_deinit"));
  auto construct =
      reinterpret_cast<f0r_instance_t (*)(unsigned, unsigned)>(dlsym(h, "f0r_construct"));
  auto destruct = reinterpret_cast<void (*)(f0r_instance_t)>(dlsym(h, "f0r_destruct"));
  auto update =
      reinterpret_cast<void (*)(f0r_instance_t, double, const std::uint32_t*, std::uint32_t*)>(
          dlsym(h, "f0r_update"));
  ASSERT_TRUE(init && deinit && construct && destruct && update);
  ASSERT_EQ(init(), 1);
  f0r_instance_t inst = construct(kW, kH);
  std::vector<std::uint32_t> in(kW * kH), out(kW * kH);
  std::memcpy(in.data(), straight.bytes.data(), straight.bytes.size());
  update(inst, 0.0, in.data(), out.data());
  destruct(inst);
  deinit();
  dlclose(h);
  Picture want = straight;
  std::memcpy(want.bytes.data(), out.data(), want.bytes.size());

  for (bool negative : {false, true}) {
    FrameJob job;
    job.source = straight;
    job.premultiplication = kOfxImageUnPreMultiplied;
    job.source_negative_row_bytes = job.output_negative_row_bytes = negative;
    const auto got = Render(Options(), {job});
    ASSERT_EQ(got.size(), 1u);
    ExpectSamePicture(got[0], want, negative ? "negative row bytes" : "positive row bytes");
  }
}

// A straight 16-bit source goes the float path as quenvale renders a
// straight 16-bit movie: --depth 32 of the same one-frame movie into a
// 16-bit movie, encoded and read back by ffmpeg.
TEST(PluginAlpha, StraightShortsGiveQuenvalesSixteenBitMovie) {
  if (test::Run({.argv = {"ffmpeg", "-version"}, .out = test::kDiscard, .err = test::kDiscard})
          .code != 0) {
    GTEST_SKIP() << "no ffmpeg";
  }
  constexpr int kW = 61, kH = 40;
  // Straight colour is free of alpha: codes over the whole range.
  Picture straight{kW, kH, Depth::kShort, std::vector<std::uint8_t>(kW * kH * 8)};
  for (std::size_t i = 0; i < straight.bytes.size() / 2; ++i) {
    const auto v = static_cast<std::uint16_t>((i * 2654435761u) >> 13);
    std::memcpy(&straight.bytes[i * 2], &v, 2);
  }
  const fs::path dir = WorkDir();
  {
    std::FILE* f = std::fopen((dir / "in.raw").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(straight.bytes.data(), 1, straight.bytes.size(), f),
              straight.bytes.size());
    std::fclose(f);
  }
  const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
  const std::vector<std::vector<std::string>> steps = {
      {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba64le", "-s", size, "-r",
       "24", "-i", (dir / "in.raw").string(), "-c:v", "ffv1", "-pix_fmt", "gbrap16le",
       (dir / "in.mkv").string()},
      {Env("QB_QUENVALE"), "render", "-q", "-i", (dir / "in.mkv").string(), "-o",
       (dir / "out.mkv").string(), "--codec", "ffv1", "--depth", "32", "--set", "Amount=150"},
      {"ffmpeg", "-v", "error", "-y", "-i", (dir / "out.mkv").string(), "-f", "rawvideo",
       "-pix_fmt", "rgba64le", (dir / "out.raw").string()}};
  for (const auto& argv : steps) {
    const test::Result r = test::Run({.argv = argv});
    ASSERT_EQ(r.code, 0) << argv[0] << ": " << r.err;
  }
  Picture want{kW, kH, Depth::kShort, {}};
  {
    std::FILE* f = std::fopen((dir / "out.raw").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    want.bytes.resize(straight.bytes.size());
    ASSERT_EQ(std::fread(want.bytes.data(), 1, want.bytes.size(), f), want.bytes.size());
    std::fclose(f);
  }
  SessionOptions options = Options();
  options.params["amount"].value = {150};
  FrameJob job;
  job.source = straight;
  job.premultiplication = kOfxImageUnPreMultiplied;
  job.source_negative_row_bytes = true;
  const auto got = Render(options, {job});
  ASSERT_EQ(got.size(), 1u);
  ExpectSamePicture(got[0], want, "straight shorts");
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// What a host reads from the plug-in: the effect's identity and capabilities,
// its clips, and every control with the effect's own label, group, default
// and ranges.
TEST(PluginDeclarations, MatchTheEffectsControls) {
  Session s(Options());
  ASSERT_TRUE(s.Describe()) << Faults(s);
  const ofxstandin::PropertySet& d = *s.descriptor();
  EXPECT_EQ(d.String(kOfxPropLabel), "Quenvale Blur");
  EXPECT_EQ(d.String(kOfxImageEffectPluginPropGrouping), "Blur");
  EXPECT_EQ(
      d.Strings(kOfxImageEffectPropSupportedContexts),
      (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  std::vector<std::string> depths = d.Strings(kOfxImageEffectPropSupportedPixelDepths);
  std::sort(depths.begin(), depths.end());
  EXPECT_EQ(depths,
            (std::vector<std::string>{kOfxBitDepthByte, kOfxBitDepthFloat, kOfxBitDepthShort}));
  EXPECT_EQ(d.Int(kOfxImageEffectPropSupportsTiles, 0, -1), 0);
  EXPECT_EQ(d.Int(kOfxImageEffectPropSupportsMultiResolution, 0, -1), 0);
  EXPECT_EQ(d.Int(kOfxImageEffectPluginPropHostFrameThreading, 0, -1), 0);
  EXPECT_EQ(d.String(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderFullySafe);
  EXPECT_EQ(s.clips(), (std::vector<std::string>{"Source", "Output"}));

  const auto params = s.params();
  std::string group;
  std::size_t checked = 0;
  for (const ParamDecl& decl : kParamDecls) {
    if (decl.kind == ParamKind::GroupEnd) {
      group.clear();
      continue;
    }
    std::string name = Lower(decl.name);
    if (decl.kind != ParamKind::GroupStart && name == "strength") name = Lower(group) + "_strength";
    const auto it =
        std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.name == name; });
    ASSERT_NE(it, params.end()) << name << " is not declared";
    const ofxstandin::PropertySet& p = *it->props;
    ++checked;
    SCOPED_TRACE(name);
    if (decl.kind == ParamKind::GroupStart) {
      EXPECT_EQ(it->type, kOfxParamTypeGroup);
      EXPECT_EQ(p.String(kOfxPropLabel), decl.name);
      group = decl.name;
      continue;
    }
    EXPECT_EQ(p.String(kOfxParamPropParent), Lower(group));
    EXPECT_EQ(p.String(kOfxPropLabel),
              decl.kind == ParamKind::Checkbox ? decl.checkboxLabel : decl.name);
    switch (decl.kind) {
      case ParamKind::Point:
        EXPECT_EQ(it->type, kOfxParamTypeDouble2D);
        EXPECT_EQ(p.String(kOfxParamPropDoubleType), kOfxParamDoubleTypeXYAbsolute);
        EXPECT_EQ(p.String(kOfxParamPropDefaultCoordinateSystem), kOfxParamCoordinatesNormalised);
        EXPECT_EQ(p.Doubles(kOfxParamPropDefault), (std::vector<double>{0.5, 0.5}));
        break;
      case ParamKind::FloatSlider: {
        const FloatSliderDecl& f = decl.floatSlider;
        EXPECT_EQ(it->type, kOfxParamTypeDouble);
        EXPECT_EQ(p.Double(kOfxParamPropDefault), static_cast<double>(f.dephault));
        EXPECT_EQ(p.Double(kOfxParamPropMin), static_cast<double>(f.validMin));
        EXPECT_EQ(p.Double(kOfxParamPropMax), static_cast<double>(f.validMax));
        EXPECT_EQ(p.Double(kOfxParamPropDisplayMin), static_cast<double>(f.sliderMin));
        EXPECT_EQ(p.Double(kOfxParamPropDisplayMax), static_cast<double>(f.sliderMax));
        break;
      }
      case ParamKind::IntSlider: {
        const IntSliderDecl& n = decl.intSlider;
        EXPECT_EQ(it->type, kOfxParamTypeInteger);
        EXPECT_EQ(p.Int(kOfxParamPropDefault), n.dephault);
        EXPECT_EQ(p.Int(kOfxParamPropMin), n.validMin);
        EXPECT_EQ(p.Int(kOfxParamPropMax), n.validMax);
        EXPECT_EQ(p.Int(kOfxParamPropDisplayMin), n.sliderMin);
        EXPECT_EQ(p.Int(kOfxParamPropDisplayMax), n.sliderMax);
        break;
      }
      case ParamKind::Angle:
        EXPECT_EQ(it->type, kOfxParamTypeDouble);
        EXPECT_EQ(p.String(kOfxParamPropDoubleType), kOfxParamDoubleTypeAngle);
        EXPECT_EQ(p.Double(kOfxParamPropDefault), 0.0);
        break;
      case ParamKind::Checkbox:
        EXPECT_EQ(it->type, kOfxParamTypeBoolean);
        EXPECT_EQ(p.Int(kOfxParamPropDefault), 0);
        break;
      case ParamKind::Popup: {
        EXPECT_EQ(it->type, kOfxParamTypeChoice);
        std::string items;
        for (const std::string& o : p.Strings(kOfxParamPropChoiceOption)) {
          items += (items.empty() ? "" : "|") + o;
        }
        EXPECT_EQ(items, decl.popup.items);
        EXPECT_EQ(p.Int(kOfxParamPropDefault), decl.popup.dephault - 1);
        break;
      }
      default:
        break;
    }
  }
  EXPECT_EQ(checked, params.size()) << "the plug-in declares parameters the effect has not";
  s.Unload();
  EXPECT_TRUE(s.report().faults.empty()) << Faults(s);
  // It asks only for suites the host serves.
  for (const std::string& refused : s.report().suites_refused) {
    ADD_FAILURE() << "asked for " << refused;
  }
}

}  // namespace
}  // namespace qb::ofxtest
