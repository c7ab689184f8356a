// Movies out, as players and ffprobe read them: the pixels' shape, what the
// container takes (codecs, audio, alpha, the fineness of its clock), the
// sound copied as a stream copy copies it, and a quiet run that is quiet.
// Clips are made here by the ffmpeg program; the effect runs neutral
// (Amount 0) on tiny frames.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/read_file.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using qb::test::Result;

using qb::test::ReadFile;

Args operator+(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool HaveFfmpeg() {
  return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
}

class MovieOut : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    dir_ = fs::path(::testing::TempDir()) / ("qb-movout-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
  }

  // ffmpeg, ffprobe or another command in the test's folder; true when it
  // succeeded.
  bool Tool(const std::string& command) const {
    return std::system(("cd '" + dir_.string() + "' && " + command + " 2>/dev/null").c_str()) == 0;
  }
  bool Make(const std::string& args) const {
    return Tool("ffmpeg -nostdin -loglevel error -y " + args);
  }
  // What ffprobe prints for `entries` of `file`: one value a line.
  std::string Probe(const std::string& file, const std::string& entries,
                    const std::string& select = "") const {
    const std::string out = (dir_ / "probe.txt").string();
    if (!Tool("ffprobe -v error " + select + " -show_entries " + entries +
              " -of default=nw=1:nk=1 " + file + " > '" + out + "'")) {
      return "(ffprobe failed)";
    }
    return ReadFile(out);
  }

  // The program with the neutral settings before `args`.
  Result Render(const Args& args) const {
    const Args text = Args{QB_QUENVALE, "render", "--set",        "Detail=16", "--set",
                           "Radius=12", "--set",  "Complexity=1", "--set",     "Amount=0"} +
                      args;
    return qb::test::Run({.argv = text, .cwd = dir_, .out = qb::test::kDiscard});
  }

  fs::path dir_;
};

// Anamorphic clips keep their pixels' shape in every movie output, as ffprobe
// reads it back (players stretch by it).
TEST_F(MovieOut, KeepsTheSampleAspectRatio) {
  struct Case {
    const char* make;  // ffmpeg arguments writing `in`
    const char* in;
    const char* out;
    const char* sar;
  };
  // 66 pixels wide: whole display widths at both ratios, for containers
  // that store the display size (WebM).
  const std::string src = "-f lavfi -i testsrc2=size=66x48:rate=25 -t 0.2 ";
  for (const Case& c : {
           Case{"-vf setsar=10/11 -c:v libx264 -pix_fmt yuv420p", "dv.mp4", "dv-out.mp4", "10:11"},
           Case{"-vf setsar=10/11 -c:v libx264 -pix_fmt yuv420p", "dv.mp4", "dv-out.mkv", "10:11"},
           Case{"-vf setsar=10/11 -c:v libx264 -pix_fmt yuv420p", "dv.mp4", "dv-out.webm", "10:11"},
           Case{"-vf setsar=4/3 -c:v ffv1", "hdv.mkv", "hdv-out.mov", "4:3"},
       }) {
    SCOPED_TRACE(c.out);
    ASSERT_TRUE(Make(src + c.make + " " + c.in));
    const std::string want = Probe(c.in, "stream=sample_aspect_ratio", "-select_streams v");
    ASSERT_EQ(want, std::string(c.sar) + "\n");
    const Result r = Render({"-q", "-i", c.in, "-o", c.out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Probe(c.out, "stream=sample_aspect_ratio", "-select_streams v"), want);
  }

  // An image's pixel aspect, a still or a sequence, becomes the movie's.
  OIIO::ImageSpec spec(66, 48, 3, OIIO::TypeDesc::HALF);
  spec.attribute("PixelAspectRatio", 1.5f);
  const std::vector<float> grey(66 * 48 * 3, 0.5f);
  for (const char* name : {"wide.exr", "wide.0001.exr", "wide.0002.exr"}) {
    const std::string path = (dir_ / name).string();
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec) &&
                out->write_image(OIIO::TypeDesc::FLOAT, grey.data()) && out->close());
  }
  for (const Args& args : {Args{"-i", "wide.exr", "--frames", "0-1", "-o", "wide.mp4"},
                           Args{"-i", "wide.#.exr", "--frames", "1-2", "-o", "wide.mkv"}}) {
    const Result r = Render(Args{"-q"} + args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Probe(args.back(), "stream=sample_aspect_ratio", "-select_streams v"), "3:2\n");
  }
}

// The container itself judges what it holds: codecs its table leaves out but
// it writes (PNG and Ut Video in Matroska) are taken, ones it cannot hold are
// refused before anything is written; audio it refuses (Opus in .mov) is left
// out with a note, the video still made.
TEST_F(MovieOut, TheContainerJudgesItsCodecsAndAudio) {
  ASSERT_TRUE(
      Make("-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000 "
           "-t 0.4 -c:v libx264 -pix_fmt yuv420p -c:a libopus opus.mkv"));
  for (const char* codec : {"png", "utvideo"}) {
    SCOPED_TRACE(codec);
    const std::string out = std::string(codec) + ".mkv";
    const Result r = Render({"-q", "-i", "opus.mkv", "-o", out, "--codec", codec});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Probe(out, "stream=codec_name,nb_read_frames", "-count_frames -select_streams v"),
              std::string(codec) + "\n10\n");
  }

  const Result refused = Render({"-q", "-i", "opus.mkv", "-o", "ffv1.mp4", "--codec", "ffv1"});
  EXPECT_EQ(refused.code, 2) << refused.err;
  EXPECT_NE(refused.err.find("cannot hold ffv1 video"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir_ / "ffv1.mp4"));

  const Result mov = Render({"-q", "-i", "opus.mkv", "-o", "out.mov"});
  ASSERT_EQ(mov.code, 0) << mov.err;
  const auto lines = mov.ErrLines();
  ASSERT_EQ(lines.size(), 1u) << mov.err;
  EXPECT_NE(lines[0].find("cannot hold the input's opus audio; it is left out"), std::string::npos)
      << lines[0];
  EXPECT_EQ(Probe("out.mov", "stream=codec_type,nb_read_frames", "-count_frames"), "video\n10\n");
}

// Transparency that the output cannot hold is told, as for images; a format
// that holds it says nothing.
TEST_F(MovieOut, AlphaIntoAFormatWithoutAlphaIsNoted) {
  ASSERT_TRUE(
      Make("-f lavfi -i 'testsrc2=size=64x48:rate=25,format=rgba,geq=r=r(X\\,Y):"
           "g=g(X\\,Y):b=b(X\\,Y):a=X*4' -t 0.2 -c:v qtrle alpha.mov"));
  const Result mp4 = Render({"-q", "-i", "alpha.mov", "-o", "out.mp4"});
  ASSERT_EQ(mp4.code, 0) << mp4.err;
  EXPECT_EQ(mp4.ErrLines(),
            Args{"quenvale: note: \"out.mp4\" holds no alpha (libx264 yuv420p): the frames' "
                 "transparency is left out"});
  const Result mov = Render({"-q", "-i", "alpha.mov", "-o", "out.mov"});
  ASSERT_EQ(mov.code, 0) << mov.err;
  EXPECT_EQ(mov.err, "");
  EXPECT_EQ(Probe("out.mov", "stream=pix_fmt", "-select_streams v"), "yuva444p12le\n");
}

// Frame times finer than the container's clock (Matroska counts
// milliseconds) are refused before rendering, or, where one frame of a
// variable-rate clip comes too close, end the run with one line rather than
// collapsing onto one time; .mp4 keeps every time.
TEST_F(MovieOut, FrameTimesStayDistinctOrAreRefused) {
  const Args fast = {"-q", "--size", "32x32", "--frames", "0-4", "--fps", "2000", "-o"};
  const Result mkv = Render(fast + Args{"fast.mkv"});
  EXPECT_EQ(mkv.code, 2) << mkv.err;
  ASSERT_EQ(mkv.ErrLines().size(), 1u) << mkv.err;
  EXPECT_NE(mkv.err.find("steps of 1/1000 s, too coarse for 2000 frames a second"),
            std::string::npos)
      << mkv.err;
  EXPECT_FALSE(fs::exists(dir_ / "fast.mkv"));

  const Result mp4 = Render(fast + Args{"fast.mp4"});
  ASSERT_EQ(mp4.code, 0) << mp4.err;
  EXPECT_EQ(Probe("fast.mp4", "frame=pts_time", "-select_streams v"),
            "0.000000\n0.000500\n0.001000\n0.001500\n0.002000\n");

  // Frame 1 0.1 ms after frame 0, the rest 40 ms apart.
  ASSERT_TRUE(
      Make("-f lavfi -i testsrc2=size=32x32:rate=25 -t 0.2 "
           "-vf 'setpts=if(eq(N\\,1)\\,0.0004\\,N*0.04)/TB' -fps_mode passthrough "
           "-video_track_timescale 10000 -c:v libx264 -pix_fmt yuv420p close.mp4"));
  ASSERT_EQ(Probe("close.mp4", "frame=pts_time", "-select_streams v"),
            "0.000000\n0.000100\n0.080000\n0.120000\n0.160000\n");
  const Result close = Render({"-q", "-i", "close.mp4", "-o", "close.mkv"});
  EXPECT_EQ(close.code, 3) << close.err;
  ASSERT_EQ(close.ErrLines().size(), 1u) << close.err;
  EXPECT_NE(close.err.find("two frames fall on one time"), std::string::npos) << close.err;
  EXPECT_FALSE(fs::exists(dir_ / "close.mkv"));
}

// AAC's priming packet, at a negative time, is copied as `ffmpeg -c:a copy`
// copies it: the same packets at the same times, so the first sound plays.
TEST_F(MovieOut, AacPrimingIsCopiedAsAStreamCopy) {
  ASSERT_TRUE(
      Make("-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000 "
           "-t 0.4 -c:v libx264 -pix_fmt yuv420p -c:a aac in.mp4"));
  ASSERT_TRUE(Make("-i in.mp4 -c:v libx264 -pix_fmt yuv420p -c:a copy ref.mp4"));
  const Result r = Render({"-q", "-i", "in.mp4", "-o", "out.mp4"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string entries = "stream=start_time:packet=pts,dts,duration,size,flags";
  const std::string want = Probe("ref.mp4", entries, "-select_streams a");
  EXPECT_EQ(want.rfind("-1024\n-1024\n1024\n", 0), 0u) << want;  // the priming packet
  EXPECT_EQ(Probe("out.mp4", entries, "-select_streams a"), want);
  ASSERT_TRUE(Make("-i ref.mp4 -map 0:a -c copy -f data ref.audio"));
  ASSERT_TRUE(Make("-i out.mp4 -map 0:a -c copy -f data out.audio"));
  EXPECT_TRUE(ReadFile(dir_ / "out.audio") == ReadFile(dir_ / "ref.audio"));
}

// x265 and SVT-AV1 print their banners on stderr themselves: a quiet run says nothing.
TEST_F(MovieOut, QuietRunsAreQuietWithEveryEncoder) {
  // SVT-AV1 takes frames of 64 rows or more.
  ASSERT_TRUE(Make("-f lavfi -i testsrc2=size=64x64:rate=25 -t 0.12 -c:v ffv1 in.mkv"));
  const struct {
    const char *codec, *out, *name;
  } encoders[] = {{"libx265", "h.mp4", "hevc\n"}, {"libsvtav1", "a.mkv", "av1\n"}};
  for (const auto& e : encoders) {
    const Result r = Render({"-q", "-i", "in.mkv", "-o", e.out, "--codec", e.codec});
    ASSERT_EQ(r.code, 0) << e.codec << ": " << r.err;
    EXPECT_EQ(r.err, "") << e.codec;
    EXPECT_EQ(Probe(e.out, "stream=codec_name", "-select_streams v"), e.name);
  }
}

// A frame range keeps the sound from its first frame to the one after its
// last, every audio stream's own packets at times counted from that first
// frame (sound wholly before it cut, as are the primer and what the clip
// holds past the range), whether the sound runs longer or shorter than the
// picture and wherever the range lies: its start decoded ahead or sought.
TEST_F(MovieOut, SoundFollowsTheFrameRange) {
  const std::string video = "-f lavfi -i testsrc2=size=32x32:rate=25:duration=4 ";
  ASSERT_TRUE(Make(video + "-f lavfi -i sine=sample_rate=48000:duration=4.6 -c:v libx264 -g 12 "
                           "-pix_fmt yuv420p -c:a aac long.mp4"));
  ASSERT_TRUE(Make(video + "-f lavfi -i sine=sample_rate=48000:duration=1.5 -c:v ffv1 -c:a flac "
                           "short.mkv"));
  ASSERT_TRUE(Make(video +
                   "-f lavfi -i sine=f=440:duration=4 -f lavfi -i sine=f=880:sample_rate=44100:"
                   "duration=3 -map 0 -map 1 -map 2 -c:v libx264 -g 12 -pix_fmt yuv420p "
                   "-c:a flac two.mkv"));
  struct Case {
    const char *input, *output;
    int first, last;               // the frames rendered
    int streams;                   // audio streams
    const char* frames = nullptr;  // the frames, where not first-last
  };
  const Case cases[] = {
      {"long.mp4", "whole.mp4", 0, 99, 1},    // the primer kept, the sound past the picture cut
      {"long.mp4", "ahead.mp4", 10, 29, 1},   // its start decoded ahead
      {"long.mp4", "sought.mp4", 61, 82, 1},  // its start sought
      // A gap sought across: the sound between is kept, as one stretch.
      {"long.mp4", "gap.mp4", 5, 80, 1, "5-10,70-80"},
      {"long.mp4", "tail.mp4", 90, 99, 1},    // to the end of the picture
      {"short.mkv", "early.mkv", 5, 60, 1},   // the sound ends within the range
      {"short.mkv", "late.mkv", 70, 99, 1},   // past the sound's end: none left
      {"two.mkv", "two.mkv.mkv", 55, 70, 2},  // each stream trimmed alike
      {"two.mkv", "both.mkv", 0, 99, 2},
  };
  const auto numbers = [](const std::string& text) {
    std::vector<std::int64_t> n;
    std::istringstream in(text);
    for (std::string word; in >> word;) n.push_back(word == "N/A" ? 0 : std::stoll(word));
    return n;
  };
  const auto rate = [](const std::string& tb) {  // "1/48000"
    return std::stod(tb.substr(0, tb.find('/'))) / std::stod(tb.substr(tb.find('/') + 1));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const Result r =
        Render({"-q", "-i", c.input, "-o", c.output, "--frames",
                c.frames ? c.frames : std::to_string(c.first) + "-" + std::to_string(c.last)});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::int64_t> frames = numbers(Probe(c.input, "packet=pts", "-select_streams v"));
    std::sort(frames.begin(), frames.end());
    ASSERT_EQ(frames.size(), 100u);
    const double vtb = rate(Probe(c.input, "stream=time_base", "-select_streams v"));
    const double from = static_cast<double>(frames[c.first]) * vtb;
    const double until = c.last + 1 < 100 ? static_cast<double>(frames[c.last + 1]) * vtb : 1e9;
    std::vector<std::vector<std::int64_t>> want(static_cast<std::size_t>(c.streams));
    std::int64_t earliest = 0;  // Matroska moves every stream on to start at 0
    for (int a = 0; a < c.streams; ++a) {
      const std::string select = "-select_streams a:" + std::to_string(a);
      const std::string tb = Probe(c.input, "stream=time_base", select);
      ASSERT_EQ(Probe(c.output, "stream=time_base", select), tb);
      const double atb = rate(tb);
      const std::vector<std::int64_t> in =
          numbers(Probe(c.input, "packet=pts,duration,size", select));
      const auto shift = static_cast<std::int64_t>(std::llround(from / atb));
      auto& w = want[static_cast<std::size_t>(a)];
      for (std::size_t p = 0; p + 2 < in.size(); p += 3) {
        const double at = static_cast<double>(in[p]) * atb;
        if (c.first > 0 && at + static_cast<double>(in[p + 1]) * atb <= from) continue;
        if (at >= until) continue;
        w.insert(w.end(), {in[p] - shift, in[p + 2]});
      }
      if (std::string(c.output).ends_with(".mkv") && !w.empty())
        earliest = std::min(earliest, w[0]);
    }
    for (int a = 0; a < c.streams; ++a) {
      auto& w = want[static_cast<std::size_t>(a)];
      for (std::size_t p = 0; p < w.size(); p += 2) w[p] -= earliest;
      // Times and sizes: a muxer may stretch the last packet to the video's end.
      EXPECT_EQ(
          numbers(Probe(c.output, "packet=pts,size", "-select_streams a:" + std::to_string(a))), w)
          << "stream " << a;
    }
  }
}

// A clip cut short (a copy that stopped part way) ends the frames at its last
// whole one, and the sound still comes whole to where the file ends: the
// packets read with the frame that failed, and those after it.
TEST_F(MovieOut, SoundGoesOnWhereTheClipIsCut) {
  ASSERT_TRUE(
      Make("-f lavfi -i testsrc2=size=32x32:rate=25:duration=4 -f lavfi -i "
           "sine=sample_rate=48000:duration=4 -c:v ffv1 -c:a flac whole.mkv"));
  const std::string whole = ReadFile(dir_ / "whole.mkv");
  {
    std::ofstream cut(dir_ / "cut.mkv", std::ios::binary);
    cut.write(whole.data(), static_cast<std::streamsize>(whole.size() * 6 / 10));
  }
  const Result r = Render({"-q", "-i", "cut.mkv", "-o", "out.mkv"});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.err.find("could not be read: the file is damaged after frame"), std::string::npos)
      << r.err;
  const std::string in = Probe("cut.mkv", "packet=pts,size", "-select_streams a");
  ASSERT_NE(in.find('\n'), std::string::npos) << in;
  EXPECT_EQ(Probe("out.mkv", "packet=pts,size", "-select_streams a"), in);
  ASSERT_TRUE(Make("-i cut.mkv -map 0:a -c copy -f data in.audio"));
  ASSERT_TRUE(Make("-i out.mkv -map 0:a -c copy -f data out.audio"));
  EXPECT_TRUE(ReadFile(dir_ / "out.audio") == ReadFile(dir_ / "in.audio"));
}

}  // namespace
