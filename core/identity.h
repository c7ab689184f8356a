// The effect's identity: one source for registration, the resource
// description, global setup and the About text, so they can never disagree.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qb::identity {

inline constexpr char kDisplayName[] = "Quenvale Blur";
inline constexpr char kMatchName[] = "Zinto_QuenvaleBlur";
inline constexpr char kCategory[] = "Blur & Sharpen";
inline constexpr char kDescription[] = "Organic dissolving blur driven by flow-field advection.";
inline constexpr char kEntryPointName[] = "EffectMain";

inline constexpr std::int32_t kApiVersion = 13;
inline constexpr std::int32_t kApiSubversion = 28;
inline constexpr std::int32_t kReservedInfo = 8;

inline constexpr std::int32_t kMajorVersion = 1;
inline constexpr std::int32_t kMinorVersion = 0;
inline constexpr std::int32_t kBugVersion = 0;
inline constexpr std::int32_t kBuildVersion = 1;

inline constexpr std::int32_t kPiplVersionMajor = 2;
inline constexpr std::int32_t kPiplVersionMinor = 0;

// Windows resource that carries the description.
inline constexpr char kPiplResourceType[] = "PIPL";
inline constexpr int kPiplResourceId = 16000;
inline constexpr int kPiplResourceLanguage = 1033;  // English (United States)
inline constexpr std::size_t kPiplSize = 298;

}  // namespace qb::identity
