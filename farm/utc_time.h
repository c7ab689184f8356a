// The current time in UTC, as the farm's file names and records carry it.
#pragma once

#include <string>

namespace qb::farm {

// Now, in UTC, as strftime's `format` writes it (at most 31 characters).
std::string UtcTime(const char* format);

}  // namespace qb::farm
