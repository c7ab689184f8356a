// Which of a file's channels hold red, green, blue and alpha.
#pragma once

#include <OpenImageIO/imageio.h>

namespace qb::cli {

// the file names them, else by count. `grey` copies red to green and blue.
struct ChannelMap {
  int r = -1, g = -1, b = -1, a = -1;
  bool grey = false;
};

ChannelMap MapChannels(const OIIO::ImageSpec& spec);

}  // namespace qb::cli
