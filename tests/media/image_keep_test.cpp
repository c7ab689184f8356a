// Images come out as they went in: channels by meaning, the picture as
// viewers show it (EXIF orientation), and the input's layout, data type,
// windows and colour metadata kept. Reading, channel mapping and the proxy are
// tested in the library; what reaches the output file through the built
// program, with the effect neutral (Amount 0), so that pixels pass unchanged.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "media/channel_map.h"
#include "media/image_io.h"
#include "media/pixel_bridge.h"
#include "tests/media/stored_image.h"
#include "tests/support/run_program.h"

namespace qb::media {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using qb::test::Result;

// A file as stored: its header and its pixels as floats (straight alpha as is).
struct Stored {
  OIIO::ImageSpec spec;
  std::vector<float> px;

  float At(int x, int y, int c) const {
    return px[(static_cast<std::size_t>(y) * spec.width + x) * spec.nchannels + c];
  }
};

Stored ReadStored(const fs::path& path) {
  Stored s;
  qb::cli_test::ReadStoredValues(path, OIIO::TypeDesc::FLOAT, s.spec, s.px);
  return s;
}

// Writes `pixels` (floats, `spec.nchannels` a pixel, straight alpha) as
// `spec` and its attributes say.
void Write(const fs::path& path, OIIO::ImageSpec spec, const std::vector<float>& pixels) {
  ASSERT_EQ(pixels.size(), spec.image_pixels() * spec.nchannels);
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out) << OIIO::geterror();
  spec.attribute("oiio:UnassociatedAlpha", 1);
  ASSERT_TRUE(out->open(path.string(), spec)) << out->geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())) << out->geterror();
  ASSERT_TRUE(out->close()) << out->geterror();
}

// Values that vary by pixel and channel: channel c of pixel i.
std::vector<float> Ramp(int pixels, int channels, int levels = 255) {
  std::vector<float> v;
  for (int i = 0; i < pixels; ++i) {
    for (int c = 0; c < channels; ++c) {
      v.push_back(static_cast<float>((i * 37 + c * 71 + 13) % (levels + 1)) /
                  static_cast<float>(levels));
    }
  }
  return v;
}

// A picture of 3 x 2 flat 16-pixel blocks of different colours, 48 x 32 as
// stored; JPEG keeps flat blocks of whole 16 x 16 units nearly exactly.
constexpr float kBlocks[6][3] = {{0.9f, 0.1f, 0.1f}, {0.1f, 0.9f, 0.1f}, {0.1f, 0.1f, 0.9f},
                                 {0.9f, 0.9f, 0.1f}, {0.1f, 0.9f, 0.9f}, {0.9f, 0.1f, 0.9f}};
enum Corner { kTopLeft = 0, kTopRight = 2, kBottomLeft = 3, kBottomRight = 5 };

void WriteBlocksJpeg(const fs::path& path, int orientation) {
  std::vector<float> px;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x) {
      const float* c = kBlocks[(y / 16) * 3 + x / 16];
      px.insert(px.end(), c, c + 3);
    }
  }
  OIIO::ImageSpec spec(48, 32, 3, OIIO::TypeDesc::UINT8);
  spec.attribute("Orientation", orientation);
  spec.attribute("CompressionQuality", 100);
  Write(path, spec, px);
}

// An ICC display profile: a valid header, a white point and a private tag
// (PNG readers drop very short profiles).
std::vector<std::uint8_t> IccProfile() {
  std::vector<std::uint8_t> p(400, 0);
  const auto be = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  be(0, 400);
  be(8, 0x02100000u);
  std::memcpy(&p[12], "mntrRGB XYZ ", 12);
  std::memcpy(&p[36], "acsp", 4);
  be(68, 0xF6D6u), be(72, 0x10000u), be(76, 0xD32Du);  // D50
  be(128, 2);
  std::memcpy(&p[132], "wtpt", 4), be(136, 156), be(140, 20);
  std::memcpy(&p[144], "qbtg", 4), be(148, 176), be(152, 224);
  std::memcpy(&p[156], "XYZ ", 4);
  be(164, 0xF6D6u), be(168, 0x10000u), be(172, 0xD32Du);
  for (std::size_t i = 176; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 151 + 7);
  return p;
}

// ---------------------------------------------------------------------------

TEST(ImageKeep, ChannelsAreTakenByMeaning) {
  struct Case {
    std::vector<std::string> names;
    int alpha_channel;
    ChannelMap want;
  };
  const Case cases[] = {
      // A colour FITS: the reader labels its first plane Y.
      {{"Y", "unknown", "unknown"}, -1, {0, 1, 2, -1, false}},
      {{"Y", "unknown", "unknown", "unknown"}, -1, {0, 1, 2, 3, false}},
      {{"Y", "A"}, 1, {0, -1, -1, 1, true}},
      {{"Y"}, -1, {0, -1, -1, -1, true}},
      {{"Y", "Z"}, -1, {0, -1, -1, -1, true}},
      {{"Z", "Y", "unknown"}, -1, {1, -1, -1, -1, true}},
      {{"B", "G", "R", "A"}, 3, {2, 1, 0, 3, false}},
      {{"", ""}, -1, {0, -1, -1, 1, true}},
      {{"A", "", "", ""}, 0, {1, 2, 3, 0, false}},
  };
  for (const Case& c : cases) {
    OIIO::ImageSpec spec(4, 4, static_cast<int>(c.names.size()), OIIO::TypeDesc::UINT8);
    spec.channelnames = c.names;
    spec.alpha_channel = c.alpha_channel;
    const ChannelMap m = MapChannels(spec);
    std::string names;
    for (const auto& n : c.names) names += n + ",";
    EXPECT_EQ(m.r, c.want.r) << names;
    EXPECT_EQ(m.a, c.want.a) << names;
    EXPECT_EQ(m.grey, c.want.grey) << names;
    if (!c.want.grey) {
      EXPECT_EQ(m.g, c.want.g) << names;
      EXPECT_EQ(m.b, c.want.b) << names;
    }
  }
}

// Every EXIF orientation gives the picture as viewers show it: which stored
// corner each shown corner holds follows from what the tag means.
TEST(ImageKeep, ExifOrientationIsApplied) {
  struct Case {
    int orientation;
    Corner top_left, top_right, bottom_left;
  };
  const Case cases[] = {
      {1, kTopLeft, kTopRight, kBottomLeft},     {2, kTopRight, kTopLeft, kBottomRight},
      {3, kBottomRight, kBottomLeft, kTopRight}, {4, kBottomLeft, kBottomRight, kTopLeft},
      {5, kTopLeft, kBottomLeft, kTopRight},     {6, kBottomLeft, kTopLeft, kBottomRight},
      {7, kBottomRight, kTopRight, kBottomLeft}, {8, kTopRight, kBottomRight, kTopLeft},
  };
  const fs::path dir = fs::path(::testing::TempDir()) / ("qb-orient-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    const fs::path path = dir / ("o" + std::to_string(c.orientation) + ".jpg");
    WriteBlocksJpeg(path, c.orientation);
    const Image image = ReadImage(path.string(), 1 << 20);
    const bool turned = c.orientation >= 5;
    ASSERT_EQ(image.width, turned ? 32 : 48);
    ASSERT_EQ(image.height, turned ? 48 : 32);
    const auto expect_corner = [&](int x, int y, Corner corner) {
      const float* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p[k], kBlocks[corner][k], 4.0f / 255) << x << "," << y;
    };
    expect_corner(0, 0, c.top_left);
    expect_corner(image.width - 1, 0, c.top_right);
    expect_corner(0, image.height - 1, c.bottom_left);
  }
  fs::remove_all(dir);
}

// The proxy's windows scale as its size does: origins rounded down, sizes up.
TEST(ImageKeep, DownsampleScalesTheWindows) {
  Image full;
  full.width = 25, full.height = 16;
  full.x = -5, full.y = 3;
  full.full_x = -7, full.full_y = -1, full.full_width = 41, full.full_height = 30;
  full.rgba.assign(25 * 16 * 4, 0.5f);
  full.data_type = "half";
  full.alpha = true;
  const Image proxy = Downsample(full, 2);
  EXPECT_EQ(proxy.width, 13);
  EXPECT_EQ(proxy.height, 8);
  EXPECT_EQ(proxy.x, -3);
  EXPECT_EQ(proxy.y, 1);
  EXPECT_EQ(proxy.full_x, -4);
  EXPECT_EQ(proxy.full_y, -1);
  EXPECT_EQ(proxy.full_width, 21);
  EXPECT_EQ(proxy.full_height, 15);
  EXPECT_EQ(proxy.data_type, "half");
  EXPECT_TRUE(proxy.alpha);
}

// ---------------------------------------------------------------------------
// Through the program.

Result RunQuenvale(const fs::path& dir, const Args& args) {
  Args text = {QB_QUENVALE};
  text.insert(text.end(), args.begin(), args.end());
  return qb::test::Run({.argv = text, .cwd = dir, .out = qb::test::kDiscard});
}

// An input made by the test, a render of it, and what must come out.
struct KeepCase {
  const char* name;
  std::function<void(const fs::path& dir)> make;  // writes the input
  Args args;                                      // besides the neutral settings
  // Checks the output against the input; `err` is what the program said.
  std::function<void(const fs::path& dir, const std::string& err)> check;
};

void PrintTo(const KeepCase& c, std::ostream* os) {
  *os << c.name;
}

// Pixels equal channel by channel, within `tolerance` (0: exactly).
void ExpectPixels(const Stored& got, const Stored& want, float tolerance = 0.0f) {
  ASSERT_EQ(got.spec.width, want.spec.width);
  ASSERT_EQ(got.spec.height, want.spec.height);
  ASSERT_EQ(got.spec.nchannels, want.spec.nchannels);
  for (std::size_t i = 0; i < got.px.size(); ++i) {
    if (tolerance == 0.0f) {
      ASSERT_EQ(got.px[i], want.px[i]) << "value " << i;
    } else {
      ASSERT_NEAR(got.px[i], want.px[i], tolerance) << "value " << i;
    }
  }
}

OIIO::ImageSpec Layout(int w, int h, int channels, OIIO::TypeDesc type,
                       std::vector<std::string> names = {}) {
  OIIO::ImageSpec spec(w, h, channels, type);
  if (!names.empty()) spec.channelnames = std::move(names);
  for (int c = 0; c < channels; ++c) {
    if (spec.channelnames[c] == "A") spec.alpha_channel = c;
  }
  return spec;
}

// A half RGBA EXR whose data window (25 x 16 at -5,3) lies in a 41 x 30
// display window at -7,-1.
void MakeWindowedExr(const fs::path& dir) {
  OIIO::ImageSpec spec = Layout(25, 16, 4, OIIO::TypeDesc::HALF, {"R", "G", "B", "A"});
  spec.x = -5, spec.y = 3;
  spec.full_x = -7, spec.full_y = -1, spec.full_width = 41, spec.full_height = 30;
  Write(dir / "in.exr", spec, Ramp(25 * 16, 4, 64));
}

void ExpectNoNotes(const std::string& err) {
  EXPECT_EQ(err, "");
}

const KeepCase kKeepCases[] = {
    {"RgbJpegStaysRgb",
     [](const fs::path& dir) {
       Write(dir / "in.jpg", Layout(16, 12, 3, OIIO::TypeDesc::UINT8), Ramp(16 * 12, 3));
     },
     {"-i", "in.jpg", "-o", "out.png"},
     [](const fs::path& dir, const std::string& err) {
       ExpectNoNotes(err);
       const Stored out = ReadStored(dir / "out.png");
       EXPECT_EQ(out.spec.format, OIIO::TypeDesc::UINT8);
       ExpectPixels(out, ReadStored(dir / "in.jpg"));
     }},
    {"TurnedJpegLosesItsTag",
     [](const fs::path& dir) { WriteBlocksJpeg(dir / "in.jpg", 6); },
     {"-i", "in.jpg", "-o", "out.jpg"},
     [](const fs::path& dir, const std::string& err) {
       ExpectNoNotes(err);
       const Stored out = ReadStored(dir / "out.jpg");
       EXPECT_EQ(out.spec.width, 32);
       EXPECT_EQ(out.spec.height, 48);
       EXPECT_EQ(out.spec.get_int_attribute("Orientation", 1), 1);
       for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.At(31, 0, k), kBlocks[kTopLeft][k], 8.0f / 255);
     }},
    {"GreyStaysGrey",
     [](const fs::path& dir) {
       Write(dir / "in.png", Layout(16, 12, 1, OIIO::TypeDesc::UINT8), Ramp(16 * 12, 1));
     },
     {"-i", "in.png", "-o", "out.png"},
     [](const fs::path& dir, const std::string& err) {
       ExpectNoNotes(err);
       const Stored out = ReadStored(dir / "out.png");
       EXPECT_EQ(out.spec.format, OIIO::TypeDesc::UINT8);
       ExpectPixels(out, ReadStored(dir / "in.png"));
     }},
    {"GreyAlphaStaysGreyAlpha",
     [](const fs::path& dir) {
       Write(dir / "in.png", Layout(16, 12, 2, OIIO::TypeDesc::UINT8, {"Y", "A"}),
             Ramp(16 * 12, 2));
     },
     {"-i", "in.png", "-o", "out.png"},
     [](const fs::path& dir, const std::string& err) {
       ExpectNoNotes(err);
       const Stored out = ReadStored(dir / "out.png");
       const Stored in = ReadStored(dir / "in.png");
       ASSERT_EQ(out.spec.nchannels, 2);
       EXPECT_EQ(out.spec.alpha_channel, 1);
       for (int y = 0; y < 12; ++y) {
         for (int x = 0; x < 16; ++x) {
           ASSERT_EQ(out.At(x, y, 1), in.At(x, y, 1)) << x << "," << y;
           // Straight grey passes premultiplied 8-bit buffers: within a level
           // of the premultiplied value.
           EXPECT_NEAR(out.At(x, y, 0) * in.At(x, y, 1), in.At(x, y, 0) * in.At(x, y, 1),
                       1.0f / 255);
         }
       }
     }},
    {"SixteenBitPngStaysSixteenBit",
     [](const fs::path& dir) {
       Write(dir / "in.png", Layout(16, 12, 3, OIIO::TypeDesc::UINT16), Ramp(16 * 12, 3, 65535));
     },
     {"-i", "in.png", "-o", "out.png"},
     [](const fs::path& dir, const std::string& err) {
       ExpectNoNotes(err);
       const Stored out = ReadStored(dir / "out.png");
       EXPECT_EQ(out.spec.format, OIIO::TypeDesc::UINT16);
       // Files have 65536 levels, the host's 16-bit 32769.
       ExpectPixels(out, ReadStored(dir / "in.png"), 1.5f / 65535);
     }},
    {"HalfExrKeepsTypeAndWindows",
     MakeWindowedExr,
     {"-i", "in.exr", "-o", "out.exr"},
     [](const fs::path& dir, const std::string& err) {
       ExpectNoNotes(err);
       const Stored out = ReadStored(dir / "out.exr");
       const Stored in = ReadStored(dir / "in.exr");
       EXPECT_EQ(out.spec.format, OIIO::TypeDesc::HALF);
       EXPECT_EQ(out.spec.x, -5);
       EXPECT_EQ(out.spec.y, 3);
       EXPECT_EQ(out.spec.full_x, -7);
       EXPECT_EQ(out.spec.full_y, -1);
       EXPECT_EQ(out.spec.full_width, 41);
       EXPECT_EQ(out.spec.full_height, 30);
       ExpectPixels(out, in);
     }},
    {"DownsampledExrKeepsScaledWindows",
     MakeWindowedExr,
     {"-i", "in.exr", "-o", "out.exr", "--downsample", "2"},
     [](const fs::path& dir, const std::string& err) {
       ExpectNoNotes(err);
       const Stored out = ReadStored(dir / "out.exr");
       EXPECT_EQ(out.spec.format, OIIO::TypeDesc::HALF);
       EXPECT_EQ(out.spec.width, 13);
       EXPECT_EQ(out.spec.height, 8);
       EXPECT_EQ(out.spec.x, -3);
       EXPECT_EQ(out.spec.y, 1);
       EXPECT_EQ(out.spec.full_x, -4);
       EXPECT_EQ(out.spec.full_y, -1);
       EXPECT_EQ(out.spec.full_width, 21);
       EXPECT_EQ(out.spec.full_height, 15);
     }},
    {"TiffKeepsTheDataWindowsPlace",
     MakeWindowedExr,
     {"-i", "in.exr", "-o", "out.tif"},
     [](const fs::path& dir, const std::string& err) {
       // The display window moves to 0,0; the data window keeps its place in it.
       EXPECT_EQ(err.find("display window"), std::string::npos) << err;
       const Stored out = ReadStored(dir / "out.tif");
       EXPECT_EQ(out.spec.x, 2);
       EXPECT_EQ(out.spec.y, 4);
       EXPECT_EQ(out.spec.full_x, 0);
       EXPECT_EQ(out.spec.full_y, 0);
       EXPECT_EQ(out.spec.full_width, 41);
       EXPECT_EQ(out.spec.full_height, 30);
     }},
    {"PngNotesTheWindowItCannotHold",
     MakeWindowedExr,
     {"-i", "in.exr", "-o", "out.png", "-d", "uint16"},
     [](const fs::path& dir, const std::string& err) {
       EXPECT_NE(err.find("not its place in the 41x30 display window (at 2,4)"), std::string::npos)
           << err;
       const Stored out = ReadStored(dir / "out.png");
       EXPECT_EQ(out.spec.format, OIIO::TypeDesc::UINT16);
       EXPECT_EQ(out.spec.width, 25);
     }},
    {"DataTypeAsAsked",
     MakeWindowedExr,
     {"-i", "in.exr", "-o", "out.exr", "-d", "float"},
     [](const fs::path& dir, const std::string& err) {
       ExpectNoNotes(err);
       const Stored out = ReadStored(dir / "out.exr");
       EXPECT_EQ(out.spec.format, OIIO::TypeDesc::FLOAT);
       ExpectPixels(out, ReadStored(dir / "in.exr"));
     }},
    {"IccProfileIsCarried",
     [](const fs::path& dir) {
       OIIO::ImageSpec spec = Layout(16, 12, 3, OIIO::TypeDesc::UINT8);
       const std::vector<std::uint8_t> icc = IccProfile();
       spec.attribute("ICCProfile",
                      OIIO::TypeDesc(OIIO::TypeDesc::UINT8, static_cast<int>(icc.size())),
                      icc.data());
       Write(dir / "in.png", spec, Ramp(16 * 12, 3));
     },
     {"-i", "in.png", "-o", "out.png"},
     [](const fs::path& dir, const std::string& err) {
       ExpectNoNotes(err);
       const Stored out = ReadStored(dir / "out.png");
       const OIIO::ParamValue* p = out.spec.find_attribute("ICCProfile");
       ASSERT_NE(p, nullptr);
       const std::vector<std::uint8_t> want = IccProfile();
       ASSERT_EQ(p->type().size(), want.size());
       EXPECT_EQ(std::memcmp(p->data(), want.data(), want.size()), 0);
     }},
    {"ColourFitsStaysColour",
     [](const fs::path& dir) {
       Write(dir / "in.fits", Layout(16, 12, 3, OIIO::TypeDesc::UINT8), Ramp(16 * 12, 3));
     },
     {"-i", "in.fits", "-o", "out.exr", "-d", "float", "--depth", "32"},
     [](const fs::path& dir, const std::string& err) {
       ExpectNoNotes(err);
       const Stored out = ReadStored(dir / "out.exr");
       const Stored in = ReadStored(dir / "in.fits");
       ASSERT_EQ(in.spec.channelnames.at(0), "Y");  // the reader's label
       ASSERT_EQ(out.spec.nchannels, 3);
       for (int y = 0; y < 12; ++y) {
         for (int x = 0; x < 16; ++x) {
           for (int c = 0; c < 3; ++c) ASSERT_EQ(out.At(x, y, c), in.At(x, y, c)) << x << "," << y;
         }
       }
     }},
    {"TransparencyTheEffectMakesGetsAlpha",
     [](const fs::path& dir) {
       Write(dir / "in.png", Layout(16, 12, 3, OIIO::TypeDesc::UINT8), Ramp(16 * 12, 3));
     },
     {"-i", "in.png", "-o", "out.png", "--set", "Amount=6", "--set", "Edge=Transparent", "--set",
      "Center=0,0"},
     [](const fs::path& dir, const std::string& err) {
       ExpectNoNotes(err);
       const Stored out = ReadStored(dir / "out.png");
       ASSERT_EQ(out.spec.nchannels, 4);
       EXPECT_EQ(out.spec.alpha_channel, 3);
       EXPECT_LT(out.At(0, 0, 3), 1.0f);
     }},
    {"GreymapGetsLuma",
     [](const fs::path& dir) {
       Write(dir / "in.png", Layout(16, 12, 3, OIIO::TypeDesc::UINT8), Ramp(16 * 12, 3));
     },
     {"-i", "in.png", "-o", "out.pgm"},
     [](const fs::path& dir, const std::string& err) {
       EXPECT_NE(err.find("luma"), std::string::npos) << err;
       const Stored out = ReadStored(dir / "out.pgm");
       const Stored in = ReadStored(dir / "in.png");
       ASSERT_EQ(out.spec.nchannels, 1);
       for (int y = 0; y < 12; ++y) {
         for (int x = 0; x < 16; ++x) {
           const float luma =
               0.2126f * in.At(x, y, 0) + 0.7152f * in.At(x, y, 1) + 0.0722f * in.At(x, y, 2);
           ASSERT_NEAR(out.At(x, y, 0), luma, 0.51f / 255) << x << "," << y;
         }
       }
     }},
};

class ImageKeepRender : public ::testing::TestWithParam<KeepCase> {};

TEST_P(ImageKeepRender, OutputKeepsWhatCameIn) {
  const KeepCase& c = GetParam();
  const fs::path dir = fs::path(::testing::TempDir()) /
                       ("qb-keep-" + std::string(c.name) + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  c.make(dir);
  Args args = {"render",       "-q",    "--set",     "Detail=16", "--set",
               "Complexity=1", "--set", "Radius=12", "--set",     "Amount=0"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Result r = RunQuenvale(dir, args);
  ASSERT_EQ(r.code, 0) << r.err;
  c.check(dir, r.err);
  if (!HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ImageKeepRender, ::testing::ValuesIn(kKeepCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qb::media
