// Frame lists ("1-100", "1-100x2", "1,5,10-20") and numbered file names
// ("#" four digits, "@" one digit each, or a printf-style "%04d").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qb::cli {

// Parses a frame list; frames keep the order given and duplicates are dropped.
// Throws std::invalid_argument with a readable message on a malformed list or
// one naming more than a million frames, repeats included.
std::vector<std::int64_t> ParseFrameList(const std::string& text);

// True when the name contains a frame-number pattern. Throws
// std::invalid_argument on a malformed one or more than one.
bool HasFramePattern(const std::string& name);

// Replaces the frame-number pattern with the frame number. Names without a
// pattern come back unchanged but for "%%", which stands for "%". Throws
// std::invalid_argument on a malformed pattern.
std::string ExpandFramePattern(const std::string& name, std::int64_t frame);

}  // namespace qb::cli
