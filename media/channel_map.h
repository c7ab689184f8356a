// Which of a file's channels hold red, green, blue and alpha.
#pragma once

#include <OpenImageIO/imageio.h>

namespace qb::media {

// Channels by meaning: alpha as the file marks it or names it; red, green and
// blue by name; a luminance channel (Y) is grey only when it is the one
// colour channel, since some readers label the first of several unnamed
// planes Y (a colour FITS reads as Y, unknown, unknown). Other unnamed
// channels go by count: grey, grey+alpha, RGB, RGBA, or more with an alpha.
// `grey` copies red to green and blue.
struct ChannelMap {
  int r = -1, g = -1, b = -1, a = -1;
  bool grey = false;
};

ChannelMap MapChannels(const OIIO::ImageSpec& spec);

}  // namespace qb::media
