// The module's resource description (PiPL): reading the bytes out of the
// module file, decoding them into properties, and checking them against what
// the module says at registration and global setup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostapi/host_api.h"

namespace qb::standin {

class Module;
struct RegistrationArgs;

class PiplError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Four-character codes are held as integers with the first character in the
// highest byte (PF_FourCC); in the resource they are stored little-endian.
std::string FourCCToString(std::uint32_t code);
inline constexpr std::uint32_t Key(const char (&code)[5]) {
  return static_cast<std::uint32_t>(PF_FourCC(code));
}

// The PiPL bytes of a loaded module. Windows: the "PIPL" resource id 16000,
// language 1033 through the resource API. Linux: the ".pipl" section of the
// module's ELF file. Throws PiplError when there is none.
std::vector<std::uint8_t> ReadPiplBytes(const Module& module);

// Linux helper, usable on any platform: the contents of the named section of an
// ELF64 little-endian image; nullopt when the image has no such section.
// Throws PiplError when the image is not a well-formed ELF64 file.
std::optional<std::vector<std::uint8_t>> FindElfSection(std::span<const std::uint8_t> image,
                                                        const std::string& name);

struct PiplProperty {
  std::size_t offset = 0;  // of the record's vendor code in the resource
  std::uint32_t vendor = 0;
  std::uint32_t key = 0;
  std::uint32_t id = 0;
  std::uint32_t length = 0;        // stored length
  std::vector<std::uint8_t> data;  // `length` bytes, without the fill
};

struct Pipl {
  std::size_t size = 0;  // bytes decoded
  std::uint16_t marker = 0;
  std::uint32_t list_version = 0;
  std::uint32_t count = 0;  // as stored in the header
  std::vector<PiplProperty> properties;
  // Structural faults (bad header, vendor or id, truncated record, non-zero
  // fill, malformed string, wrong data length for a known key, duplicates).
  std::vector<std::string> problems;

  // Decoded values of the known keys; empty when absent or malformed.
  std::optional<std::uint32_t> kind;                         // 'kind'
  std::optional<std::string> name;                           // 'name'
  std::optional<std::string> category;                       // 'catg'
  std::optional<std::string> entry_point;                    // '8664'
  std::optional<std::uint16_t> pipl_major, pipl_minor;       // 'ePVR'
  std::optional<std::uint16_t> api_version, api_subversion;  // 'eSVR'
  std::optional<std::uint32_t> version;                      // 'eVER'
  std::optional<std::uint16_t> info_flags;                   // 'eINF'
  std::optional<std::uint32_t> out_flags;                    // 'eGLO'
  std::optional<std::uint32_t> out_flags2;                   // 'eGL2'
  std::optional<std::string> match_name;                     // 'eMNA'
  std::optional<std::uint32_t> reserved_info;                // 'aeFL'

  const PiplProperty* Find(std::uint32_t key) const;
};

// Decodes and validates the structure; never throws.
Pipl DecodePipl(std::span<const std::uint8_t> bytes);

// Facts that the module reports at global setup.
struct GlobalSetupFacts {
  A_u_long my_version = 0;
  PF_OutFlags out_flags = 0;
  PF_OutFlags2 out_flags2 = 0;
};

// Mismatches between the PiPL, the registration call and global setup, one
// readable line each; empty when everything agrees. Structural problems of
// the PiPL are included, as are required properties that are missing.
std::vector<std::string> CheckPipl(const Pipl& pipl, const RegistrationArgs& registration,
                                   const GlobalSetupFacts& global_setup);

}  // namespace qb::standin
