// What files hold beyond one picture, as people have them: many pages, channels
// besides the picture's (depth, mattes, ids), a WebP's EXIF orientation, an
// ICC profile too large for JPEG. Each is checked against oiiotool's reading
// of the same file, and through the built program with the effect neutral.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/image_io.h"
#include "tests/media/stored_image.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"

namespace qb::media {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using qb::test::Result;

using qb::test::ReadFile;

// A render with the effect neutral: pixels pass unchanged.
Result Render(const fs::path& dir, const Args& args) {
  Args all = {QB_QUENVALE,    "render", "-q",        "--set", "Detail=16", "--set",
              "Complexity=1", "--set",  "Radius=12", "--set", "Amount=0"};
  all.insert(all.end(), args.begin(), args.end());
  return qb::test::Run({.argv = all, .cwd = dir});
}

Result Oiiotool(const fs::path& dir, const Args& args) {
  Args all = {"oiiotool"};
  all.insert(all.end(), args.begin(), args.end());
  Result r = qb::test::Run({.argv = all, .cwd = dir});
  EXPECT_EQ(r.code, 0) << "oiiotool: " << r.err;
  return r;
}

// A fresh folder for one test, removed when it passes.
class ImageParts : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) /
           ("qb-parts-" + std::string(info->name()) + "-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  fs::path dir_;
};

// A file's values as stored, channel by channel in their own types, as bytes.
struct Native {
  OIIO::ImageSpec spec;
  std::vector<std::uint8_t> bytes;
  // Channel `name`'s values, bytes of its own type, pixel by pixel.
  std::vector<std::uint8_t> Channel(const std::string& name) const {
    std::vector<std::uint8_t> v;
    const int c = spec.channelindex(name);
    if (c < 0) {
      ADD_FAILURE() << "no channel " << name;
      return v;
    }
    const std::size_t px = spec.pixel_bytes(true), at = spec.pixel_bytes(0, c, true);
    const std::size_t size = spec.channelformat(c).size();
    for (std::size_t p = 0; p < spec.image_pixels(); ++p) {
      v.insert(v.end(), &bytes[p * px + at], &bytes[p * px + at + size]);
    }
    return v;
  }
};

Native ReadNative(const fs::path& path) {
  Native n;
  auto in = OIIO::ImageInput::open(path.string());
  if (!in) {
    ADD_FAILURE() << "cannot read " << path << ": " << OIIO::geterror();
    return n;
  }
  n.spec = in->spec();
  n.bytes.resize(n.spec.image_pixels() * n.spec.pixel_bytes(true));
  EXPECT_TRUE(in->read_image(0, 0, 0, n.spec.nchannels, OIIO::TypeUnknown, n.bytes.data()))
      << in->geterror();
  return n;
}

// ---------------------------------------------------------------------------
// Pages.

// A TIFF of `pages` small grey pages, each of its own values.
void WritePages(const fs::path& path, int pages) {
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out && out->supports("multiimage"));
  OIIO::ImageSpec spec(4, 2, 1, OIIO::TypeDesc::UINT8);
  for (int p = 0; p < pages; ++p) {
    std::vector<std::uint8_t> px(8);
    for (int i = 0; i < 8; ++i) px[i] = static_cast<std::uint8_t>(p * 7 + i * 31);
    ASSERT_TRUE(out->open(path.string(), spec,
                          p == 0 ? OIIO::ImageOutput::Create : OIIO::ImageOutput::AppendSubimage))
        << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, px.data())) << out->geterror();
  }
  ASSERT_TRUE(out->close());
}

TEST_F(ImageParts, EveryPageIsCountedAndReached) {
  WritePages(dir_ / "pages.tif", 300);
  const Result info = Oiiotool(dir_, {"--info", "pages.tif"});
  ASSERT_NE(info.out.find("(300 subimages)"), std::string::npos) << info.out;
  EXPECT_EQ(ProbeImage((dir_ / "pages.tif").string(), 1 << 20).subimages, 300);

  Oiiotool(dir_, {"--subimage", "299", "pages.tif", "-o", "page299.tif"});
  const Result r = Render(dir_, {"-i", "pages.tif", "--subimage", "299", "-o", "out.tif"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("holds 300 parts or pages (0-299); part 299 is used"), std::string::npos)
      << r.err;
  const Native out = ReadNative(dir_ / "out.tif"), want = ReadNative(dir_ / "page299.tif");
  EXPECT_EQ(out.spec.format, OIIO::TypeDesc::UINT8);
  EXPECT_EQ(out.bytes, want.bytes);

  const Result past = Render(dir_, {"-i", "pages.tif", "--subimage", "300", "-o", "out.tif"});
  EXPECT_NE(past.code, 0);
  EXPECT_NE(past.err.find("parts 0-299"), std::string::npos) << past.err;
}

// ---------------------------------------------------------------------------
// Channels beside the picture's.

// Values that differ by pixel and channel, as a channel of `type` holds them.
std::vector<float> Values(int pixels, int channel) {
  std::vector<float> v;
  for (int i = 0; i < pixels; ++i)
    v.push_back(static_cast<float>((i * 29 + channel * 53) % 97) / 8);
  return v;
}

// An EXR of `names` (channel c of `types[c]`), 12 x 8, values Values(c).
void WriteChannels(const fs::path& path, const std::vector<std::string>& names,
                   const std::vector<OIIO::TypeDesc>& types) {
  const int n = static_cast<int>(names.size());
  OIIO::ImageSpec spec(12, 8, n, OIIO::TypeDesc::HALF);
  spec.channelnames = names;
  spec.channelformats = types;
  spec.alpha_channel = spec.channelindex("A");
  std::vector<float> px(12 * 8 * n);
  for (int c = 0; c < n; ++c) {
    const std::vector<float> v = Values(12 * 8, c);
    for (int i = 0; i < 12 * 8; ++i) {
      // Alpha at most 1, colour within it: nothing is changed by association.
      px[i * n + c] = names[c] == "A" ? 1.0f : types[c] == OIIO::TypeUInt ? v[i] * 8 : v[i];
    }
  }
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->open(path.string(), spec)) << out->geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data())) << out->geterror();
  ASSERT_TRUE(out->close()) << out->geterror();
}

// The "channel list" line of oiiotool's account of `file`.
std::string ChannelList(const fs::path& dir, const std::string& file) {
  const std::string info = Oiiotool(dir, {"--info", "-v", file}).out;
  const std::size_t at = info.find("channel list: ");
  if (at == std::string::npos) return info;
  return info.substr(at + 14, info.find('\n', at) - at - 14);
}

TEST_F(ImageParts, ExtraChannelsPassThroughWhereTheyFit) {
  using OIIO::TypeDesc;
  // In the order the file keeps them: the picture's, then by name.
  WriteChannels(dir_ / "in.exr", {"R", "G", "B", "A", "Z", "id", "matte"},
                {TypeDesc::HALF, TypeDesc::HALF, TypeDesc::HALF, TypeDesc::HALF, TypeDesc::FLOAT,
                 TypeDesc::UINT, TypeDesc::HALF});
  const std::string channels = ChannelList(dir_, "in.exr");
  ASSERT_EQ(channels, "R (half), G (half), B (half), A (half), Z (float), id (uint), matte (half)");
  const Native in = ReadNative(dir_ / "in.exr");

  // OpenEXR: every channel, its type and its bits.
  Result r = Render(dir_, {"-i", "in.exr", "-o", "out.exr"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ChannelList(dir_, "out.exr"), channels);
  const Native exr = ReadNative(dir_ / "out.exr");
  for (const char* c : {"R", "G", "B", "A", "Z", "id", "matte"}) {
    EXPECT_EQ(exr.Channel(c), in.Channel(c)) << c;
  }

  // TIFF: one type for all, the picture's (float, as half is not stored):
  // Z and the matte exactly, the 32-bit ids with a note.
  r = Render(dir_, {"-i", "in.exr", "-o", "out.tif"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("stores the input's channels id as float"), std::string::npos) << r.err;
  OIIO::ImageSpec spec, want_spec;
  std::vector<float> tif, want;
  qb::cli_test::ReadStoredValues(dir_ / "out.tif", OIIO::TypeDesc::FLOAT, spec, tif);
  qb::cli_test::ReadStoredValues(dir_ / "in.exr", OIIO::TypeDesc::FLOAT, want_spec, want);
  ASSERT_EQ(spec.nchannels, 7);
  for (std::size_t i = 0; i < tif.size(); ++i) {
    if (i % 7 == 5) continue;  // the ids
    ASSERT_EQ(std::bit_cast<std::uint32_t>(tif[i]), std::bit_cast<std::uint32_t>(want[i]))
        << "value " << i;
  }

  // PNG and a movie hold none of them, and say so.
  for (const std::string out : {"out.png", "out.mkv"}) {
    r = Render(dir_, {"-i", "in.exr", "-o", out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("\"" + out +
                         "\" cannot hold the input's other channels; left out: Z, id, matte"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(ChannelList(dir_, "out.png"), "R, G, B, A");
}

// A luminance picture with depth beside it: Y is the picture, Z and W pass.
TEST_F(ImageParts, LuminanceKeepsItsOtherChannels) {
  using OIIO::TypeDesc;
  WriteChannels(dir_ / "in.exr", {"Y", "Z", "W"}, {TypeDesc::HALF, TypeDesc::HALF, TypeDesc::HALF});
  const Native in = ReadNative(dir_ / "in.exr");
  Result r = Render(dir_, {"-i", "in.exr", "-o", "out.exr"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ChannelList(dir_, "out.exr"), "Y, Z, W");
  const Native out = ReadNative(dir_ / "out.exr");
  for (const char* c : {"Y", "Z", "W"}) EXPECT_EQ(out.Channel(c), in.Channel(c)) << c;

  r = Render(dir_, {"-i", "in.exr", "-o", "out.exr", "--downsample", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("which --downsample does not scale: Z, W"), std::string::npos) << r.err;
  EXPECT_EQ(ChannelList(dir_, "out.exr"), "Y");
}

// ---------------------------------------------------------------------------
// WebP orientation.

void PutU32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

std::string Chunk(const char* tag, const std::string& data) {
  std::string c(tag, 4);
  PutU32(c, static_cast<std::uint32_t>(data.size()));
  c += data;
  if (data.size() % 2 != 0) c += '\0';
  return c;
}

// A lossless 6 x 4 WebP of distinct pixels, made an extended file with an
// EXIF block saying `orientation` (behind "Exif\0\0" when `prefixed`), as
// cameras and converters write them.
void WriteOrientedWebp(const fs::path& path, int orientation, bool prefixed) {
  const fs::path plain = path.string() + ".plain.webp";
  OIIO::ImageSpec spec(6, 4, 3, OIIO::TypeDesc::UINT8);
  spec.attribute("compression", "lossless");
  std::vector<std::uint8_t> px(6 * 4 * 3);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 10);
  auto out = OIIO::ImageOutput::create(plain.string());
  ASSERT_TRUE(out && out->open(plain.string(), spec)) << OIIO::geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, px.data()));
  ASSERT_TRUE(out->close());
  out.reset();
  const std::string riff = ReadFile(plain);
  fs::remove(plain);
  ASSERT_EQ(riff.substr(0, 4), "RIFF");
  // A little-endian TIFF block of one directory entry: Orientation, SHORT.
  std::string tiff = "II*";
  tiff += '\0';
  PutU32(tiff, 8);
  tiff += std::string("\x01\x00\x12\x01\x03\x00", 6);
  PutU32(tiff, 1);
  tiff += static_cast<char>(orientation);
  tiff += std::string(3, '\0');
  PutU32(tiff, 0);
  std::string vp8x(1, '\x08');  // holds EXIF
  vp8x += std::string(3, '\0');
  vp8x += std::string("\x05\x00\x00\x03\x00\x00", 6);  // 6 x 4, less one each
  const std::string body = "WEBP" + Chunk("VP8X", vp8x) + riff.substr(12) +
                           Chunk("EXIF", (prefixed ? std::string("Exif\0\0", 6) : "") + tiff);
  std::string file = "RIFF";
  PutU32(file, static_cast<std::uint32_t>(body.size()));
  std::ofstream(path, std::ios::binary) << file << body;
}

// Every orientation gives the picture oiiotool shows once told the tag (its
// WebP reader leaves EXIF unread, so its --reorient is given the tag).
TEST_F(ImageParts, WebpOrientationIsApplied) {
  // oiiotool's readings, in one run: each file turned as its tag says. This
  // oiiotool turns 5 and 7 each as the other means: those are its transpose
  // and transverse.
  Args reference;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string name = std::string("o").append(std::to_string(orientation));
    WriteOrientedWebp(dir_ / (name + ".webp"), orientation, orientation == 6);
    Args turn = {"--orientation", std::to_string(orientation), "--reorient"};
    if (orientation == 5) turn = {"--transpose"};
    if (orientation == 7) turn = {"--transpose", "--rotate180"};
    reference.push_back(name + ".webp");
    reference.insert(reference.end(), turn.begin(), turn.end());
    reference.insert(reference.end(), {"-o", name + ".png"});
  }
  Oiiotool(dir_, reference);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const std::string name = std::string("o").append(std::to_string(orientation));
    const Image got = ReadImage((dir_ / (name + ".webp")).string(), 1 << 20);
    OIIO::ImageSpec spec;
    std::vector<float> want;
    qb::cli_test::ReadStoredValues(dir_ / (name + ".png"), OIIO::TypeDesc::FLOAT, spec, want);
    ASSERT_EQ(got.width, spec.width);
    ASSERT_EQ(got.height, spec.height);
    ASSERT_EQ(spec.nchannels, 3);
    for (int p = 0; p < got.width * got.height; ++p) {
      for (int c = 0; c < 3; ++c) ASSERT_EQ(got.rgba[p * 4 + c], want[p * 3 + c]) << p;
    }
  }
  // Through the program, the output is upright and carries no tag.
  const Result r = Render(dir_, {"-i", "o6.webp", "-o", "out.png"});
  ASSERT_EQ(r.code, 0) << r.err;
  const Native out = ReadNative(dir_ / "out.png"), want = ReadNative(dir_ / "o6.png");
  EXPECT_EQ(out.spec.width, 4);
  EXPECT_EQ(out.bytes, want.bytes);
}

// ---------------------------------------------------------------------------
// ICC profiles in JPEG.

// An ICC profile of `size` bytes: a header stating its size, then filler.
std::vector<std::uint8_t> Profile(std::size_t size) {
  std::vector<std::uint8_t> p(size);
  for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>(i * 131 + 7);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  std::memcpy(&p[36], "acsp", 4);
  return p;
}

// The ICC segments of a JPEG's bytes: each one's number and count.
std::vector<std::pair<int, int>> IccSegments(const std::string& jpeg) {
  std::vector<std::pair<int, int>> segments;
  for (std::size_t at = 2; at + 4 <= jpeg.size();) {
    if (static_cast<unsigned char>(jpeg[at]) != 0xFF) break;
    const int marker = static_cast<unsigned char>(jpeg[at + 1]);
    if (marker == 0xDA) break;  // the pixels follow
    const std::size_t length =
        static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2]) << 8) |
        static_cast<unsigned char>(jpeg[at + 3]);
    if (marker == 0xE2 && jpeg.compare(at + 4, 12, std::string("ICC_PROFILE\0", 12)) == 0) {
      segments.emplace_back(static_cast<unsigned char>(jpeg[at + 16]),
                            static_cast<unsigned char>(jpeg[at + 17]));
    }
    at += 2 + length;
  }
  return segments;
}

TEST_F(ImageParts, JpegIccProfileIsWholeOrTruthfullyDropped) {
  struct Case {
    std::size_t size;
    int segments;  // 0: too large to hold
  };
  // Three segments; and one byte more than 255 full ones hold.
  for (const Case c : {Case{150'000, 3}, Case{255 * 65519 + 1, 0}}) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    OIIO::ImageSpec spec(16, 16, 3, OIIO::TypeDesc::UINT8);
    const std::vector<std::uint8_t> icc = Profile(c.size);
    spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, static_cast<int>(c.size)),
                   icc.data());
    std::vector<std::uint8_t> px(16 * 16 * 3, 128);
    auto out = OIIO::ImageOutput::create((dir_ / "in.tif").string());
    ASSERT_TRUE(out && out->open((dir_ / "in.tif").string(), spec)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, px.data()));
    ASSERT_TRUE(out->close());
    out.reset();

    const Result r = Render(dir_, {"-i", "in.tif", "-o", "out.jpg"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::pair<int, int>> segments = IccSegments(ReadFile(dir_ / "out.jpg"));
    ASSERT_EQ(segments.size(), static_cast<std::size_t>(c.segments));
    for (int i = 0; i < c.segments; ++i) {
      EXPECT_EQ(segments[i], std::make_pair(i + 1, c.segments));
    }
    const bool noted = r.err.find("cannot hold the input's ICC profile") != std::string::npos;
    EXPECT_EQ(noted, c.segments == 0) << r.err;
    if (c.segments > 0) {
      // oiiotool reads the whole profile back, byte for byte.
      Oiiotool(dir_, {"out.jpg", "--iccwrite", "back.icc"});
      const std::string back = ReadFile(dir_ / "back.icc");
      EXPECT_TRUE(back.size() == icc.size() &&
                  std::memcmp(back.data(), icc.data(), icc.size()) == 0);
    }
  }
}

// ---------------------------------------------------------------------------
// OpenEXR channels and chunks.

// Channels go by name whatever order the file stores them in (OpenEXR sorts
// them: R2,G2,B2,A2 is stored A2,B2,G2,R2, L,A as A,L), and a colour plane
// the file lacks is filled with a note. The render, the effect neutral, has
// oiiotool's reading of the same file with the channels picked by name.
TEST_F(ImageParts, ExrChannelsAreTakenByNameInAnyStoredOrder) {
  const struct {
    const char* names;      // as written
    const char* fill;       // one value a channel, in that order
    const char* reference;  // oiiotool --ch: the picture by name
    const char* out;        // the output's channel list
    const char* note;       // "": none
  } cases[] = {
      {"R2,G2,B2,A2", "0,1,0,1", "R=R2,G=G2,B=B2,A=A2", "R, G, B, A", ""},
      {"R2,G2,B2,A2", "0.25,0.5,0.75,0.5", "R=R2,G=G2,B=B2,A=A2", "R, G, B, A", ""},
      {"L,A", "0.5,0.75", "Y=L,A", "Y, A", ""},
      {"R,G", "0.5,1", "R,G,B=0", "R, G, B", "no blue channel: filled with 0"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    const std::string in = "in" + std::to_string(i) + ".exr",
                      ref = "ref" + std::to_string(i) + ".exr",
                      out = "out" + std::to_string(i++) + ".exr";
    const int channels =
        static_cast<int>(std::count(c.names, c.names + std::strlen(c.names), ',')) + 1;
    Oiiotool(dir_, {"--pattern", std::string("fill:color=") + c.fill, "8x4",
                    std::to_string(channels), "--chnames", c.names, "-d", "half", "-o", in});
    Oiiotool(dir_, {in, "--ch", c.reference, "-o", ref});
    const Result r = Render(dir_, {"-i", in, "-o", out});
    ASSERT_EQ(r.code, 0) << r.err;
    if (*c.note == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    }
    EXPECT_EQ(ChannelList(dir_, out), c.out);
    const Native got = ReadNative(dir_ / out), want = ReadNative(dir_ / ref);
    EXPECT_EQ(got.bytes, want.bytes);
  }
}

// A small zip EXR (64x16) with its header patched: a data window its chunks
// cannot cover is refused before anything is sized by it (OpenEXR itself
// reads zeros or garbage there, and oiiotool shows them); so is an offset
// table pointing past the file. Every compression's whole file reads.
TEST_F(ImageParts, ExrWhoseChunksCannotCoverItsWindowIsRefused) {
  for (const char* compression :
       {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"}) {
    SCOPED_TRACE(compression);
    const std::string name = std::string("whole-") + compression + ".exr";
    Oiiotool(dir_, {"--pattern", "noise:type=uniform:min=0:max=1", "64x40", "4", "-d", "half",
                    "--compression", compression, "-o", name});
    const Result r = Render(dir_, {"-i", name, "-o", std::string("out-") + name});
    EXPECT_EQ(r.code, 0) << r.err;
  }
  Oiiotool(dir_, {"--pattern", "fill:top=0,1,0,1:bottom=1,0,0,1", "64x16", "4", "-d", "half",
                  "--compression", "zip", "-o", "g.exr"});
  const std::string whole = ReadFile(dir_ / "g.exr");
  const std::string key = std::string("dataWindow\0box2i\0", 17);
  const std::size_t window = whole.find(key) + key.size() + 4;
  ASSERT_NE(whole.find(key), std::string::npos);
  const auto patched = [&](std::size_t at, std::int64_t value, int bytes) {
    std::string s = whole;
    for (int b = 0; b < bytes; ++b) s[at + b] = static_cast<char>((value >> (8 * b)) & 0xff);
    return s;
  };
  // The offset table's one entry: the position of the chunk right after it.
  std::size_t table = 0;
  for (std::size_t t = 8; t + 8 <= whole.size() && table == 0; ++t) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = v << 8 | static_cast<std::uint8_t>(whole[t + k]);
    if (v == t + 8) table = t;
  }
  ASSERT_NE(table, 0u);
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"6000000 wide: gigabytes of zeros", patched(window + 8, 6000000 - 1, 4), "cannot cover"},
      {"128 wide: garbage", patched(window + 8, 128 - 1, 4), "cannot cover"},
      {"an offset past the end", patched(table, whole.size() + 100, 8), "past the end"},
      // The library reads a channel list to its null, whatever size it states:
      // a larger size must not hide the window after it from the check.
      {"a channel list stating more bytes",
       [&] {
         std::string s = patched(window + 8, 6000000 - 1, 4);
         const std::string chlist = std::string("channels\0chlist\0", 16);
         const std::size_t size_at = s.find(chlist) + chlist.size();
         s[size_at] = static_cast<char>(static_cast<std::uint8_t>(s[size_at]) + 40);
         return s;
       }(),
       "cannot cover"},
  };
  // The memory of a render of the whole file: a refusal takes no more than
  // it and a little (the 6000000-wide window alone would take 1.5 GB).
  const auto run = [&](const char* in) {
    return qb::test::Run(
        {.argv = {QB_QUENVALE, "render", "-q", "-i", in, "-o", "out.exr"}, .cwd = dir_},
        std::chrono::seconds(60));
  };
  const Result baseline = run("g.exr");
  ASSERT_EQ(baseline.code, 0) << baseline.err;
  fs::remove(dir_ / "out.exr");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir_ / "patched.exr", std::ios::binary) << c.bytes;
    const Result r = run("patched.exr");
    EXPECT_EQ(r.code, 3) << r.err;
    const auto lines = r.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    EXPECT_LT(r.max_rss_kb, baseline.max_rss_kb + 64 * 1024);
    EXPECT_FALSE(fs::exists(dir_ / "out.exr"));
  }
}

// A deep EXR (samples per pixel) is said to be deep, not "read without an
// open file".
TEST_F(ImageParts, DeepExrIsNamedDeep) {
  Oiiotool(dir_, {"--pattern", "fill:color=0.5,0.5,0.5,1,2", "8x4", "5", "--chnames", "R,G,B,A,Z",
                  "-d", "float", "--deepen", "-o", "deep.exr"});
  const Result r = Render(dir_, {"-i", "deep.exr", "-o", "out.exr"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("deep images"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qb::media
