// Frame times as the host carries them: current_time / time_scale seconds,
// both integers, so a fractional rate such as 30000/1001 stays exact.
#pragma once

#include <cstdint>
#include <string>

namespace qb::media {

// A frame rate of num / den frames a second, in lowest terms.
struct Rate {
  std::int64_t num = 30;
  std::int64_t den = 1;
};

struct HostTime {
  std::int32_t current_time = 0;
  std::uint32_t time_scale = 1;
};

// "30", "29.97" (read exactly as 2997/100) or "30000/1001". Throws
// std::invalid_argument on anything else, zero or negative.
Rate ParseRate(const std::string& text);

// Frame N at rate R: current_time = N * den, time_scale = num, so the time is
// N / R seconds exactly. Throws std::out_of_range past the 32-bit clock.
HostTime TimeOfFrame(std::int64_t frame, const Rate& rate);

// Seconds as a decimal ("1.5", "-0.25", read exactly) or a fraction
// ("1001/30000"), in lowest terms. Throws std::invalid_argument when
// malformed, std::out_of_range when the clock cannot carry it.
HostTime ParseSeconds(const std::string& text);

}  // namespace qb::media
