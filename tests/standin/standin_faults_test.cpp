// The stand-in host's own instruments: loader errors, what it catches in a
// module with deliberate faults, the resource-description decoder, the world
// layouts with their guards and markers, and the parameter values it hands
// over.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "standin/host.h"
#include "tests/standin/allocation_counter.h"

namespace qb::standin {
namespace {

// ---------------------------------------------------------------- loading

TEST(ModuleLoading, ReportsMissingFileNonModuleAndMissingExport) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  // The inner braces end the stream's life, so the text is flushed and the file closed before
  // anything tries to load it.
  const std::filesystem::path text = dir / "qb_standin_not_a_module.txt";
  { std::ofstream(text) << "plain text, not a module\n"; }
  const std::string missing = (dir / "qb_standin_no_such_module.so").string();

  struct Case {
    std::string path;
    ModuleError::Kind kind;
    std::string mentions;
  };
  // The directory case covers a path that exists but cannot be loaded, so existence alone must not
  // count as being a module. The last case does load and fails later, when its entry point is
  // looked up.
  const Case cases[] = {
      {missing, ModuleError::Kind::kFileMissing, "not found"},
      {text.string(), ModuleError::Kind::kNotAModule, "not a loadable module"},
      {dir.string(), ModuleError::Kind::kNotAModule, "not a loadable module"},
      {QB_FAKE_MODULE_NO_MAIN, ModuleError::Kind::kMissingExport, "EffectMain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      Module module(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const ModuleError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
      // The message has to show the path as the loader received it, which on Windows differs from
      // the one in the case table.
      EXPECT_NE(std::string(e.what()).find(NativeModulePath(c.path)), std::string::npos);
      if (c.kind == ModuleError::Kind::kMissingExport) {
        EXPECT_EQ(e.missing_exports(), std::vector<std::string>{"EffectMain"});
      }
    }
  }
  std::filesystem::remove(text);
}

// An absolute path with forward slashes becomes a Z: path with backslashes on Windows and is
// unchanged elsewhere. A relative path keeps even its slashes on both.
TEST(ModuleLoading, WinePathsGoThroughDriveZ) {
#if defined(_WIN32)
  EXPECT_EQ(NativeModulePath("/work/a/b.aex"), "Z:\\work\\a\\b.aex");
#else
  EXPECT_EQ(NativeModulePath("/work/a/b.so"), "/work/a/b.so");
#endif
  EXPECT_EQ(NativeModulePath("rel/b.aex"), "rel/b.aex");
}

// ---------------------------------------------------------------- faulty module

class FaultyModule : public ::testing::Test {
 protected:
  // The host refers to the module, so the module must be declared first: members are built in this
  // order and destroyed in reverse.
  Module module_{QB_FAKE_MODULE};
  Host host_{module_};
};

// The call itself succeeds and returns its text. The suite left unreleased shows up only in the
// report, so a caller that checks err alone would miss it.
TEST_F(FaultyModule, UnreleasedSuiteIsReported) {
  const AboutResult r = host_.About();
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(r.text, "fake 42");
  ASSERT_EQ(r.report.unreleased.size(), 1u);
  EXPECT_NE(r.report.unreleased[0].find("PF ANSI Suite"), std::string::npos);
  EXPECT_FALSE(r.report.Clean());
}

TEST_F(FaultyModule, DefinitionStringsAreCopiedWhenHandedOver) {
  const ParamsSetupResult r = host_.ParamsSetup();
  EXPECT_EQ(r.err, PF_Err_NONE);
  // The count includes the input layer at index 0, which a module does not declare. Five
  // parameters therefore mean four declarations, and r.params[0] describes parameter 1.
  EXPECT_EQ(r.out.num_params, 5);
  ASSERT_EQ(r.params.size(), 4u);
  EXPECT_EQ(r.params[1].items, (std::vector<std::string>{"A", "B"}));
  // The host's copy of the definition must point at text that is still valid after the call has
  // returned, both here and for the button name below.
  EXPECT_STREQ(r.params[1].def.u.pd.u.namesptr, "A|B");
  EXPECT_EQ(r.params[2].label, "L");
  EXPECT_STREQ(r.params[2].def.u.bd.u.nameptr, "L");
  // The first declaration comes before the group opens and so has no group name; the later ones
  // checked here carry "G".
  EXPECT_EQ(r.params[0].group, "");
  EXPECT_EQ(r.params[1].group, "G");
  EXPECT_EQ(r.params[3].group, "G");
  EXPECT_EQ(r.strcpy_calls, std::vector<std::string>{"G"});
  EXPECT_TRUE(r.report.Clean());
}

// An absent description throws, whereas one that is present but malformed is decoded and its
// faults are listed in Pipl::problems.
TEST_F(FaultyModule, MissingDescriptionIsAnError) {
  EXPECT_THROW(ReadPiplBytes(module_), PiplError);
  EXPECT_THROW(host_.CheckResourceDescription(), PiplError);
}

// The module leaves one pixel unwritten and changes one byte outside the pixels, yet returns no
// error. Both must be found at each depth, with and without row padding, and in both row orders.
TEST_F(FaultyModule, UnwrittenPixelAndStrayWriteAreCaught) {
  struct Case {
    Depth depth;
    std::size_t padding;
    bool bottom_up;
  };
  const Case cases[] = {{Depth::k8, 0, false},     {Depth::k8, 4, true},
                        {Depth::k16, 0, true},     {Depth::k16, 2, false},
                        {Depth::kFloat, 0, false}, {Depth::kFloat, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(DepthName(c.depth)) + " padding " + std::to_string(c.padding) +
                 (c.bottom_up ? " bottom-up" : ""));
    World input(WorldLayout{5, 3, c.depth, c.padding, c.bottom_up});
    World output(WorldLayout{5, 3, c.depth, c.padding, c.bottom_up});
    // Two marker variants are used because a pixel whose rendered value happened to equal one
    // marker would not equal the other.
    for (int variant = 0; variant < 2; ++variant) {
      // A fresh copy per variant starts with intact guards, so damage from the first render cannot
      // be counted again in the second.
      World out = output;
      out.FillMarker(variant);
      RenderRequest request;
      request.input = &input;
      request.output = &out;
      const CommandResult r = host_.Render(request);
      EXPECT_EQ(r.err, PF_Err_NONE);
      char formats[32];
      // The module prints the two pixel formats it was told, and both worlds have the same depth,
      // so the same number appears twice. Two groups of eight digits, a space and the terminator
      // take 18 of the 32 bytes.
      std::snprintf(formats, sizeof formats, "%08x %08x",
                    static_cast<unsigned>(PixelFormatOf(c.depth)),
                    static_cast<unsigned>(PixelFormatOf(c.depth)));
      EXPECT_STREQ(r.out.return_msg, formats);
      EXPECT_EQ(out.CountMarker(variant), 1u);
      EXPECT_EQ(out.CheckGuards().changed, 1u) << out.CheckGuards().Describe();
      EXPECT_TRUE(input.CheckGuards().ok());
      EXPECT_TRUE(r.report.Clean()) << ::testing::PrintToString(r.report.anomalies);
    }
  }
}

// The hooks bracket the module call alone, so what the host allocates before or after it is not
// counted. The counter is reset in before_call, which makes each check independent of the one
// before.
TEST_F(FaultyModule, HostCallbacksAllocateNothingDuringTheCall) {
  World input(4, 4, Depth::kFloat);
  World output(4, 4, Depth::kFloat);
  RenderRequest request;
  request.input = &input;
  request.output = &output;
  request.options.before_call = [] {
    alloc_count::g_allocations = 0;
    alloc_count::g_count_allocations = true;
  };
  request.options.after_call = [] { alloc_count::g_count_allocations = false; };
  // Render: AcquireSuite, PF_GetPixelFormat twice, ReleaseSuite.
  EXPECT_EQ(host_.Render(request).err, PF_Err_NONE);
  EXPECT_EQ(alloc_count::g_allocations.load(), 0);
  // About: AcquireSuite and the suite's sprintf.
  EXPECT_EQ(host_.About(request.options).text, "fake 42");
  EXPECT_EQ(alloc_count::g_allocations.load(), 0);

  // The counter does count.
  request.options.before_call();
  // A string of 100 characters does not fit the small-string buffer of the common standard
  // libraries, so building it must allocate. Without this check, a counter that never moved would
  // pass the two tests for zero above.
  const std::string text(100, 'x');
  request.options.after_call();
  EXPECT_GT(alloc_count::g_allocations.load(), 0) << text;
}

// ---------------------------------------------------------------- PiPL decoder

// Writes a resource description the way the layout prescribes, independently
// of the module's generator.
class PiplWriter {
 public:
  PiplWriter() : bytes_{1, 0, 0, 0, 0, 0, 0, 0, 0, 0} {}  // marker 1, version 0, count
  // Appends one record: vendor, key, id 0 and length, 16 bytes in all, then the data. The stored
  // length is a separate argument because it may exclude the fill: eINF stores 2 but occupies 4
  // bytes. Filling stops at a size of 2 modulo 4, since the 10-byte list header puts every record
  // at such an offset.
  PiplWriter& Prop(const char* key, std::vector<std::uint8_t> data, std::uint32_t stored) {
    Code("8BIM");
    Code(key);
    U32(0);
    U32(stored);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    while (bytes_.size() % 4 != 2) bytes_.push_back(0);
    ++count_;
    return *this;
  }
  // The length byte counts the characters only, while the record's stored length also covers the
  // zero fill. "Quenvale Blur" has 13 characters, so 14 bytes are filled up to 16 and 16 is
  // stored. A string must stay below 256 characters to fit the length byte.
  PiplWriter& Pascal(const char* key, const std::string& s) {
    std::vector<std::uint8_t> d{static_cast<std::uint8_t>(s.size())};
    d.insert(d.end(), s.begin(), s.end());
    while (d.size() % 4 != 0) d.push_back(0);
    return Prop(key, d, static_cast<std::uint32_t>(d.size()));
  }
  PiplWriter& Word(const char* key, std::uint32_t v) {
    return Prop(key, {Byte(v), Byte(v >> 8), Byte(v >> 16), Byte(v >> 24)}, 4);
  }
  // The count goes into bytes 6 to 9 of a copy, lowest byte first, so the writer itself is
  // unchanged and can take further properties.
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> b = bytes_;
    for (int i = 0; i < 4; ++i) b[6 + static_cast<std::size_t>(i)] = Byte(count_ >> (8 * i));
    return b;
  }

 private:
  static std::uint8_t Byte(std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
  // A four-character code is stored with its last character first.
  void Code(const char* code) {
    for (int i = 3; i >= 0; --i) bytes_.push_back(static_cast<std::uint8_t>(code[i]));
  }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(Byte(v >> (8 * i)));
  }
  std::vector<std::uint8_t> bytes_;
  std::uint32_t count_ = 0;
};

// The order and the string lengths fix the byte offsets used in StructuralFaultsAreNamed. For
// example, "kind" takes bytes 10 to 29, "name" starts at 30 with its length byte at 46, and eINF
// starts at 182. Changing anything here means recomputing those offsets and the total of 298.
std::vector<std::uint8_t> EffectPipl() {
  const std::string entry = "EffectMain";
  std::vector<std::uint8_t> entry_bytes(entry.begin(), entry.end());
  // The ten characters get two zero bytes, a terminator and one of fill, and the stored length of
  // 12 includes both.
  entry_bytes.resize(12, 0);
  return PiplWriter()
      .Word("kind", static_cast<std::uint32_t>(PF_Kind_EFFECT))
      .Pascal("name", "Quenvale Blur")
      .Pascal("catg", "Blur & Sharpen")
      .Prop("8664", entry_bytes, 12)
      .Word("ePVR", 2)
      .Word("eSVR", 13 | (28u << 16))
      .Word("eVER", 0x80001)
      .Prop("eINF", {0, 0}, 2)
      .Word("eGLO", 0x06000004)
      .Word("eGL2", 0x08000000)
      .Pascal("eMNA", "Zinto_QuenvaleBlur")
      .Word("aeFL", 8)
      .Bytes();
}

// These values must agree with EffectPipl: 13 and 28 are the low and high halves of its eSVR word,
// and the final 8 is its aeFL.
RegistrationArgs EffectRegistration() {
  return RegistrationArgs{nullptr,
                          "Quenvale Blur",
                          "Zinto_QuenvaleBlur",
                          "Blur & Sharpen",
                          "EffectMain",
                          PF_Kind_EFFECT,
                          13,
                          28,
                          8};
}

// In order, these match the eVER, eGLO and eGL2 words of EffectPipl.
constexpr GlobalSetupFacts kEffectGlobalSetup{0x80001, 0x06000004, 0x08000000};

TEST(PiplDecoder, IndependentlyWrittenDescriptionDecodesCleanly) {
  const std::vector<std::uint8_t> bytes = EffectPipl();
  ASSERT_EQ(bytes.size(), 298u);
  const Pipl p = DecodePipl(bytes);
  EXPECT_TRUE(p.problems.empty()) << ::testing::PrintToString(p.problems);
  EXPECT_EQ(p.properties.size(), 12u);
  EXPECT_EQ(p.entry_point, "EffectMain");
  EXPECT_EQ(p.info_flags, 0);
  EXPECT_TRUE(CheckPipl(p, EffectRegistration(), kEffectGlobalSetup).empty());
}

TEST(PiplDecoder, StructuralFaultsAreNamed) {
  struct Case {
    const char* what;
    std::size_t at;  // byte to change; SIZE_MAX: truncate / append
    int value;       // new byte value, -1: drop the last byte, -2: append a byte
    const char* mentions;
  };
  // Each case spoils a single place. At 46 a length of 20 exceeds the 15 bytes that follow in the
  // record; 61 is the last fill byte after the name; 200 is the first fill byte after eINF's two
  // data bytes. A count of 13 makes the decoder look for another header after the twelfth record,
  // where the data has ended.
  const Case cases[] = {
      {"marker", 0, 2, "resource marker 2"},
      {"list version", 2, 1, "property-list version 1"},
      {"vendor", 30, 'X', "vendor"},
      {"property id", 38, 1, "property id 1"},
      {"fill of eINF", 200, 1, "non-zero fill"},
      {"name length byte", 46, 20, "length byte runs past"},
      {"bytes after a string", 61, 'z', "non-zero bytes after the string"},
      {"eINF stored length", 194, 4, "stored length 4"},
      {"missing last byte", SIZE_MAX, -1, "runs past the end"},
      {"extra byte", SIZE_MAX, -2, "after the last property"},
      {"count too high", 6, 13, "truncated record header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = EffectPipl();
    if (c.value == -1) {
      bytes.pop_back();
    } else if (c.value == -2) {
      bytes.push_back(0);
    } else {
      bytes[c.at] = static_cast<std::uint8_t>(c.value);
    }
    const Pipl p = DecodePipl(bytes);
    std::string all;
    for (const std::string& s : p.problems) all += s + "\n";
    EXPECT_NE(all.find(c.mentions), std::string::npos) << all;
    // A structural problem must also fail the comparison, even where the decoded values still
    // agree with the registration.
    EXPECT_FALSE(CheckPipl(p, EffectRegistration(), kEffectGlobalSetup).empty());
  }
}

TEST(PiplDecoder, DisagreementWithRegistrationAndGlobalSetupIsListed) {
  const Pipl p = DecodePipl(EffectPipl());
  RegistrationArgs reg = EffectRegistration();
  reg.match_name = "Other_Match";
  reg.api_subversion = 27;
  GlobalSetupFacts gs = kEffectGlobalSetup;
  gs.out_flags2 = 0;
  const std::vector<std::string> m = CheckPipl(p, reg, gs);
  // Fatal on a wrong count, because the lines below index the list. The two registration
  // mismatches come before the global setup one, which is not the order of the properties in the
  // resource.
  ASSERT_EQ(m.size(), 3u) << ::testing::PrintToString(m);
  EXPECT_NE(m[0].find("'eMNA'"), std::string::npos);
  EXPECT_NE(m[1].find("'eSVR'"), std::string::npos);
  EXPECT_NE(m[2].find("'eGL2'"), std::string::npos);
}

TEST(PiplDecoder, ElfReaderRejectsOtherFiles) {
  const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'e', 'l', 'f'};
  EXPECT_THROW(FindElfSection(text, ".pipl"), PiplError);
#if !defined(_WIN32)
  std::ifstream file(QB_FAKE_MODULE, std::ios::binary);
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  // A well-formed file without the section gives an empty result, while something that is not a
  // readable ELF file throws. Finding .text in the same image shows that the empty result is not
  // just a failed search.
  EXPECT_FALSE(FindElfSection(image, ".pipl").has_value());
  EXPECT_TRUE(FindElfSection(image, ".text").has_value());
  // The first 200 bytes keep the ELF header, but the section table it points to normally lies far
  // beyond them.
  std::vector<std::uint8_t> cut(image.begin(), image.begin() + 200);
  EXPECT_THROW(FindElfSection(cut, ".pipl"), PiplError);
#endif
}

// ---------------------------------------------------------------- worlds

TEST(Worlds, LayoutsAgreeOnPixelsAndCatchStrayBytes) {
  struct Case {
    Depth depth;
    std::size_t padding;
    bool bottom_up;
  };
  // Each padding is a multiple of the channel size, so channels stay aligned in every row: 10 for
  // two-byte channels, 12 for four-byte ones.
  const Case cases[] = {{Depth::k8, 0, false},     {Depth::k8, 3, true},
                        {Depth::k16, 0, true},     {Depth::k16, 10, false},
                        {Depth::kFloat, 0, false}, {Depth::kFloat, 12, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(DepthName(c.depth)) + " padding " + std::to_string(c.padding) +
                 (c.bottom_up ? " bottom-up" : ""));
    World tight(WorldLayout{6, 4, c.depth});
    World w(WorldLayout{6, 4, c.depth, c.padding, c.bottom_up, 40});
    tight.FillTestPattern(5);
    w.FillTestPattern(5);
    EXPECT_EQ(w.PixelBytes(), tight.PixelBytes());
    // With 8-bit pixels of 4 bytes and padding 3, the stride is 6 * 4 + 3 = 27, negated when rows
    // run bottom-up.
    const auto stride = static_cast<A_long>(6 * PixelSize(c.depth) + c.padding);
    EXPECT_EQ(w.rowbytes(), c.bottom_up ? -stride : stride);
    EXPECT_EQ(w.pf()->width, 6);
    EXPECT_EQ(w.pf()->height, 4);
    EXPECT_EQ(w.Row(1) - w.Row(0), w.rowbytes());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w.pf()->data) % ChannelSize(c.depth), 0u);
    EXPECT_TRUE(w.CheckGuards().ok());
    // The digest sees the pixels alone, and any one bit of them.
    EXPECT_EQ(w.PixelDigest(), tight.PixelDigest());
    // The first and last pixels of the last row are tried. The second XOR restores the bit, so the
    // later checks start from unchanged pixels.
    for (const A_long x : {0, 5}) {
      w.Row(3)[x * PixelSize(c.depth)] ^= 4;
      EXPECT_NE(w.PixelDigest(), tight.PixelDigest()) << x;
      w.Row(3)[x * PixelSize(c.depth)] ^= 4;
    }
    w.FillMarker(1);
    // All 6 * 4 pixels carry the marker, and the guard check after it shows that filling did not
    // touch padding or guards.
    EXPECT_EQ(w.CountMarker(1), 24u);
    EXPECT_TRUE(w.CheckGuards().ok());

    // One byte before the first pixel in memory, one past the last.
    std::uint8_t* lowest = c.bottom_up ? w.Row(3) : w.Row(0);
    std::uint8_t* highest_end = (c.bottom_up ? w.Row(0) : w.Row(3)) + 6 * PixelSize(c.depth);
    // These changes are not undone, so the expected count grows by one with each: 1, 2, then 3
    // where there is padding.
    lowest[-1] ^= 1;
    EXPECT_EQ(w.CheckGuards().changed, 1u);
    highest_end[c.padding] ^= 1;  // past any padding: the trailing guard
    EXPECT_EQ(w.CheckGuards().changed, 2u) << w.CheckGuards().Describe();
    if (c.padding > 0) {
      w.Row(1)[6 * PixelSize(c.depth)] ^= 1;  // first padding byte of row 1
      const GuardReport g = w.CheckGuards();
      EXPECT_EQ(g.changed, 3u);
      EXPECT_NE(g.Describe().find("of row 1"), std::string::npos) << g.Describe();
    }
  }
}

TEST(Worlds, MarkersAreNotValuesACorrectStoreProduces) {
  World w16(3, 2, Depth::k16);
  World wf(3, 2, Depth::kFloat);
  for (int v = 0; v < 2; ++v) {
    w16.FillMarker(v);
    wf.FillMarker(v);
    EXPECT_EQ(w16.CountMarker(v), 6u);
    EXPECT_EQ(w16.CountMarker(1 - v), 0u);
    const PF_Pixel16& p = w16.At<PF_Pixel16>(2, 1);
    // 32768 is full scale for 16-bit channels in After Effects, so a marker channel lies above any
    // valid value.
    EXPECT_GT(p.alpha, 32768);
    EXPECT_GT(p.red, 32768);
    EXPECT_GT(p.green, 32768);
    EXPECT_GT(p.blue, 32768);
    const PF_PixelFloat& f = wf.At<PF_PixelFloat>(0, 1);
    // Only NaN differs from itself, so this holds exactly when all four channels are NaN.
    EXPECT_TRUE(f.alpha != f.alpha && f.red != f.red && f.green != f.green && f.blue != f.blue);
  }
  // The loop left variant 1 in place. Overwriting a single channel is enough for the pixel to stop
  // counting as marked, so 6 becomes 5.
  w16.At<PF_Pixel16>(1, 1).red = 0;
  EXPECT_EQ(w16.CountMarker(1), 5u);
  // Access through a pixel type that does not match the world's depth is refused.
  EXPECT_THROW(w16.At<PF_Pixel8>(0, 0), std::logic_error);
}

TEST(Worlds, DownsampledSizeRoundsUp) {
  EXPECT_EQ(DownsampledSize(1920, {1, 2}), 960);
  // 1921 / 2 is 960.5 and becomes 961, so a partly covered last column is kept. The zero
  // denominator below gives the full size instead of a division by zero.
  EXPECT_EQ(DownsampledSize(1921, {1, 2}), 961);
  EXPECT_EQ(DownsampledSize(1080, {1, 4}), 270);
  EXPECT_EQ(DownsampledSize(100, {1, 0}), 100);
  EXPECT_EQ(DownsampledSize(100, {1, 1}), 100);
}

// ---------------------------------------------------------------- parameter values

std::vector<DeclaredParam> SmallDeclarations() {
  std::vector<DeclaredParam> d;
  PF_ParamDef def{};
  def.param_type = PF_Param_POINT;
  def.uu.id = 1;
  // Point defaults are percentages of the layer in 16.16 fixed point, so 50 << 16 means 50 %.
  def.u.td.x_value = def.u.td.x_dephault = 50 << 16;
  def.u.td.y_value = def.u.td.y_dephault = 25 << 16;
  d.push_back(DeclaredParam::Copy(def, -1, ""));
  // Starting from a zeroed definition keeps the previous parameter's union fields out of this one.
  def = PF_ParamDef{};
  def.param_type = PF_Param_FLOAT_SLIDER;
  def.uu.id = 2;
  def.u.fs_d.value = 0;  // the value handed over starts from the default
  def.u.fs_d.dephault = 250;
  d.push_back(DeclaredParam::Copy(def, -1, ""));
  def = PF_ParamDef{};
  def.param_type = PF_Param_ANGLE;
  def.uu.id = 3;
  d.push_back(DeclaredParam::Copy(def, -1, ""));
  return d;
}

// Resolve turns percentages or layer pixels into pixels of the downsampled frame, as 16.16 values.
// Unlike DownsampledSize it does not round to whole pixels: 270 at a scale of 1/4 stays 67.5.
TEST(ParamValuesTest, PointsArriveInPixelsOfTheRenderedFrame) {
  ParamValues v(SmallDeclarations());
  struct Case {
    PF_RationalScale dx, dy;
    PF_Fixed x, y;
  };
  // Default: 50 % and 25 % of a 1920 x 1080 layer, i.e. (960, 270) layer pixels.
  const Case defaults[] = {{{1, 1}, {1, 1}, 960 << 16, 270 << 16},
                           {{1, 2}, {1, 4}, 480 << 16, static_cast<PF_Fixed>(67.5 * 65536)},
                           {{1, 0}, {1, 1}, 960 << 16, 270 << 16}};
  for (const Case& c : defaults) {
    const auto defs = v.Resolve(1920, 1080, c.dx, c.dy);
    EXPECT_EQ(defs[1].u.td.x_value, c.x);
    EXPECT_EQ(defs[1].u.td.y_value, c.y);
  }
  // SetPoint takes full-resolution layer pixels, so (100, 40) at scales 1/2 and 1/4 arrives as
  // (50, 10).
  v.SetPoint(1, 100, 40);
  const auto scaled = v.Resolve(1920, 1080, {1, 2}, {1, 4});
  EXPECT_EQ(scaled[1].u.td.x_value, 50 << 16);
  EXPECT_EQ(scaled[1].u.td.y_value, 10 << 16);
  // SetPointFixed values are handed over as they are, with no scaling; -5 here means -5/65536 of a
  // pixel.
  v.SetPointFixed(1, -5, 7);
  const auto raw = v.Resolve(1920, 1080, {1, 2}, {1, 4});
  EXPECT_EQ(raw[1].u.td.x_value, -5);
  EXPECT_EQ(raw[1].u.td.y_value, 7);
}

TEST(ParamValuesTest, ValuesStartAtDefaultsAndSettersCheckTheType) {
  ParamValues v(SmallDeclarations());
  // Three declarations plus the input layer at index 0, so parameter indices run from 1 to 3.
  EXPECT_EQ(v.size(), 4u);
  EXPECT_EQ(v.Get(2).u.fs_d.value, 250.0);
  // The setter does not clamp, which lets a test hand over extreme values.
  v.SetFloat(2, 1e300);
  EXPECT_EQ(v.Get(2).u.fs_d.value, 1e300);
  v.SetAngleDegrees(3, 90);
  // Angles are degrees in 16.16 fixed point: 90 * 65536 = 5898240. The 1e12 below does not fit in
  // 32 bits and saturates at the largest value instead of wrapping.
  EXPECT_EQ(v.Get(3).u.ad.value, 5898240);
  v.SetAngleDegrees(3, 1e12);
  EXPECT_EQ(v.Get(3).u.ad.value, 2147483647);
  EXPECT_THROW(v.SetFloat(3, 1), std::invalid_argument);
  EXPECT_THROW(v.SetInt(2, 1), std::invalid_argument);
  EXPECT_THROW(v.SetPoint(2, 1, 1), std::invalid_argument);
  EXPECT_THROW(v.Raw(4), std::out_of_range);
  // Index 0 counts towards size() but is the input layer, not a settable value, so it is refused
  // just like an index past the end.
  EXPECT_THROW(v.Raw(0), std::out_of_range);
}

}  // namespace
}  // namespace qb::standin
