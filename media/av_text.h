// FFmpeg's own words for its error codes, for the one line a failure gets.
#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace qb::media {

inline std::string AvError(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

}  // namespace qb::media
