// SampleBilinear over lanes: one body for every vector target (see
// numeric/lanes.inl). Tap positions and weights are lane arithmetic. Where
// every lane that holds a pixel has its whole 2x2 footprint inside the world,
// targets with gathers fetch the taps with them; otherwise the taps are read
// lane by lane, and taps outside the world are resolved by the scalar
// sampler's own tap mapping.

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
  QB_LANE_INLINE PixelL Channels() const;
};
static_assert(sizeof(Pixel8) == 4 && sizeof(Pixel16) == 8 && sizeof(PixelFloat) == 16);

// A tap's channels as floats, in stored units, from its words in every lane.
template <class Pixel>
QB_LANE_INLINE PixelL ChannelsOf(const VU* w) {
  if constexpr (sizeof(Pixel) == sizeof(Pixel8)) {
    return {ToF((VI)((w[0] >> 8) & 0xFFu)), ToF((VI)((w[0] >> 16) & 0xFFu)), ToF((VI)(w[0] >> 24)),
            ToF((VI)(w[0] & 0xFFu))};
  } else if constexpr (sizeof(Pixel) == sizeof(Pixel16)) {
    return {ToF((VI)(w[0] >> 16)), ToF((VI)(w[1] & 0xFFFFu)), ToF((VI)(w[1] >> 16)),
            ToF((VI)(w[0] & 0xFFFFu))};
  } else {
    return {(VF)w[1], (VF)w[2], (VF)w[3], (VF)w[0]};
  }
}

template <class Pixel>
QB_LANE_INLINE PixelL TapL<Pixel>::Channels() const {
  VU w[kWords];
  for (int k = 0; k < kWords; ++k) std::memcpy(&w[k], word[k], sizeof w[k]);
  return ChannelsOf<Pixel>(w);
}

// Whether every byte offset of a tap from the first pixel fits the gathers'
// signed 32-bit index (rows may run bottom-up: rowbytes may be negative). The
// world must also have a 2x2 footprint for any lane to be inside.
template <class Pixel>
inline bool GatherFits(const ImageView& world) {
  if (world.width < 2 || world.height < 2) return false;
  const std::int64_t rowSpan = world.rowbytes < 0 ? -std::int64_t{world.rowbytes} : world.rowbytes;
  const std::int64_t span =
      rowSpan * world.height + std::int64_t{world.width} * static_cast<std::int64_t>(sizeof(Pixel));
  return span <= std::int64_t{INT32_MAX};
}

#if QB_LANES >= 8
// The two 32-bit words at base + offset and base + offset + 4 in every lane in
// `mask` (0 in the others; `bits` are its lane bits): one 64-bit gather per
// half of the lanes, then the words parted. A pair of adjacent 8-bit taps, or
// half of a wider one.
struct WordPair {
  VU lo, hi;
};
QB_LANE_INLINE WordPair GatherPair(const std::byte* base, VI offset, std::uint32_t bits, VI mask) {
#if QB_LANES == 16
  (void)mask;
  // The halves by shuffles: the cast and extract intrinsics trip GCC 12's
  // uninitialised-value warning.
  using Half = std::int32_t __attribute__((vector_size(32)));
  const Half low = __builtin_shufflevector(offset, offset, 0, 1, 2, 3, 4, 5, 6, 7);
  const Half high = __builtin_shufflevector(offset, offset, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i first = _mm512_mask_i32gather_epi64(
      _mm512_setzero_si512(), static_cast<__mmask8>(bits), reinterpret_cast<__m256i>(low), base, 1);
  const __m512i second =
      _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), static_cast<__mmask8>(bits >> 8),
                                  reinterpret_cast<__m256i>(high), base, 1);
  const __m512i even = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i odd = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
  return {reinterpret_cast<VU>(_mm512_permutex2var_epi32(first, even, second)),
          reinterpret_cast<VU>(_mm512_permutex2var_epi32(first, odd, second))};
#else
  (void)bits;
  const __m256i index = reinterpret_cast<__m256i>(offset);
  const __m256i m = reinterpret_cast<__m256i>(mask);
  const auto* const qwords = reinterpret_cast<const long long*>(base);
  const __m256i first =
      _mm256_mask_i32gather_epi64(_mm256_setzero_si256(), qwords, _mm256_castsi256_si128(index),
                                  _mm256_cvtepi32_epi64(_mm256_castsi256_si128(m)), 1);
  const __m256i second = _mm256_mask_i32gather_epi64(
      _mm256_setzero_si256(), qwords, _mm256_extracti128_si256(index, 1),
      _mm256_cvtepi32_epi64(_mm256_extracti128_si256(m, 1)), 1);
  // Each gather's words to (lo x4, hi x4), then the lows and the highs joined.
  const __m256i part = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i a = _mm256_permutevar8x32_epi32(first, part);
  const __m256i b = _mm256_permutevar8x32_epi32(second, part);
  return {reinterpret_cast<VU>(_mm256_permute2x128_si256(a, b, 0x20)),
          reinterpret_cast<VU>(_mm256_permute2x128_si256(a, b, 0x31))};
#endif
}
#endif

// `active`: the lanes whose result is used; `gather`: GatherFits of the world.
template <class Pixel>
QB_LANE_INLINE PixelL SampleBilinearL(const ImageView& world, VF u, VF v, std::int32_t edgeMode,
                                      std::uint32_t active, bool gather) {
  const std::int32_t w = world.width;
  const std::int32_t h = world.height;
  if (w <= 0 || h <= 0) return {SplatF(0.0f), SplatF(0.0f), SplatF(0.0f), SplatF(0.0f)};

  const VF x = u * static_cast<float>(w) - 0.5f;
  const VF y = v * static_cast<float>(h) - 0.5f;
  const VF xf = Floor(x);
  const VF yf = Floor(y);
  const VI x0 = FloorI(x);
  const VI y0 = FloorI(y);
  const VF fx = x - xf;
  const VF fy = y - yf;
  const VF gx = 1.0f - fx;
  const VF gy = 1.0f - fy;
  const VF w00 = gx * gy;
  const VF w10 = fx * gy;
  const VF w01 = gx * fy;
  const VF w11 = fx * fy;

  const VI inside = (x0 >= 0) & (x0 < w - 1) & (y0 >= 0) & (y0 < h - 1);
  const std::uint32_t insideBits = MaskBits(inside);
  const std::ptrdiff_t rowbytes = world.rowbytes;
  auto blend = [&](VF p00, VF p10, VF p01, VF p11) {
    return ScaleToUnitL<Pixel>((w00 * p00 + w10 * p10) + (w01 * p01 + w11 * p11));
  };

#if QB_LANES >= 8
  if (gather && (active & ~insideBits) == 0) {
    // The offsets of inside lanes fit (GatherFits); those of other lanes
    // may wrap but are never used.
    constexpr int kWords = static_cast<int>(sizeof(Pixel) / 4);
    const VI offset = (VI)(MulLo((VU)y0, static_cast<std::uint32_t>(world.rowbytes)) +
                           MulLo((VU)x0, static_cast<std::uint32_t>(sizeof(Pixel))));
    const std::byte* const row0 = world.data;
    const std::byte* const row1 = world.data + rowbytes;
    VU w00w[kWords], w10w[kWords], w01w[kWords], w11w[kWords];
    if constexpr (kWords == 1) {
      const WordPair top = GatherPair(row0, offset, insideBits, inside);
      const WordPair bottom = GatherPair(row1, offset, insideBits, inside);
      w00w[0] = top.lo;
      w10w[0] = top.hi;
      w01w[0] = bottom.lo;
      w11w[0] = bottom.hi;
    } else {
      for (int k = 0; k < kWords; k += 2) {
        const WordPair p00 = GatherPair(row0 + 4 * k, offset, insideBits, inside);
        const WordPair p10 = GatherPair(row0 + sizeof(Pixel) + 4 * k, offset, insideBits, inside);
        const WordPair p01 = GatherPair(row1 + 4 * k, offset, insideBits, inside);
        const WordPair p11 = GatherPair(row1 + sizeof(Pixel) + 4 * k, offset, insideBits, inside);
        w00w[k] = p00.lo;
        w00w[k + 1] = p00.hi;
        w10w[k] = p10.lo;
        w10w[k + 1] = p10.hi;
        w01w[k] = p01.lo;
        w01w[k + 1] = p01.hi;
        w11w[k] = p11.lo;
        w11w[k + 1] = p11.hi;
      }
    }
    const PixelL c00 = ChannelsOf<Pixel>(w00w), c10 = ChannelsOf<Pixel>(w10w),
                 c01 = ChannelsOf<Pixel>(w01w), c11 = ChannelsOf<Pixel>(w11w);
    return {blend(c00.r, c10.r, c01.r, c11.r), blend(c00.g, c10.g, c01.g, c11.g),
            blend(c00.b, c10.b, c01.b, c11.b), blend(c00.a, c10.a, c01.a, c11.a)};
  }
#else
  (void)active;
  (void)gather;
#endif

  TapL<Pixel> t00, t10, t01, t11;
  std::int32_t hasX0[kLanes], hasX1[kLanes], hasY0[kLanes], hasY1[kLanes];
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
