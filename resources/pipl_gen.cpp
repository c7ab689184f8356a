// Writes the resource description bytes to a file for the resource compiler.
// Runs on the build machine, so it uses nothing but the standard library.
#include <cstdio>

#include "resources/pipl_bytes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const std::size_t written = std::fwrite(qb::kPiplBytes.data(), 1, qb::kPiplBytes.size(), out);
  const bool closed = std::fclose(out) == 0;
  if (written != qb::kPiplBytes.size() || !closed) {
    std::fprintf(stderr, "%s: write failed\n", argv[1]);
    return 1;
  }
  return 0;
}
