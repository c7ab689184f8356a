// OpenEXR headers are checked before OpenImageIO opens the file: its reader
// sizes tables by the data window and the chunk count of each part as it
// opens the file, so a header of a few hundred bytes could otherwise cost
// gigabytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace qb::media {

// Why an OpenEXR file is refused; `pixels` is set (to its data window's
// pixels, or a side of it alone over the budget) when that is over the budget.
struct ExrRefusal {
  ExrRefusal(const char* text) : why(text) {}  // a reason alone is a refusal
  ExrRefusal(std::string text, std::int64_t over = 0) : why(std::move(text)), pixels(over) {}
  std::string why;
  std::int64_t pixels = 0;
};

// Why the OpenEXR file at `path` is refused under a budget of `max_pixels`,
// or "" (also for anything that is not OpenEXR, or too damaged to say: the
// library reports those).
ExrRefusal ExrHeaderOverBudget(const std::string& path, std::int64_t max_pixels);

}  // namespace qb::media
