// Movies in as people have them, each against ffmpeg's own reading of the
// same file: phone clips with a display matrix, captures cut mid-stream,
// clips cut short, raw streams and files known by their content alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/read_file.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

using qb::test::ReadFile;

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool HaveFfmpeg() {
  return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
}

// The scaler flags both sides convert with, so that ffmpeg's own decode is
// the reference.
constexpr char kSwsFlags[] = "bicubic+accurate_rnd+full_chroma_int+full_chroma_inp+bitexact";
constexpr char kFfmpeg[] = "ffmpeg -nostdin -loglevel error -y ";
// The effect at rest, cheaply: the frames come out as read.
constexpr char kNeutral[] = " -q --set Amount=0 --set Detail=16 --set Complexity=1 --set Radius=12";

// Sets the display matrix of an MP4's first track, as phones write it: the
// rows (a b; c d) of its turn, in units of one. The stored size stays the
// coded one.
void SetDisplayMatrix(const fs::path& path, int a, int b, int c, int d) {
  std::string bytes = ReadFile(path);
  const std::size_t at = bytes.find("tkhd");
  ASSERT_NE(at, std::string::npos);
  // Version, flags, times, track, duration and the fields before the matrix.
  const std::size_t matrix = at + 4 + 4 + (bytes[at + 4] == 1 ? 32 : 20) + 16;
  ASSERT_LE(matrix + 36, bytes.size());
  const std::int32_t m[9] = {a * 0x10000, b * 0x10000, 0, c * 0x10000, d * 0x10000,
                             0,           0,           0, 0x40000000};
  for (int i = 0; i < 9; ++i) {
    const auto v = static_cast<std::uint32_t>(m[i]);
    for (int k = 0; k < 4; ++k) {
      bytes[matrix + 4 * i + k] = static_cast<char>((v >> (24 - 8 * k)) & 0xFF);
    }
  }
  WriteFile(path, bytes);
}

class MovieIn : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& ch : name) {
      if (ch == '/') ch = '-';
    }
    dir_ = fs::temp_directory_path() / ("qb-movie-in-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  // A shell command in the test's folder; true when it succeeded.
  bool Shell(const std::string& command) const {
    return std::system(("cd '" + dir_.string() + "' && " + command + " 2>/dev/null").c_str()) == 0;
  }

  // quenvale with `args` (words apart by spaces, none quoted) in the test's
  // folder: its exit code, -1 when a signal ended it; stderr in `err`.
  int Quenvale(const std::string& args, std::string& err) const {
    std::vector<std::string> argv = {QB_QUENVALE};
    std::istringstream words(args);
    for (std::string word; words >> word;) argv.push_back(word);
    const qb::test::Result r = qb::test::Run({.argv = argv, .cwd = dir_});
    err = r.err;
    return r.signal != 0 ? -1 : r.code;
  }

  // Every frame as ffmpeg decodes it, once each, in RGBA.
  std::string FfmpegFrames(const std::string& clip, const std::string& input_options = "") const {
    if (!Shell(std::string(kFfmpeg) + input_options + " -i " + clip +
               " -map 0:v:0 -fps_mode passthrough -sws_flags " + kSwsFlags +
               " -f rawvideo -pix_fmt rgba ref.rgba")) {
      ADD_FAILURE() << "ffmpeg cannot decode " << clip;
      return {};
    }
    std::string bytes = ReadFile(Path("ref.rgba"));
    fs::remove(Path("ref.rgba"));
    return bytes;
  }

  // The frames quenvale wrote as `pattern` (out/f.%04d.png), in RGBA.
  std::string OurFrames() const {
    if (!Shell(std::string(kFfmpeg) + "-i out/f.%04d.png -f rawvideo -pix_fmt rgba got.rgba")) {
      return {};
    }
    std::string bytes = ReadFile(Path("got.rgba"));
    fs::remove(Path("got.rgba"));
    return bytes;
  }

  std::size_t Written() const {
    return fs::exists(Path("out"))
               ? static_cast<std::size_t>(
                     std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()))
               : 0;
  }

  std::string FrameSize(const std::string& file) const {
    if (!Shell("ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x " + file +
               " >size.txt")) {
      return {};
    }
    std::string text = ReadFile(Path("size.txt"));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  fs::path dir_;
};

struct ClipCase {
  const char* name;
  const char* file;
  const char* make;    // ffmpeg arguments after -y, writing `file`
  int matrix[4];       // a display matrix set on it afterwards; {0,0,0,0}: none
  long cut_from;       // > 0: the clip kept from this 188-byte packet on
  const char* ours;    // quenvale's options beside the input
  const char* theirs;  // ffmpeg's input options for the same reading
};

class MovieInClip : public MovieIn, public ::testing::WithParamInterface<ClipCase> {};

// Every frame ffmpeg decodes, and no other, comes out at rest byte for byte
// as ffmpeg's own decode of it, in the orientation ffmpeg shows.
TEST_P(MovieInClip, GivesFfmpegsFramesExactly) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  const ClipCase& c = GetParam();
  ASSERT_TRUE(Shell(std::string(kFfmpeg) + c.make));
  if (c.matrix[0] != 0 || c.matrix[1] != 0) {
    SetDisplayMatrix(Path(c.file), c.matrix[0], c.matrix[1], c.matrix[2], c.matrix[3]);
  }
  if (c.cut_from > 0) {
    const std::string bytes = ReadFile(Path(c.file));
    ASSERT_GT(bytes.size(), static_cast<std::size_t>(c.cut_from) * 188);
    WriteFile(Path(c.file), bytes.substr(static_cast<std::size_t>(c.cut_from) * 188));
  }
  const std::string ref = FfmpegFrames(c.file, c.theirs);
  ASSERT_FALSE(ref.empty());
  fs::create_directory(Path("out"));
  std::string err;
  ASSERT_EQ(
      Quenvale(std::string("render -i ") + c.file + " -o out/f.#.png " + c.ours + kNeutral, err), 0)
      << err;
  const std::string got = OurFrames();
  ASSERT_FALSE(got.empty());
  // Same size and orientation first, for a readable failure.
  const std::string size = FrameSize("out/f.0000.png");
  ASSERT_TRUE(Shell(std::string(kFfmpeg) + c.theirs + " -i " + c.file +
                    " -frames:v 1 -pix_fmt rgb24 first.png"));
  EXPECT_EQ(size, FrameSize("first.png"));
  EXPECT_EQ(got.size(), ref.size()) << Written() << " frames written";
  EXPECT_TRUE(got == ref);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, MovieInClip,
    ::testing::Values(
        // Phone clips: the coded picture and a matrix that turns it.
        ClipCase{"Turned90",
                 "r90.mp4",
                 "-f lavfi -i testsrc2=size=67x41:rate=25 -t 0.2 -c:v libx264 -pix_fmt yuv420p "
                 "r90.mp4",
                 {0, 1, -1, 0},
                 0,
                 "",
                 ""},
        ClipCase{"Turned180",
                 "r180.mp4",
                 "-f lavfi -i testsrc2=size=48x32:rate=25 -t 0.2 -c:v libx264 -pix_fmt yuv420p "
                 "r180.mp4",
                 {-1, 0, 0, -1},
                 0,
                 "",
                 ""},
        ClipCase{"Turned270",
                 "r270.mov",
                 "-f lavfi -i testsrc2=size=48x32:rate=25 -t 0.2 -c:v libx264 -pix_fmt yuv420p "
                 "r270.mov",
                 {0, -1, 1, 0},
                 0,
                 "",
                 ""},
        ClipCase{"Mirrored",
                 "m.mp4",
                 "-f lavfi -i testsrc2=size=48x32:rate=25 -t 0.2 -c:v libx264 -pix_fmt yuv420p "
                 "m.mp4",
                 {-1, 0, 0, 1},
                 0,
                 "",
                 ""},
        ClipCase{"MirroredAndTurned",
                 "mt.mp4",
                 "-f lavfi -i testsrc2=size=48x32:rate=25 -t 0.2 -c:v libx264 -pix_fmt yuv422p "
                 "mt.mp4",
                 {0, 1, 1, 0},
                 0,
                 "",
                 ""},
        ClipCase{"Turned90AsCoded",
                 "c90.mp4",
                 "-f lavfi -i testsrc2=size=48x32:rate=25 -t 0.2 -c:v libx264 -pix_fmt yuv420p "
                 "c90.mp4",
                 {0, 1, -1, 0},
                 0,
                 "--no-autorotate",
                 "-noautorotate"},
        // A broadcast capture cut at a packet within an open GOP: the frames
        // before the first whole one are not the clip's.
        ClipCase{"TsCutMidGop",
                 "mid.ts",
                 "-f lavfi -i testsrc2=size=64x48:rate=25 -t 2 -c:v libx264 -pix_fmt yuv420p "
                 "-x264opts open-gop=1:keyint=12:bframes=3 -flags -cgop mid.ts",
                 {0, 0, 0, 0},
                 77,
                 "",
                 ""},
        // Raw streams and containers known by their content.
        ClipCase{"RawH264",
                 "r.h264",
                 "-f lavfi -i testsrc2=size=64x48:rate=25 -t 0.4 -c:v libx264 -pix_fmt yuv420p "
                 "r.h264",
                 {0, 0, 0, 0},
                 0,
                 "",
                 ""},
        ClipCase{"Ivf",
                 "v.ivf",
                 "-f lavfi -i testsrc2=size=64x48:rate=25 -t 0.4 -c:v libvpx -b:v 200k v.ivf",
                 {0, 0, 0, 0},
                 0,
                 "",
                 ""},
        ClipCase{"RawMpeg2",
                 "v.m2v",
                 "-f lavfi -i testsrc2=size=64x48:rate=25 -t 0.4 -c:v mpeg2video -bf 2 v.m2v",
                 {0, 0, 0, 0},
                 0,
                 "",
                 ""},
        ClipCase{"Vob",
                 "v.vob",
                 "-f lavfi -i testsrc2=size=64x48:rate=25 -t 0.4 -c:v mpeg2video -f vob v.vob",
                 {0, 0, 0, 0},
                 0,
                 "",
                 ""},
        ClipCase{"Dv",
                 "v.dv",
                 "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 2 -pix_fmt yuv420p "
                 "-c:v dvvideo v.dv",
                 {0, 0, 0, 0},
                 0,
                 "",
                 ""},
        ClipCase{"QuickTimeQt",
                 "v.qt",
                 "-f lavfi -i testsrc2=size=64x48:rate=25 -t 0.4 -c:v libx264 -pix_fmt yuv420p "
                 "-f mov v.qt",
                 {0, 0, 0, 0},
                 0,
                 "",
                 ""},
        // Sound with cover art: ffmpeg's one-frame video of the picture.
        ClipCase{"Mp3CoverArt",
                 "song.mp3",
                 "-f lavfi -i sine=duration=0.3 -f lavfi -i testsrc2=size=64x48:rate=1:duration=1 "
                 "-map 0 -map 1 -c:a libmp3lame -c:v png -disposition:v attached_pic song.mp3",
                 {0, 0, 0, 0},
                 0,
                 "",
                 ""}),
    [](const auto& p) { return std::string(p.param.name); });

// --frames lands on the frame a whole render gives where the leading frames
// of a cut capture are not the clip's, and through a turned clip.
TEST_F(MovieIn, FramesAreFoundInCutAndTurnedClips) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  ASSERT_TRUE(Shell(std::string(kFfmpeg) +
                    "-f lavfi -i testsrc2=size=64x48:rate=25 -t 3 -c:v libx264 -pix_fmt yuv420p "
                    "-x264opts open-gop=1:keyint=12:bframes=3 -flags -cgop whole.ts"));
  const std::string whole = ReadFile(Path("whole.ts"));
  WriteFile(Path("mid.ts"), whole.substr(188 * 101));
  ASSERT_TRUE(Shell(std::string(kFfmpeg) +
                    "-f lavfi -i testsrc2=size=64x48:rate=25 -t 3 -c:v libx264 -pix_fmt yuv420p "
                    "-g 12 turned.mp4"));
  SetDisplayMatrix(Path("turned.mp4"), 0, 1, -1, 0);
  for (const char* clip : {"mid.ts", "turned.mp4"}) {
    fs::remove_all(Path("out"));
    fs::remove_all(Path("some"));
    fs::create_directory(Path("out"));
    fs::create_directory(Path("some"));
    std::string err;
    ASSERT_EQ(Quenvale(std::string("render -i ") + clip + " -o out/f.#.png" + kNeutral, err), 0)
        << err;
    ASSERT_EQ(Quenvale(std::string("render -i ") + clip + " -o some/f.#.png --frames 25,3,17,9,0" +
                           kNeutral,
                       err),
              0)
        << err;
    for (const char* f : {"0025", "0003", "0017", "0009", "0000"}) {
      const std::string name = std::string("f.") + f + ".png";
      EXPECT_FALSE(ReadFile(Path("some") / name).empty()) << clip << " " << f;
      EXPECT_TRUE(ReadFile(Path("some") / name) == ReadFile(Path("out") / name))
          << clip << " " << f;
    }
  }
}

// A clip cut short writes the frames that decode (as many as ffmpeg
// decodes), then fails with one line naming the first frame it could not
// read: a Matroska cut anywhere or between clusters, whose demuxer complains
// where it ends, and one whole but shorter than the length its track states.
TEST_F(MovieIn, CutClipsTellWhereTheyEnd) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  ASSERT_TRUE(
      Shell(std::string(kFfmpeg) +
            "-f lavfi -i testsrc2=size=64x48:rate=25,noise=alls=30:allf=t -t 1.2 -c:v libx264 "
            "-pix_fmt yuv420p -cluster_time_limit 200 whole.mkv"));
  const std::string whole = ReadFile(Path("whole.mkv"));
  // Where the fourth cluster starts: a cut that leaves whole clusters only.
  std::size_t cluster = 0;
  for (int i = 0; i < 4; ++i) {
    cluster = whole.find("\x1F\x43\xB6\x75", cluster + 1);
    ASSERT_NE(cluster, std::string::npos);
  }
  std::string stated_longer = whole;
  const std::size_t duration = stated_longer.find("00:00:01.2000");
  ASSERT_NE(duration, std::string::npos);
  stated_longer.replace(duration, 8, "00:00:09");
  for (const std::string& bytes :
       {whole.substr(0, whole.size() * 6 / 10), whole.substr(0, cluster), stated_longer}) {
    WriteFile(Path("cut.mkv"), bytes);
    const std::size_t decodes = FfmpegFrames("cut.mkv").size() / (64 * 48 * 4);
    ASSERT_GT(decodes, 0u);
    ASSERT_LE(decodes, 30u);
    fs::remove_all(Path("out"));
    fs::create_directory(Path("out"));
    std::string err;
    EXPECT_EQ(Quenvale("render -i cut.mkv -o out/f.#.png" + std::string(kNeutral), err), 3)
        << bytes.size();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("frame " + std::to_string(decodes) + " of \"cut.mkv\" could not be read"),
              std::string::npos)
        << err;
    EXPECT_EQ(Written(), decodes) << bytes.size();
  }
}

// An MP4 with B-frames cut within its last packets: the frames the decoder
// holds for reordering when the cut packet fails are drained, so every frame
// ffmpeg decodes comes out, its pixels, and the message names the first that
// is not there.
TEST_F(MovieIn, CutClipsWithBFramesGiveEveryDecodableFrame) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  ASSERT_TRUE(Shell(std::string(kFfmpeg) +
                    "-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 60 -c:v libx264 -bf 3 -g 30 "
                    "-pix_fmt yuv420p -movflags +faststart whole.mp4"));
  const std::string whole = ReadFile(Path("whole.mp4"));
  for (const std::size_t cut : {300, 600, 1200}) {
    SCOPED_TRACE(cut);
    WriteFile(Path("cut.mp4"), whole.substr(0, whole.size() - cut));
    const std::string theirs = FfmpegFrames("cut.mp4");
    const std::size_t decodes = theirs.size() / (64 * 48 * 4);
    ASSERT_GT(decodes, 0u);
    fs::remove_all(Path("out"));
    fs::create_directory(Path("out"));
    std::string err;
    EXPECT_EQ(Quenvale("render -i cut.mp4 -o out/f.#.png" + std::string(kNeutral), err), 3);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("frame " + std::to_string(decodes) + " of \"cut.mp4\" could not be read"),
              std::string::npos)
        << err;
    ASSERT_EQ(Written(), decodes);
    EXPECT_TRUE(OurFrames() == theirs) << "the frames differ from ffmpeg's";
  }
}

// Two recordings joined as they are (cat a.ts b.ts): the demuxer flags the
// packet at the join, the decoder decodes it whole; every frame comes out as
// ffmpeg decodes it, and the render succeeds as ffmpeg does.
TEST_F(MovieIn, JoinedRecordingsGiveEveryFrame) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  ASSERT_TRUE(Shell(std::string(kFfmpeg) +
                    "-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 20 -c:v libx264 -bf 2 -g 10 "
                    "-pix_fmt yuv420p a.ts"));
  ASSERT_TRUE(Shell(std::string(kFfmpeg) +
                    "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 16 -c:v libx264 -bf 2 "
                    "-g 10 -pix_fmt yuv420p b.ts"));
  WriteFile(Path("joined.ts"), ReadFile(Path("a.ts")) + ReadFile(Path("b.ts")));
  ASSERT_TRUE(Shell(std::string(kFfmpeg) + "-i joined.ts -f null -"));
  const std::string theirs = FfmpegFrames("joined.ts");
  ASSERT_EQ(theirs.size(), 36u * 64 * 48 * 4);
  fs::create_directory(Path("out"));
  std::string err;
  EXPECT_EQ(Quenvale("render -i joined.ts -o out/f.#.png" + std::string(kNeutral), err), 0) << err;
  EXPECT_EQ(err, "");
  ASSERT_EQ(Written(), 36u);
  EXPECT_TRUE(OurFrames() == theirs) << "the frames differ from ffmpeg's";

  // A movie of it: the times that restart at the join are numbered on, with
  // one note, and every frame is there, as in ffmpeg's own transcode.
  EXPECT_EQ(Quenvale("render -i joined.ts -o joined.mp4" + std::string(kNeutral), err), 0) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("times restart at frame 20"), std::string::npos) << err;
  ASSERT_TRUE(Shell(std::string(kFfmpeg) + "-i joined.ts -c:v libx264 theirs.mp4"));
  for (const char* movie : {"joined.mp4", "theirs.mp4"}) {
    SCOPED_TRACE(movie);
    ASSERT_TRUE(Shell(std::string("ffprobe -v error -select_streams v -show_entries "
                                  "frame=pts -of csv=p=0 ") +
                      movie + " >times.txt"));
    std::istringstream in(ReadFile(Path("times.txt")));
    std::vector<long> times;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) times.push_back(std::stol(line));  // "3600" or "3600,"
    }
    EXPECT_EQ(times.size(), 36u);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()) &&
                std::adjacent_find(times.begin(), times.end()) == times.end());
  }
}

// VP9 with alpha in WebM keeps its transparency: alpha is read with libvpx's
// decoder (as ffmpeg -c:v libvpx-vp9 reads it), equal to ffmpeg's, and a
// .mov output of it is ProRes 4444 as for any input with alpha.
TEST_F(MovieIn, Vp9AlphaInWebmKeepsItsTransparency) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  ASSERT_TRUE(Shell(std::string(kFfmpeg) +
                    "-f lavfi -i \"testsrc=size=64x48:rate=25,format=rgba,geq=r='r(X,Y)':"
                    "g='g(X,Y)':b='b(X,Y)':a='X*4'\" -frames:v 5 -c:v libvpx-vp9 -pix_fmt "
                    "yuva420p alpha.webm"));
  const std::string theirs = FfmpegFrames("alpha.webm", " -c:v libvpx-vp9");
  ASSERT_EQ(theirs.size(), 5u * 64 * 48 * 4);
  fs::create_directory(Path("out"));
  std::string err;
  ASSERT_EQ(Quenvale("render -i alpha.webm -o out/f.#.png" + std::string(kNeutral), err), 0) << err;
  const std::string ours = OurFrames();
  ASSERT_EQ(ours.size(), theirs.size());
  std::size_t differ = 0;
  for (std::size_t i = 3; i < ours.size(); i += 4) differ += ours[i] != theirs[i] ? 1 : 0;
  EXPECT_EQ(differ, 0u) << "alpha values differ from ffmpeg's";
  EXPECT_EQ(Quenvale("render -i alpha.webm -o out.mov" + std::string(kNeutral), err), 0) << err;
  EXPECT_EQ(err, "");
  ASSERT_TRUE(
      Shell("ffprobe -v error -show_entries stream=codec_name,pix_fmt -of csv=p=0 out.mov "
            ">probe.txt"));
  EXPECT_EQ(ReadFile(Path("probe.txt")).substr(0, 16), "prores,yuva444p1");
}

// Of two video streams the one ffmpeg maps is read (the larger picture when
// neither is the default, the default one else), with a note naming it.
TEST_F(MovieIn, OfSeveralVideoStreamsFfmpegsIsRead) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  for (const char* disposition : {"0", "default"}) {
    SCOPED_TRACE(disposition);
    ASSERT_TRUE(Shell(std::string(kFfmpeg) +
                      "-f lavfi -i testsrc=size=32x24:rate=25:duration=0.4 -f lavfi -i "
                      "testsrc2=size=64x48:rate=25:duration=0.4 -map 0 -map 1 -c:v libx264 "
                      "-pix_fmt yuv420p -disposition:v:0 " +
                      disposition + " -disposition:v:1 0 two.mkv"));
    // ffmpeg's own choice: no -map.
    ASSERT_TRUE(Shell(std::string(kFfmpeg) + "-i two.mkv -fps_mode passthrough -sws_flags " +
                      kSwsFlags + " -f rawvideo -pix_fmt rgba theirs.rgba"));
    const std::string theirs = ReadFile(Path("theirs.rgba"));
    fs::remove_all(Path("out"));
    fs::create_directory(Path("out"));
    std::string err;
    ASSERT_EQ(Quenvale("render -i two.mkv -o out/f.#.png" + std::string(kNeutral), err), 0) << err;
    EXPECT_NE(err.find("holds 2 video streams"), std::string::npos) << err;
    ASSERT_EQ(Written(), 10u);
    EXPECT_TRUE(OurFrames() == theirs) << "not the stream ffmpeg reads";
  }
}

// Files with no picture say so in one line; files the image library cannot
// read and FFmpeg's demuxers do not know keep the image library's word; a FIFO
// is refused, never opened to look at its content.
TEST_F(MovieIn, FilesWithoutPicturesSaySo) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  ASSERT_TRUE(Shell(std::string(kFfmpeg) + "-f lavfi -i sine=duration=0.2 sound.wav"));
  ASSERT_TRUE(
      Shell(std::string(kFfmpeg) + "-f lavfi -i sine=duration=0.2 -c:a libmp3lame bare.mp3"));
  WriteFile(Path("words.vtt"), "WEBVTT\n\n00:00.000 --> 00:01.000\nhello\n");
  WriteFile(Path("notes.txt"), "hello\n");
  // A header longer than the demuxer takes: its reason, not an errno's.
  WriteFile(Path("huge.y4m"), "YUV4MPEG2 W16 H16 F25:1 C420jpeg " + std::string(300000, 'X') +
                                  "\nFRAME\n" + std::string(384, '\x80'));
  ASSERT_EQ(::mkfifo(Path("feed.bin").c_str(), 0600), 0);
  struct Case {
    const char* file;
    const char* says;
  };
  for (const Case& c : {Case{"sound.wav", "it holds sound but no video or picture to render"},
                        Case{"bare.mp3", "it holds sound but no video or picture to render"},
                        Case{"words.vtt", "it holds no video or picture to render"},
                        Case{"notes.txt", "OpenImageIO"}, Case{"huge.y4m", "(Header too large)"},
                        Case{"feed.bin", "it is a FIFO, not a regular file"}}) {
    std::string err;
    EXPECT_EQ(Quenvale(std::string("render -i ") + c.file + " -o f.#.png" + kNeutral, err), 3)
        << c.file;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
}

// Every open closes its file: a raw stream rendered backwards opens the clip
// again for each frame (it cannot seek), and under a limit of 28 open files
// all 40 frames are written, as ffmpeg decodes them.
TEST_F(MovieIn, EveryOpenClosesItsFile) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  ASSERT_TRUE(Shell(std::string(kFfmpeg) +
                    "-f lavfi -i testsrc=size=32x24:rate=25 -frames:v 40 -c:v libx264 -bf 2 "
                    "-g 10 clip.h264"));
  fs::create_directories(Path("out"));
  std::string frames;
  for (int f = 39; f >= 0; --f) frames += std::to_string(f) + (f > 0 ? "," : "");
  const qb::test::Result r = qb::test::Run(
      {.argv = {"bash", "-c",
                std::string("ulimit -n 28 && exec ") + QB_QUENVALE +
                    " render -i clip.h264 -o out/f.#.png --frames " + frames + kNeutral},
       .cwd = dir_});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Written(), 40u);
  const std::string ours = OurFrames(), theirs = FfmpegFrames("clip.h264");
  EXPECT_EQ(ours.size(), theirs.size());
  EXPECT_TRUE(ours == theirs) << "the frames differ from ffmpeg's";
}

}  // namespace
