// The effect's resource description ("PIPL", id 16000), built at compile time
// from the identity and flag constants that registration and global setup use.
//
// All integers are little-endian. Four-character codes are 32-bit integers
// with the first character in the highest byte, so "8BIM" lands as "MIB8".
// Each property's data is zero-filled to a multiple of 4 bytes counted from
// the start of that data (the 10-byte header leaves every record at 2 mod 4).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/identity.h"
#include "host/effect_flags.h"
#include "hostapi/host_api.h"

namespace qb {

using PiplBytes = std::array<std::uint8_t, identity::kPiplSize>;

inline constexpr std::uint32_t kPiplPropertyCount = 12;

namespace pipl_detail {

constexpr std::uint32_t RoundUp4(std::uint32_t n) {
  return (n + 3u) & ~3u;
}

class Writer {
 public:
  constexpr void U8(std::uint32_t v) { bytes_[pos_++] = static_cast<std::uint8_t>(v & 0xFFu); }
  constexpr void U16(std::uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  constexpr void U32(std::uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  constexpr void Code(const char (&code)[5]) { U32(static_cast<std::uint32_t>(PF_FourCC(code))); }

  // Record header; the data follows, then Close() fills up to the next multiple of 4.
  constexpr void Open(const char (&key)[5], std::uint32_t storedLength) {
    Code("8BIM");
    Code(key);
    U32(0);  // property id
    U32(storedLength);
    dataStart_ = pos_;
    storedLength_ = storedLength;
  }
  constexpr void Close() {
    while ((pos_ - dataStart_) % 4 != 0) {
      U8(0);
    }
    if (pos_ - dataStart_ != RoundUp4(storedLength_)) {
      throw "PiPL property data does not match its stored length";
    }
  }

  // Length byte and characters, no terminator; the stored length counts the fill.
  constexpr void PascalProperty(const char (&key)[5], std::string_view text) {
    Open(key, RoundUp4(static_cast<std::uint32_t>(text.size()) + 1));
    U8(static_cast<std::uint32_t>(text.size()));
    for (const char c : text) {
      U8(static_cast<unsigned char>(c));
    }
    Close();
  }
  // Characters and a terminating NUL; the stored length counts the fill.
  constexpr void CStringProperty(const char (&key)[5], std::string_view text) {
    Open(key, RoundUp4(static_cast<std::uint32_t>(text.size()) + 1));
    for (const char c : text) {
      U8(static_cast<unsigned char>(c));
    }
    U8(0);
    Close();
  }
  constexpr void U32Property(const char (&key)[5], std::uint32_t value) {
    Open(key, 4);
    U32(value);
    Close();
  }
  constexpr void U16PairProperty(const char (&key)[5], std::uint32_t first, std::uint32_t second) {
    Open(key, 4);
    U16(first);
    U16(second);
    Close();
  }

  constexpr PiplBytes Finish() const {
    if (pos_ != bytes_.size()) {
      throw "PiPL size differs from the declared resource size";
    }
    return bytes_;
  }

 private:
  PiplBytes bytes_{};
  std::size_t pos_ = 0;
  std::size_t dataStart_ = 0;
  std::uint32_t storedLength_ = 0;
};

}  // namespace pipl_detail

constexpr PiplBytes BuildPiplBytes() {
  pipl_detail::Writer w;
  w.U16(1);  // resource marker
  w.U32(0);  // property-list version
  w.U32(kPiplPropertyCount);

  w.Open("kind", 4);
  w.U32(static_cast<std::uint32_t>(PF_Kind_EFFECT));
  w.Close();
  w.PascalProperty("name", identity::kDisplayName);
  w.PascalProperty("catg", identity::kCategory);
  w.CStringProperty("8664", identity::kEntryPointName);  // entry point, Windows x86-64
  w.U16PairProperty("ePVR", identity::kPiplVersionMajor, identity::kPiplVersionMinor);
  w.U16PairProperty("eSVR", identity::kApiVersion, identity::kApiSubversion);
  w.U32Property("eVER", kPackedVersion);
  w.Open("eINF", 2);  // info flags: 16 bits, the fill is not counted
  w.U16(0);
  w.Close();
  w.U32Property("eGLO", static_cast<std::uint32_t>(kGlobalOutFlags));
  w.U32Property("eGL2", static_cast<std::uint32_t>(kGlobalOutFlags2));
  w.PascalProperty("eMNA", identity::kMatchName);
  w.U32Property("aeFL", identity::kReservedInfo);
  return w.Finish();
}

inline constexpr PiplBytes kPiplBytes = BuildPiplBytes();

}  // namespace qb
