#include "media/frame_time.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace qb::media {

namespace {

constexpr std::int64_t kClockMax = std::numeric_limits<std::int32_t>::max();

struct Fraction {
  std::int64_t num = 0;
  std::int64_t den = 1;
};

// An optionally signed decimal "12", "12.5", ".5" as an exact fraction. Digits
// beyond what fits the 32-bit clock are refused rather than rounded.
bool ParseDecimal(const std::string& text, bool allow_sign, Fraction& out) {
  std::size_t pos = 0;
  bool negative = false;
  if (allow_sign && pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::int64_t num = 0, den = 1;
  bool digits = false, point = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    digits = true;
    if (num > kClockMax * 10 || (point && den > kClockMax)) return false;
    num = num * 10 + (c - '0');
    if (point) den *= 10;
  }
  if (!digits) return false;
  const std::int64_t g = std::gcd(num, den);
  out = {negative ? -num / g : num / g, den / g};
  return true;
}

// "a/b" with whole a and b, or a decimal; in lowest terms, den > 0.
bool ParseFraction(const std::string& text, bool allow_sign, Fraction& out) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return ParseDecimal(text, allow_sign, out);
  Fraction a, b;
  if (!ParseDecimal(text.substr(0, slash), allow_sign, a) || a.den != 1 ||
      !ParseDecimal(text.substr(slash + 1), false, b) || b.den != 1 || b.num == 0) {
    return false;
  }
  const std::int64_t g = std::gcd(a.num, b.num);
  out = {a.num / g, b.num / g};
  return true;
}

}  // namespace

Rate ParseRate(const std::string& text) {
  Fraction f;
  if (!ParseFraction(text, false, f) || f.num <= 0 || f.num > kClockMax || f.den > kClockMax) {
    throw std::invalid_argument("\"" + text + "\" is not a frame rate (30, 29.97 or 30000/1001)");
  }
  return {f.num, f.den};
}

HostTime TimeOfFrame(std::int64_t frame, const Rate& rate) {
  if (frame > kClockMax || frame < -kClockMax || frame * rate.den > kClockMax ||
      frame * rate.den < -kClockMax) {
    throw std::out_of_range("frame " + std::to_string(frame) + " at " + std::to_string(rate.num) +
                            "/" + std::to_string(rate.den) +
                            " fps is beyond the host's 32-bit clock");
  }
  return {static_cast<std::int32_t>(frame * rate.den), static_cast<std::uint32_t>(rate.num)};
}

HostTime ParseSeconds(const std::string& text) {
  Fraction f;
  if (!ParseFraction(text, true, f)) {
    throw std::invalid_argument("\"" + text + "\" is not a time in seconds (1.5 or 1001/30000)");
  }
  if (f.num > kClockMax || f.num < -kClockMax || f.den > kClockMax) {
    throw std::out_of_range("time \"" + text + "\" is beyond the host's 32-bit clock");
  }
  return {static_cast<std::int32_t>(f.num), static_cast<std::uint32_t>(f.den)};
}

}  // namespace qb::media
