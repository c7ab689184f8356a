// The built-in test image: lets the renderer show the effect on a machine
// that has no pictures of its own.
#pragma once

#include <cstdint>
#include <vector>

namespace qb::media {

// Premultiplied RGBA floats, row-major, top row first, 4 floats a pixel:
// a diagonal colour gradient, a strip of colour patches, a checker band and
// a soft, partly transparent white disc.
std::vector<float> MakeTestImage(std::int32_t width, std::int32_t height);

}  // namespace qb::media
