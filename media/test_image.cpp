#include "media/test_image.h"

#include <algorithm>
#include <cmath>

#include "numeric/float_ops.h"

namespace qb::media {

namespace {

struct Rgb {
  float r, g, b;
};

constexpr Rgb kPatches[] = {
    {0.90f, 0.15f, 0.12f}, {0.95f, 0.65f, 0.10f}, {0.95f, 0.90f, 0.20f}, {0.20f, 0.75f, 0.25f},
    {0.10f, 0.65f, 0.85f}, {0.20f, 0.25f, 0.85f}, {0.60f, 0.20f, 0.75f}, {0.95f, 0.95f, 0.95f},
};
constexpr int kPatchCount = static_cast<int>(sizeof(kPatches) / sizeof(kPatches[0]));

float Smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

}  // namespace

std::vector<float> MakeTestImage(std::int32_t width, std::int32_t height) {
  const std::int32_t w = std::max(width, 0);
  const std::int32_t h = std::max(height, 0);
  std::vector<float> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
  const float minSide = static_cast<float>(std::max(1, std::min(w, h)));
  for (std::int32_t y = 0; y < h; ++y) {
    // Pixel centres at +0.5, normalised to [0, 1].
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
    for (std::int32_t x = 0; x < w; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
      // Background: diagonal gradient from deep blue to warm orange.
      Rgb c{0.08f + 0.85f * u, 0.12f + 0.35f * v, 0.45f - 0.35f * u + 0.2f * v};
      // Colour patches along the bottom fifth.
      if (v > 0.78f && v < 0.95f && u > 0.04f && u < 0.96f) {
        const int i =
            std::min(kPatchCount - 1, qb::TruncToInt32((u - 0.04f) / 0.92f * kPatchCount));
        c = kPatches[i];
      }
      // Checker band near the top, for seeing the direction of the flow.
      if (v > 0.06f && v < 0.18f) {
        const int cx = qb::TruncToInt32(u * 24.0f);
        const int cy = qb::TruncToInt32((v - 0.06f) / 0.12f * 3.0f);
        const float k = ((cx + cy) & 1) ? 0.92f : 0.06f;
        c = {k, k, k};
      }
      float alpha = 1.0f;
      // Soft, partly transparent white disc right of centre: its alpha falls
      // from 0.85 to 0.35 toward the rim, then it blends into the background.
      const float dx = (static_cast<float>(x) + 0.5f - 0.66f * static_cast<float>(w)) / minSide;
      const float dy = (static_cast<float>(y) + 0.5f - 0.45f * static_cast<float>(h)) / minSide;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float disc = 1.0f - Smoothstep(0.16f, 0.22f, d);
      if (disc > 0.0f) {
        const float discAlpha = 0.85f - 0.5f * Smoothstep(0.0f, 0.22f, d);
        c = {c.r + (1.0f - c.r) * disc, c.g + (0.98f - c.g) * disc, c.b + (0.94f - c.b) * disc};
        alpha = 1.0f + (discAlpha - 1.0f) * disc;
      }
      // A fully transparent corner, so edge modes and Preserve have something to show.
      if (u < 0.12f && v < 0.2f) alpha = 0.0f;
      float* p = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                          static_cast<std::size_t>(x)) *
                         4u];
      p[0] = c.r * alpha;  // premultiplied
      p[1] = c.g * alpha;
      p[2] = c.b * alpha;
      p[3] = alpha;
    }
  }
  return pixels;
}

}  // namespace qb::media
