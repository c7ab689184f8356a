#include "cli/channel_map.h"

#include <strings.h>

#include <algorithm>
#include <initializer_list>

namespace qb::cli {

ChannelMap MapChannels(const OIIO::ImageSpec& spec) {
  const int nc = spec.nchannels;
  auto find = [&](std::initializer_list<const char*> names) {
    for (int c = 0; c < nc && c < static_cast<int>(spec.channelnames.size()); ++c) {
      for (const char* name : names) {
        if (strcasecmp(spec.channelnames[c].c_str(), name) == 0) return c;
      }
    }
    return -1;
  };
  ChannelMap m;
  m.a = spec.alpha_channel >= 0 && spec.alpha_channel < nc ? spec.alpha_channel
                                                           : find({"A", "alpha"});
  m.r = find({"R", "red"});
  m.g = find({"G", "green"});
  m.b = find({"B", "blue"});
  if (m.r >= 0 || m.g >= 0 || m.b >= 0) return m;
  if (const int y = find({"Y", "luminance"}); y >= 0) {
    m.r = y;
    m.grey = true;
    return m;
  }
  // Unnamed channels: grey, grey+alpha, RGB, RGBA, or more with an alpha.
  if (m.a < 0) m.a = nc == 2 ? 1 : (nc >= 4 ? 3 : -1);
  if (nc == 1 || (nc == 2 && m.a == 1)) {
    m.r = 0;
    m.grey = true;
  } else {
    m.r = 0;
    m.g = std::min(1, nc - 1);
    m.b = std::min(2, nc - 1);
  }
  return m;
}

}  // namespace qb::cli
