// OpenEXR headers are checked before OpenImageIO opens the file: its reader
// sizes tables by the data window and the chunk count of each part as it
// opens the file, so a header of a few hundred bytes could otherwise cost
// gigabytes.
#pragma once

#include <cstdint>
#include <string>

namespace qb::media {

// Why the OpenEXR file at `path` is refused under a budget of `max_pixels`,
// or "" (also for anything that is not OpenEXR, or too damaged to say: the
// library reports those).
std::string ExrHeaderOverBudget(const std::string& path, std::int64_t max_pixels);

}  // namespace qb::media
