// SampleBilinear over lanes: one body for every vector target (see
// numeric/lanes.inl). Tap positions and weights are lane arithmetic; the taps
// themselves are read lane by lane, and taps outside the world are resolved by
// the scalar sampler's own tap mapping.

struct PixelL {
  VF r, g, b, a;
};

template <class Pixel>
QB_LANE_INLINE VF ScaleToUnitL(VF stored) {
  if constexpr (DepthTraits<Pixel>::kScaled) {
    return stored * DepthTraits<Pixel>::kScale;
  } else {
    return stored;
  }
}

// One tap in every lane, as the stored pixel's 32-bit words (little-endian:
// the processors these targets run on).
template <class Pixel>
struct TapL {
  static constexpr int kWords = static_cast<int>(sizeof(Pixel) / 4);
  std::uint32_t word[kWords][kLanes];

  QB_LANE_INLINE void Read(int lane, const Pixel* p) {
    std::uint32_t w[kWords];
    std::memcpy(w, p, sizeof w);
    for (int k = 0; k < kWords; ++k) word[k][lane] = w[k];
  }
  QB_LANE_INLINE void Clear(int lane) {
    for (int k = 0; k < kWords; ++k) word[k][lane] = 0;
  }
  // The channels as floats, in stored units.
  QB_LANE_INLINE PixelL Channels() const {
    VU w0;
    std::memcpy(&w0, word[0], sizeof w0);
    if constexpr (sizeof(Pixel) == sizeof(Pixel8)) {
      return {ToF((VI)((w0 >> 8) & 0xFFu)), ToF((VI)((w0 >> 16) & 0xFFu)), ToF((VI)(w0 >> 24)),
              ToF((VI)(w0 & 0xFFu))};
    } else if constexpr (sizeof(Pixel) == sizeof(Pixel16)) {
      VU w1;
      std::memcpy(&w1, word[1], sizeof w1);
      return {ToF((VI)(w0 >> 16)), ToF((VI)(w1 & 0xFFFFu)), ToF((VI)(w1 >> 16)),
              ToF((VI)(w0 & 0xFFFFu))};
    } else {
      PixelL c;
      std::memcpy(&c.a, word[0], sizeof c.a);
      std::memcpy(&c.r, word[1], sizeof c.r);
      std::memcpy(&c.g, word[2], sizeof c.g);
      std::memcpy(&c.b, word[3], sizeof c.b);
      return c;
    }
  }
};
static_assert(sizeof(Pixel8) == 4 && sizeof(Pixel16) == 8 && sizeof(PixelFloat) == 16);

template <class Pixel>
QB_LANE_INLINE PixelL SampleBilinearL(const ImageView& world, VF u, VF v, std::int32_t edgeMode) {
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

  TapL<Pixel> t00, t10, t01, t11;
  std::int32_t hasX0[kLanes], hasX1[kLanes], hasY0[kLanes], hasY1[kLanes];
  const VI inside = (x0 >= 0) & (x0 < w - 1) & (y0 >= 0) & (y0 < h - 1);
  const std::uint32_t insideBits = MaskBits(inside);
  const std::ptrdiff_t rowbytes = world.rowbytes;
  for (int i = 0; i < kLanes; ++i) {
    if (((insideBits >> i) & 1u) != 0) {
      const Pixel* p0 = RowPointer<Pixel>(world, y0[i]) + x0[i];
      const Pixel* p1 =
          reinterpret_cast<const Pixel*>(reinterpret_cast<const std::byte*>(p0) + rowbytes);
      t00.Read(i, p0);
      t10.Read(i, p0 + 1);
      t01.Read(i, p1);
      t11.Read(i, p1 + 1);
      hasX0[i] = hasX1[i] = hasY0[i] = hasY1[i] = -1;
      continue;
    }
    std::int32_t cx0 = 0, cx1 = 0, ry0 = 0, ry1 = 0;
    const bool hx0 = sampling_detail::ResolveTap(x0[i], w, edgeMode, &cx0);
    const bool hx1 =
        sampling_detail::ResolveTap(static_cast<std::int64_t>(x0[i]) + 1, w, edgeMode, &cx1);
    const bool hy0 = sampling_detail::ResolveTap(y0[i], h, edgeMode, &ry0);
    const bool hy1 =
        sampling_detail::ResolveTap(static_cast<std::int64_t>(y0[i]) + 1, h, edgeMode, &ry1);
    hasX0[i] = hx0 ? -1 : 0;
    hasX1[i] = hx1 ? -1 : 0;
    hasY0[i] = hy0 ? -1 : 0;
    hasY1[i] = hy1 ? -1 : 0;
    if (hx0 && hy0)
      t00.Read(i, RowPointer<Pixel>(world, ry0) + cx0);
    else
      t00.Clear(i);
    if (hx1 && hy0)
      t10.Read(i, RowPointer<Pixel>(world, ry0) + cx1);
    else
      t10.Clear(i);
    if (hx0 && hy1)
      t01.Read(i, RowPointer<Pixel>(world, ry1) + cx0);
    else
      t01.Clear(i);
    if (hx1 && hy1)
      t11.Read(i, RowPointer<Pixel>(world, ry1) + cx1);
    else
      t11.Clear(i);
  }

  const PixelL c00 = t00.Channels(), c10 = t10.Channels(), c01 = t01.Channels(),
               c11 = t11.Channels();
  auto blend = [&](VF p00, VF p10, VF p01, VF p11) {
    return ScaleToUnitL<Pixel>((w00 * p00 + w10 * p10) + (w01 * p01 + w11 * p11));
  };
  PixelL out;
  out.r = blend(c00.r, c10.r, c01.r, c11.r);
  out.g = blend(c00.g, c10.g, c01.g, c11.g);
  out.b = blend(c00.b, c10.b, c01.b, c11.b);
  out.a = blend(c00.a, c10.a, c01.a, c11.a);
  if (insideBits == (1u << kLanes) - 1u) return out;

  const VI hx0 = LoadI(hasX0), hx1 = LoadI(hasX1), hy0 = LoadI(hasY0), hy1 = LoadI(hasY1);
  const VI all = hx0 & hx1 & hy0 & hy1;
  if (All(all)) return out;

  // Covered path (only Transparent gets here): the mean colour of the present
  // taps, with alpha scaled by the fraction of the footprint inside the world.
  VF q = SplatF(0.0f), sr = q, sg = q, sb = q, sa = q;
  auto add = [&](VI present, const PixelL& t, VF weight) {
    q = Select(present, q + weight, q);
    sr = Select(present, sr + weight * t.r, sr);
    sg = Select(present, sg + weight * t.g, sg);
    sb = Select(present, sb + weight * t.b, sb);
    sa = Select(present, sa + weight * t.a, sa);
  };
  add(hx0 & hy0, c00, w00);
  add(hx1 & hy0, c10, w10);
  add(hx0 & hy1, c01, w01);
  add(hx1 & hy1, c11, w11);
  const VF k = Select(q > kOneMillionth, 1.0f / q, SplatF(0.0f));
  PixelL covered;
  covered.r = ScaleToUnitL<Pixel>(k * sr);
  covered.g = ScaleToUnitL<Pixel>(k * sg);
  covered.b = ScaleToUnitL<Pixel>(k * sb);
  covered.a = ScaleToUnitL<Pixel>(k * sa) * q;
  return {Select(all, out.r, covered.r), Select(all, out.g, covered.g),
          Select(all, out.b, covered.b), Select(all, out.a, covered.a)};
}
