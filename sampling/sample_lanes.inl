// SampleBilinear over lanes: one body for every vector target (see
// numeric/lanes.inl). Tap positions and weights are lane arithmetic; the taps
// themselves are read lane by lane, and taps outside the world are resolved by
// the scalar sampler's own tap mapping.

struct PixelL {
  VF r, g, b, a;
};

template <class Pixel>
inline VF ScaleToUnitL(VF stored) {
  if constexpr (DepthTraits<Pixel>::kScaled) {
    return stored * DepthTraits<Pixel>::kScale;
  } else {
    return stored;
  }
}

// The four channels of one tap in every lane.
struct TapL {
  float r[kLanes], g[kLanes], b[kLanes], a[kLanes];
};
template <class Pixel>
inline void ReadTap(TapL& t, int lane, const ImageView& world, std::int32_t row,
                    std::int32_t col) {
  const Pixel& p = RowPointer<Pixel>(world, row)[col];
  t.r[lane] = static_cast<float>(p.red);
  t.g[lane] = static_cast<float>(p.green);
  t.b[lane] = static_cast<float>(p.blue);
  t.a[lane] = static_cast<float>(p.alpha);
}
inline void ClearTap(TapL& t, int lane) {
  t.r[lane] = 0.0f;
  t.g[lane] = 0.0f;
  t.b[lane] = 0.0f;
  t.a[lane] = 0.0f;
}

template <class Pixel>
inline PixelL SampleBilinearL(const ImageView& world, VF u, VF v, std::int32_t edgeMode) {
  const std::int32_t w = world.width;
  const std::int32_t h = world.height;
  if (w <= 0 || h <= 0) return {SplatF(0.0f), SplatF(0.0f), SplatF(0.0f), SplatF(0.0f)};

  const VF x = u * static_cast<float>(w) - 0.5f;
  const VF y = v * static_cast<float>(h) - 0.5f;
  const VF xf = Floor(x);
  const VF yf = Floor(y);
  const VI x0 = TruncI(xf);
  const VI y0 = TruncI(yf);
  const VF fx = x - xf;
  const VF fy = y - yf;
  const VF gx = 1.0f - fx;
  const VF gy = 1.0f - fy;
  const VF w00 = gx * gy;
  const VF w10 = fx * gy;
  const VF w01 = gx * fy;
  const VF w11 = fx * fy;

  TapL t00, t10, t01, t11;
  std::int32_t hasX0[kLanes], hasX1[kLanes], hasY0[kLanes], hasY1[kLanes];
  const VI inside = (x0 >= 0) & (x0 < w - 1) & (y0 >= 0) & (y0 < h - 1);
  const std::uint32_t insideBits = MaskBits(inside);
  for (int i = 0; i < kLanes; ++i) {
    std::int32_t cx0 = x0[i], cx1 = x0[i] + 1, ry0 = y0[i], ry1 = y0[i] + 1;
    bool p00 = true, p10 = true, p01 = true, p11 = true;
    if (((insideBits >> i) & 1u) == 0) {
      const bool hx0 = sampling_detail::ResolveTap(x0[i], w, edgeMode, &cx0);
      const bool hx1 =
          sampling_detail::ResolveTap(static_cast<std::int64_t>(x0[i]) + 1, w, edgeMode, &cx1);
      const bool hy0 = sampling_detail::ResolveTap(y0[i], h, edgeMode, &ry0);
      const bool hy1 =
          sampling_detail::ResolveTap(static_cast<std::int64_t>(y0[i]) + 1, h, edgeMode, &ry1);
      p00 = hx0 && hy0;
      p10 = hx1 && hy0;
      p01 = hx0 && hy1;
      p11 = hx1 && hy1;
      hasX0[i] = hx0 ? -1 : 0;
      hasX1[i] = hx1 ? -1 : 0;
      hasY0[i] = hy0 ? -1 : 0;
      hasY1[i] = hy1 ? -1 : 0;
    } else {
      hasX0[i] = hasX1[i] = hasY0[i] = hasY1[i] = -1;
    }
    if (p00) ReadTap<Pixel>(t00, i, world, ry0, cx0); else ClearTap(t00, i);
    if (p10) ReadTap<Pixel>(t10, i, world, ry0, cx1); else ClearTap(t10, i);
    if (p01) ReadTap<Pixel>(t01, i, world, ry1, cx0); else ClearTap(t01, i);
    if (p11) ReadTap<Pixel>(t11, i, world, ry1, cx1); else ClearTap(t11, i);
  }

  auto blend = [&](const float* c00, const float* c10, const float* c01, const float* c11) {
    const VF s = (w00 * LoadF(c00) + w10 * LoadF(c10)) + (w01 * LoadF(c01) + w11 * LoadF(c11));
    return ScaleToUnitL<Pixel>(s);
  };
  PixelL out;
  out.r = blend(t00.r, t10.r, t01.r, t11.r);
  out.g = blend(t00.g, t10.g, t01.g, t11.g);
  out.b = blend(t00.b, t10.b, t01.b, t11.b);
  out.a = blend(t00.a, t10.a, t01.a, t11.a);
  if (insideBits == (1u << kLanes) - 1u) return out;

  const VI hx0 = LoadI(hasX0), hx1 = LoadI(hasX1), hy0 = LoadI(hasY0), hy1 = LoadI(hasY1);
  const VI all = hx0 & hx1 & hy0 & hy1;
  if (All(all)) return out;

  // Covered path (only Transparent gets here): the mean colour of the present
  // taps, with alpha scaled by the fraction of the footprint inside the world.
  VF q = SplatF(0.0f), sr = q, sg = q, sb = q, sa = q;
  auto add = [&](VI present, const TapL& t, VF weight) {
    q = Select(present, q + weight, q);
    sr = Select(present, sr + weight * LoadF(t.r), sr);
    sg = Select(present, sg + weight * LoadF(t.g), sg);
    sb = Select(present, sb + weight * LoadF(t.b), sb);
    sa = Select(present, sa + weight * LoadF(t.a), sa);
  };
  add(hx0 & hy0, t00, w00);
  add(hx1 & hy0, t10, w10);
  add(hx0 & hy1, t01, w01);
  add(hx1 & hy1, t11, w11);
  const VF k = Select(q > kOneMillionth, 1.0f / q, SplatF(0.0f));
  PixelL covered;
  covered.r = ScaleToUnitL<Pixel>(k * sr);
  covered.g = ScaleToUnitL<Pixel>(k * sg);
  covered.b = ScaleToUnitL<Pixel>(k * sb);
  covered.a = ScaleToUnitL<Pixel>(k * sa) * q;
  return {Select(all, out.r, covered.r), Select(all, out.g, covered.g),
          Select(all, out.b, covered.b), Select(all, out.a, covered.a)};
}
