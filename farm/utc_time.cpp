#include "farm/utc_time.h"

#include <time.h>

#include <ctime>

namespace qb::farm {

std::string UtcTime(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

}  // namespace qb::farm
