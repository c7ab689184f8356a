/*
 * Reads a thread count in one forward pass: blanks, digits, blanks, then a check of what ends the
 * number.
 */
#include "render/row_pool.h"

namespace qb {

std::int32_t ParseThreadCount(const char* text, bool list) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  std::int32_t n = 0;
  const char* digits = p;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // "100" becomes 65 here and returns 64.
    if (n > kMaxFrameThreads) n = kMaxFrameThreads + 1;  // saturates: no overflow
  }
  if (p == digits) return 0;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0' && !(list && *p == ',')) return 0;
  return n > kMaxFrameThreads ? kMaxFrameThreads : n;
}

}  // namespace qb
