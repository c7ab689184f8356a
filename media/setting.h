// The caller's settings that media's failures and notes concern. Media names
// a setting by this enum only; the caller gives it its own name (the command
// line, its flag).
#pragma once

#include <string>
#include <utility>

namespace qb::media {

enum class Setting {
  kMaxPixels,   // the pixel budget of a picture read
  kCodec,       // a movie output's encoder
  kSubimage,    // the part or page of an image file read
  kFixnan,      // how NaN and infinite values are mended
  kDepth,       // the bits a channel the render works at
  kDataType,    // the data type image files store
  kDownsample,  // the proxy's shrink
};

// A line for the user (a note or warning). One that names a setting reads
// `text`, the caller's name for the setting, then `after`.
struct Note {
  Note(std::string line) : text(std::move(line)) {}  // any line is a note
  Note(const char* line) : text(line) {}
  Note(std::string before, Setting s, std::string rest)
      : text(std::move(before)), names(true), setting(s), after(std::move(rest)) {}

  std::string text;
  bool names = false;
  Setting setting = Setting::kMaxPixels;
  std::string after;
};

}  // namespace qb::media
