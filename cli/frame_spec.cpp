/*
 * Turns a typed frame list into explicit frame numbers, and puts a frame number into a numbered
 * file name. The list parser cuts the text at commas and walks each item with a position that
 * ReadNumber advances. Both name functions rely on FindPattern, so the test and the expansion
 * accept and refuse the same names. Malformed text of either kind ends in std::invalid_argument.
 */
#include "cli/frame_spec.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <set>
#include <stdexcept>

namespace qb::cli {

namespace {

constexpr std::int64_t kMaxFrames = 1'000'000;
constexpr std::int64_t kFrameLimit = 1'000'000'000;

[[noreturn]] void Bad(const std::string& text, const std::string& why) {
  throw std::invalid_argument("bad frame list \"" + text + "\": " + why);
}

// Reads an optionally signed integer at pos; advances pos.
std::int64_t ReadNumber(const std::string& text, const std::string& item, std::size_t& pos) {
  const std::size_t start = pos;
  if (pos < item.size() && item[pos] == '-') ++pos;
  const std::size_t digits = pos;
  while (pos < item.size() && std::isdigit(static_cast<unsigned char>(item[pos]))) ++pos;
  if (pos == digits) Bad(text, "expected a number in \"" + item + "\"");
  // Ten digits fit a 64-bit integer, so std::stoll cannot overflow before the range test below.
  // Leading zeros count towards the ten.
  if (pos - digits > 10) Bad(text, "frame number too large in \"" + item + "\"");
  const std::int64_t value = std::stoll(item.substr(start, pos - start));
  if (value > kFrameLimit || value < -kFrameLimit) Bad(text, "frame number out of range");
  return value;
}

}  // namespace

std::vector<std::int64_t> ParseFrameList(const std::string& text) {
  std::vector<std::int64_t> frames;
  std::set<std::int64_t> seen;
  std::int64_t listed = 0;
  if (text.empty()) Bad(text, "empty");
  std::size_t begin = 0;
  // The end position is included so that a trailing comma yields one more, empty item, which is
  // refused. After the last real item `begin` is one past the size and the loop stops.
  while (begin <= text.size()) {
    const std::size_t comma = std::min(text.find(',', begin), text.size());
    std::string item = text.substr(begin, comma - begin);
    // For an item of spaces alone the search gives npos, which erases everything; in the next line
    // npos + 1 wraps to 0, which is harmless on the empty string.
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    if (item.empty()) Bad(text, "empty item");
    std::size_t pos = 0;
    const std::int64_t first = ReadNumber(text, item, pos);
    std::int64_t last = first;
    std::int64_t step = 1;
    // ReadNumber takes a leading sign itself, so a '-' found here separates the range: "-5--1"
    // reads as -5 to -1.
    if (pos < item.size() && item[pos] == '-') {
      ++pos;
      last = ReadNumber(text, item, pos);
      if (pos < item.size() && item[pos] == 'x') {
        ++pos;
        step = ReadNumber(text, item, pos);
        if (step <= 0) Bad(text, "step must be positive in \"" + item + "\"");
      }
    }
    if (pos != item.size()) Bad(text, "unexpected \"" + item.substr(pos) + "\"");
    if (last < first) Bad(text, "range runs backwards in \"" + item + "\"");
    // Repeats count too, so the work stays bounded whatever the list holds.
    listed += (last - first) / step + 1;
    // Tested before the range is expanded, so a huge one costs nothing. "1-10x4" counts 9 / 4 + 1
    // = 3 frames: 1, 5 and 9.
    if (listed > kMaxFrames) Bad(text, "too many frames");
    for (std::int64_t f = first; f <= last; f += step) {
      if (seen.insert(f).second) frames.push_back(f);
    }
    begin = comma + 1;
  }
  return frames;
}

namespace {

// A `pos` of npos means no pattern was found; a `width` of 0 means no padding.
struct Pattern {
  std::size_t pos = std::string::npos;
  std::size_t length = 0;
  int width = 0;
};

[[noreturn]] void BadPattern(const std::string& name, const std::string& why) {
  throw std::invalid_argument("bad frame pattern in \"" + name + "\": " + why);
}

// The one frame-number pattern of a name: a run of '#' (4 digits each) and
// '@' (1 digit each), or "%d" / "%0Nd". "%%" is a literal percent sign.
Pattern FindPattern(const std::string& name) {
  Pattern found;
  for (std::size_t i = 0; i < name.size(); ++i) {
    Pattern p;
    const char c = name[i];
    if (c == '#' || c == '@') {
      std::size_t j = i;
      while (j < name.size() && (name[j] == '#' || name[j] == '@')) {
        p.width += name[j] == '#' ? 4 : 1;
        if (p.width > 32) BadPattern(name, "more than 32 digits");
        ++j;
      }
      p.pos = i;
      p.length = j - i;
    } else if (c == '%') {
      std::size_t j = i + 1;
      if (j < name.size() && name[j] == '%') {
        // Steps over the second percent sign too, so "%%04d" is literal text and not a pattern.
        ++i;
        continue;
      }
      bool zero = false;
      if (j < name.size() && name[j] == '0') {
        zero = true;
        ++j;
      }
      int width = 0;
      while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) {
        width = width * 10 + (name[j] - '0');
        if (width > 32) BadPattern(name, "more than 32 digits");
        ++j;
      }
      // A width needs its leading zero: "%4d" is refused, while "%0d" passes with width 0.
      if (j >= name.size() || name[j] != 'd' || (width > 0 && !zero)) {
        BadPattern(name, "only %d and %0Nd (such as %04d) stand for the frame; %% is a % sign");
      }
      p = {i, j + 1 - i, width};
    } else {
      continue;
    }
    if (found.pos != std::string::npos) BadPattern(name, "more than one frame number");
    found = p;
    // Moves to the pattern's last character, as the loop adds one. In "a%04d.png" the pattern has
    // pos 1 and length 4, so the scan resumes at the dot.
    i = p.pos + p.length - 1;
  }
  return found;
}

// "%%" back to "%" outside the pattern.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
  }
  return out;
}

}  // namespace

bool HasFramePattern(const std::string& name) {
  return FindPattern(name).pos != std::string::npos;
}

std::string ExpandFramePattern(const std::string& name, std::int64_t frame) {
  const Pattern p = FindPattern(name);
  if (p.pos == std::string::npos) return Unescape(name);
  char digits[48];
  // The width is a minimum that includes a minus sign: with "#", 7 gives "0007", -5 gives "-005"
  // and 12345 stays whole. A width of at most 32 fits the buffer.
  std::snprintf(digits, sizeof digits, "%0*lld", p.width, static_cast<long long>(frame));
  // The name is cut before unescaping because `pos` and `length` count characters of the raw name,
  // where "%%" is still two.
  return Unescape(name.substr(0, p.pos)) + digits + Unescape(name.substr(p.pos + p.length));
}

}  // namespace qb::cli
