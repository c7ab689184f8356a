#include "media/channel_map.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>

namespace qb::media {

namespace {

// A name a reader gives a channel it knows nothing about.
bool Unnamed(const std::string& name) {
  return name.empty() || strcasecmp(name.c_str(), "unknown") == 0 ||
         strncasecmp(name.c_str(), "channel", 7) == 0;
}

// "R2" -> "R": a plane named with a number after its letter, as a second
// view or take stores it; layered names ("diffuse.R") are left alone.
std::string Unnumbered(const std::string& name) {
  std::size_t end = name.size();
  while (end > 1 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  if (end == name.size() || name.find('.') != std::string::npos ||
      !std::isalpha(static_cast<unsigned char>(name[end - 1]))) {
    return name;
  }
  return name.substr(0, end);
}

}  // namespace

ChannelMap MapChannels(const OIIO::ImageSpec& spec) {
  const int nc = spec.nchannels;
  const int named = std::min(nc, static_cast<int>(spec.channelnames.size()));
  // By name, whatever order the file stores them in (OpenEXR stores them
  // sorted: R2,G2,B2,A2 as A2,B2,G2,R2); a numbered name when none is exact.
  auto find = [&](std::initializer_list<const char*> names) {
    for (const bool exact : {true, false}) {
      for (int c = 0; c < named; ++c) {
        const std::string n = exact ? spec.channelnames[c] : Unnumbered(spec.channelnames[c]);
        for (const char* name : names) {
          if (strcasecmp(n.c_str(), name) == 0) return c;
        }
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
  if (const int y = find({"Y", "L", "luminance"}); y >= 0) {
    int unnamed = 0;
    for (int c = 0; c < nc; ++c) {
      if (c != y && c != m.a && (c >= named || Unnamed(spec.channelnames[c]))) ++unnamed;
    }
    // Y beside named channels (Z, depth) or one guessed alpha is grey; Y
    // and two or more unnamed planes are a colour image labelled by position.
    if (unnamed < 2) {
      m.r = y;
      m.grey = true;
      return m;
    }
  }
  if (m.a < 0) m.a = nc == 2 ? 1 : (nc >= 4 ? 3 : -1);
  if (nc == 1 || (nc == 2 && m.a == 1)) {
    m.r = 0;
    m.grey = true;
  } else {
    // The first three channels that are not alpha.
    int* colour[] = {&m.r, &m.g, &m.b};
    int next = 0;
    for (int c = 0; c < nc && next < 3; ++c) {
      if (c != m.a) *colour[next++] = c;
    }
    if (m.g < 0) m.g = m.r;
    if (m.b < 0) m.b = m.g;
  }
  return m;
}

}  // namespace qb::media
