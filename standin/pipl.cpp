/*
 * Obtains a module's PiPL resource, decodes it and compares it with what the module told the host.
 * ReadPiplBytes fetches the raw bytes, through the resource API on Windows and otherwise from an
 * ELF section that FindElfSection locates. DecodePipl splits them into records and fills the typed
 * fields of Pipl from the known keys. CheckPipl then turns structural problems and disagreements
 * with registration or global setup into text lines. Failing to obtain the bytes throws PiplError,
 * whereas faults inside them are collected in Pipl::problems, so one run can report several.
 */
#include "standin/pipl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>

#include "standin/module.h"
#include "standin/registration.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qb::standin {

namespace {

// The little-endian readers do no bounds check, so the caller must have made sure that the bytes
// exist. Assembling the value by shifts makes it independent of the machine's byte order: bytes 34
// 12 give 0x1234.
std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  // The bytes are widened before the shift, because one promoted to int and shifted left by 24
  // could reach the sign bit.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint64_t Le64(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint64_t>(Le32(b, at)) |
         (static_cast<std::uint64_t>(Le32(b, at + 4)) << 32);
}

std::string Hex(std::uint64_t v) {
  char buffer[24];
  // The longest result is "0x", 16 digits and the NUL, 19 characters in all, so the buffer never
  // truncates it.
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(v));
  return buffer;
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + string.
std::string KeyName(std::uint32_t key) {
  std::string out(1, '\'');
  out += FourCCToString(key);
  out += '\'';
  return out;
}

bool AllZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// A length-prefixed string whose stored data may carry zero fill after it.
std::optional<std::string> PascalString(const PiplProperty& p, std::vector<std::string>& problems) {
  // The sum is taken in size_t and counts the length byte itself, so 8 bytes of data can hold a
  // string of at most 7.
  if (p.data.empty() || std::size_t{p.data[0]} + 1 > p.data.size()) {
    problems.push_back(KeyName(p.key) + ": length byte runs past the data");
    return std::nullopt;
  }
  const std::size_t n = p.data[0];
  // Stray bytes are reported, yet the string is still returned. With 8 bytes of data and a length
  // byte of 5, the last 2 bytes must be zero.
  if (!AllZero(std::span(p.data).subspan(n + 1))) {
    problems.push_back(KeyName(p.key) + ": non-zero bytes after the string");
  }
  return std::string(reinterpret_cast<const char*>(p.data.data()) + 1, n);
}

std::optional<std::string> CString(const PiplProperty& p, std::vector<std::string>& problems) {
  const auto nul = std::find(p.data.begin(), p.data.end(), std::uint8_t{0});
  if (nul == p.data.end()) {
    problems.push_back(KeyName(p.key) + ": string has no terminating NUL");
    return std::nullopt;
  }
  // The range starts at the NUL itself, so it is valid even when the NUL is the last byte.
  if (!AllZero(std::span(p.data).subspan(static_cast<std::size_t>(nul - p.data.begin())))) {
    problems.push_back(KeyName(p.key) + ": non-zero bytes after the string");
  }
  return std::string(p.data.begin(), nul);
}

// Guards the fixed-width reads in DecodePipl: a record's data holds exactly its stored length, so
// a match here means that Le16 and Le32 stay inside it.
bool ExpectLength(const PiplProperty& p, std::uint32_t length, std::vector<std::string>& problems) {
  if (p.length == length) return true;
  problems.push_back(KeyName(p.key) + ": stored length " + std::to_string(p.length) +
                     ", expected " + std::to_string(length));
  return false;
}

}  // namespace

std::string FourCCToString(std::uint32_t code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) {
    // The first character sits in the highest byte, so the shifts run 24, 16, 8, 0 and 0x6B696E64
    // gives "kind". A byte outside printable ASCII becomes '?', which keeps the result at four
    // characters.
    const auto c = static_cast<unsigned char>(code >> (24 - 8 * i));
    s[static_cast<std::size_t>(i)] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  return s;
}

// Returns the first match. The pointer refers into `properties`, so it dangles once that vector
// changes or the Pipl is destroyed.
const PiplProperty* Pipl::Find(std::uint32_t key) const {
  for (const PiplProperty& p : properties) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> FindElfSection(std::span<const std::uint8_t> image,
                                                        const std::string& name) {
  constexpr std::size_t kHeaderSize = 64;
  constexpr std::size_t kSectionHeaderSize = 64;
  constexpr std::uint32_t kNoBits = 8;  // SHT_NOBITS: occupies no file space
  // The size test comes first because it covers the magic bytes and also the header fields read
  // below, the last of which ends at offset 0x40.
  if (image.size() < kHeaderSize || image[0] != 0x7F || image[1] != 'E' || image[2] != 'L' ||
      image[3] != 'F') {
    throw PiplError("not an ELF file");
  }
  // Byte 4 is the ELF class (2 is 64-bit) and byte 5 the byte order (1 is little-endian). The
  // field offsets below hold for the 64-bit class only.
  if (image[4] != 2 || image[5] != 1) throw PiplError("not a little-endian ELF64 file");
  const std::uint64_t shoff = Le64(image, 0x28);
  const std::uint16_t shentsize = Le16(image, 0x3A);
  const std::uint16_t shnum = Le16(image, 0x3C);
  const std::uint16_t shstrndx = Le16(image, 0x3E);
  if (shnum == 0) return std::nullopt;
  // shoff is compared with the image size before being subtracted from it, so the subtraction
  // cannot wrap. Once this passes, section() can read any index below shnum, and shstrndx is one
  // of those.
  if (shentsize < kSectionHeaderSize || shstrndx >= shnum || shoff > image.size() ||
      std::uint64_t{shnum} * shentsize > image.size() - shoff) {
    throw PiplError("ELF section header table is malformed");
  }
  struct Section {
    std::uint32_t name, type;
    std::uint64_t offset, size;
  };
  auto section = [&](std::size_t i) {
    // Entries are spaced by the entry size stored in the file, which may be larger than the
    // 64-byte minimum.
    const std::size_t at = static_cast<std::size_t>(shoff) + i * shentsize;
    return Section{Le32(image, at), Le32(image, at + 4), Le64(image, at + 0x18),
                   Le64(image, at + 0x20)};
  };
  auto in_file = [&](const Section& s) {
    // Written as a subtraction because offset + size could wrap around in 64 bits and pass for a
    // small value.
    return s.offset <= image.size() && s.size <= image.size() - s.offset;
  };
  const Section strtab = section(shstrndx);
  if (!in_file(strtab)) throw PiplError("ELF section name table lies outside the file");
  for (std::size_t i = 0; i < shnum; ++i) {
    const Section s = section(i);
    // A name offset outside the table rules out this section, not the whole file. The test also
    // keeps strtab.size - s.name from wrapping.
    if (s.name >= strtab.size) continue;
    const auto* names = reinterpret_cast<const char*>(image.data() + strtab.offset);
    const std::size_t max = static_cast<std::size_t>(strtab.size - s.name);
    // strnlen stops at the end of the table, so a last name without a NUL cannot run past it.
    if (std::string_view(names + s.name, strnlen(names + s.name, max)) != name) continue;
    // Thrown instead of returning nullopt, so that a section without contents can be told from an
    // absent one.
    if (s.type == kNoBits || !in_file(s)) {
      throw PiplError("ELF section " + name + " has no contents in the file");
    }
    const auto first = image.begin() + static_cast<std::ptrdiff_t>(s.offset);
    return std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(s.size));
  }
  return std::nullopt;
}

// Windows reads the resource through the module's handle. Elsewhere the file is opened again by
// its path, so it must still be readable there.
std::vector<std::uint8_t> ReadPiplBytes(const Module& module) {
#if defined(_WIN32)
  const auto handle = static_cast<HMODULE>(module.native_handle());
  HRSRC info = FindResourceExA(handle, "PIPL", MAKEINTRESOURCEA(16000),
                               MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (info == nullptr) {
    throw PiplError("module " + module.path() +
                    " has no PIPL resource with id 16000 and language 1033");
  }
  const DWORD size = SizeofResource(handle, info);
  HGLOBAL loaded = LoadResource(handle, info);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (data == nullptr) throw PiplError("cannot load the PIPL resource of " + module.path());
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Copied because the locked pointer refers to the module's own memory and would dangle after an
  // unload.
  return std::vector<std::uint8_t>(bytes, bytes + size);
#else
  std::ifstream file(module.path(), std::ios::binary);
  if (!file) throw PiplError("cannot read module file " + module.path());
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  auto section = FindElfSection(image, ".pipl");
  if (!section) throw PiplError("module " + module.path() + " has no .pipl section");
  // The move is spelled out because *section is not a plain local variable and would otherwise be
  // copied.
  return std::move(*section);
#endif
}

// The first pass splits the bytes into records, the second interprets the known keys. An
// unexpected marker or version does not stop decoding; a record that does not fit does, and the
// records before it are kept.
Pipl DecodePipl(std::span<const std::uint8_t> bytes) {
  Pipl pipl;
  pipl.size = bytes.size();
  std::vector<std::string>& problems = pipl.problems;
  constexpr std::size_t kHeader = 10;
  constexpr std::size_t kRecordHeader = 16;
  if (bytes.size() < kHeader) {
    problems.push_back("only " + std::to_string(bytes.size()) + " bytes, shorter than the header");
    return pipl;
  }
  pipl.marker = Le16(bytes, 0);
  pipl.list_version = Le32(bytes, 2);
  pipl.count = Le32(bytes, 6);
  if (pipl.marker != 1) problems.push_back("resource marker " + std::to_string(pipl.marker));
  if (pipl.list_version != 0) {
    problems.push_back("property-list version " + std::to_string(pipl.list_version));
  }

  std::size_t at = kHeader;
  for (std::uint32_t i = 0; i < pipl.count; ++i) {
    const std::string where =
        "property " + std::to_string(i + 1) + " at offset " + std::to_string(at);
    // `at` never exceeds bytes.size(), so the subtraction cannot wrap. A count that is far too
    // large also ends here, at the first record that does not exist.
    if (bytes.size() - at < kRecordHeader) {
      problems.push_back(where + ": truncated record header");
      break;
    }
    PiplProperty p;
    p.offset = at;
    p.vendor = Le32(bytes, at);
    p.key = Le32(bytes, at + 4);
    p.id = Le32(bytes, at + 8);
    p.length = Le32(bytes, at + 12);
    at += kRecordHeader;
    // Rounds up to a multiple of 4: a length of 5 takes 8 bytes, so a first record at offset 10 is
    // followed by one at 10 + 16 + 8 = 34.
    const std::size_t padded = (std::size_t{p.length} + 3) & ~std::size_t{3};
    // Testing the raw length first also rules out lengths whose rounding would wrap in a 32-bit
    // size_t. The fill must be present too, even after the last record.
    if (p.length > bytes.size() - at || padded > bytes.size() - at) {
      problems.push_back(where + " (" + KeyName(p.key) + "): data of " + std::to_string(p.length) +
                         " bytes runs past the end");
      break;
    }
    // A wrong vendor or id is reported but the record is kept, since its length still leads to the
    // next one.
    if (p.vendor != Key("8BIM")) {
      problems.push_back(where + ": vendor " + KeyName(p.vendor) + ", expected '8BIM'");
    }
    if (p.id != 0) problems.push_back(where + ": property id " + std::to_string(p.id));
    const auto data = bytes.subspan(at, p.length);
    p.data.assign(data.begin(), data.end());
    if (!AllZero(bytes.subspan(at + p.length, padded - p.length))) {
      problems.push_back(where + " (" + KeyName(p.key) + "): non-zero fill after the data");
    }
    at += padded;
    pipl.properties.push_back(std::move(p));
  }
  // After an early break the leftover bytes belong to a record that was already reported, so they
  // are not mentioned again.
  if (at < bytes.size() && pipl.properties.size() == pipl.count) {
    problems.push_back(std::to_string(bytes.size() - at) + " bytes after the last property");
  }

  std::map<std::uint32_t, int> seen;
  for (const PiplProperty& p : pipl.properties) {
    // Comparing with exactly 2 gives one message even for three copies. The first copy supplies
    // the value; later ones are skipped.
    if (++seen[p.key] == 2) problems.push_back(KeyName(p.key) + " appears more than once");
    if (seen[p.key] > 1) continue;
    const auto d = std::span<const std::uint8_t>(p.data);
    switch (p.key) {
      case Key("kind"):
        if (ExpectLength(p, 4, problems)) pipl.kind = Le32(d, 0);
        break;
      case Key("name"):
        pipl.name = PascalString(p, problems);
        break;
      case Key("catg"):
        pipl.category = PascalString(p, problems);
        break;
      case Key("eMNA"):
        pipl.match_name = PascalString(p, problems);
        break;
      case Key("8664"):
        pipl.entry_point = CString(p, problems);
        break;
      case Key("ePVR"):
        if (ExpectLength(p, 4, problems)) {
          // The major half comes first: bytes 02 00 01 00 give 2 and 1.
          pipl.pipl_major = Le16(d, 0);
          pipl.pipl_minor = Le16(d, 2);
        }
        break;
      case Key("eSVR"):
        if (ExpectLength(p, 4, problems)) {
          pipl.api_version = Le16(d, 0);
          pipl.api_subversion = Le16(d, 2);
        }
        break;
      case Key("eVER"):
        if (ExpectLength(p, 4, problems)) pipl.version = Le32(d, 0);
        break;
      case Key("eINF"):
        if (ExpectLength(p, 2, problems)) pipl.info_flags = Le16(d, 0);
        break;
      case Key("eGLO"):
        if (ExpectLength(p, 4, problems)) pipl.out_flags = Le32(d, 0);
        break;
      case Key("eGL2"):
        if (ExpectLength(p, 4, problems)) pipl.out_flags2 = Le32(d, 0);
        break;
      case Key("aeFL"):
        if (ExpectLength(p, 4, problems)) pipl.reserved_info = Le32(d, 0);
        break;
      // Unknown keys are no problem; they stay in `properties`, where Find can reach them.
      default:
        break;
    }
  }
  return pipl;
}

std::vector<std::string> CheckPipl(const Pipl& pipl, const RegistrationArgs& registration,
                                   const GlobalSetupFacts& global_setup) {
  std::vector<std::string> out;
  for (const std::string& problem : pipl.problems) out.push_back("PiPL structure: " + problem);

  auto missing = [&](const char* key) { out.push_back(std::string("PiPL lacks '") + key + "'"); };
  auto text = [&](const char* key, const std::optional<std::string>& have, const std::string& want,
                  const char* what) {
    if (!have) return missing(key);
    if (*have != want) {
      out.push_back(std::string("'") + key + "' \"" + *have + "\" differs from the " + what +
                    " \"" + want + "\"");
    }
  };
  auto number = [&](const char* key, const auto& have, std::uint64_t want, const char* what) {
    if (!have) return missing(key);
    // Compared in 64 bits, so a registered value wider than the stored field is not cut to fit:
    // 65549 does not match a 16-bit 13.
    if (static_cast<std::uint64_t>(*have) != want) {
      out.push_back(std::string("'") + key + "' " + Hex(*have) + " differs from the " + what + " " +
                    Hex(want));
    }
  };

  // Without this step a negative A_long would be sign-extended to 64 bits and could never equal
  // the decoded 32-bit value; -1 becomes 0xffffffff.
  const auto as_u32 = [](A_long v) { return static_cast<std::uint32_t>(v); };
  number("kind", pipl.kind, as_u32(registration.kind), "registered kind");
  text("name", pipl.name, registration.name, "registered name");
  text("catg", pipl.category, registration.category, "registered category");
  text("8664", pipl.entry_point, registration.entry_point, "registered entry point");
  text("eMNA", pipl.match_name, registration.match_name, "registered match name");
  number("eSVR", pipl.api_version, as_u32(registration.api_version), "registered API version");
  // DecodePipl sets both halves of 'eSVR' together, so when this one is absent the call above has
  // already reported the key as missing.
  if (pipl.api_subversion) {
    number("eSVR", pipl.api_subversion, as_u32(registration.api_subversion),
           "registered API subversion");
  }
  number("aeFL", pipl.reserved_info, as_u32(registration.reserved_info),
         "registered reserved info");
  number("eVER", pipl.version, global_setup.my_version, "global setup my_version");
  number("eGLO", pipl.out_flags, as_u32(global_setup.out_flags), "global setup out_flags");
  number("eGL2", pipl.out_flags2, as_u32(global_setup.out_flags2), "global setup out_flags2");
  // These two are checked for presence alone, as neither argument carries a value to compare them
  // with.
  if (!pipl.pipl_major) missing("ePVR");
  if (!pipl.info_flags) missing("eINF");
  return out;
}

}  // namespace qb::standin
