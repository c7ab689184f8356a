// The noise family over lanes: one body for every vector target (see
// numeric/lanes.inl for how a body is included). Each function gives in every
// lane the bits of its scalar namesake in noise/, which stays the reference.
// Time coordinates are lane values where they differ per lane (scatter) and
// plain floats where the whole frame shares them (flow field, rim).

constexpr std::uint32_t kLatticeX = 73856093u, kLatticeY = 19349663u;
QB_LANE_INLINE VU TermX(VI i) {
  return MulLo((VU)i + 500000u, kLatticeX);
}
QB_LANE_INLINE VU TermY(VI j) {
  return MulLo((VU)j + 500000u, kLatticeY);
}
QB_LANE_INLINE VU TermT(VI k) {
  return MulLo((VU)k + 500000u, 83492791u);
}
// The finalizer's first round, h ^ (h >> 16), is linear over XOR: the
// spread of a hash is the XOR of its terms' spreads, so a term shared by
// several hashes is spread once.
QB_LANE_INLINE VU Spread(VU h) {
  return h ^ (h >> 16);
}
constexpr std::uint32_t SpreadOf(std::uint32_t h) {
  return h ^ (h >> 16);
}
// Finalize from the spread of the hash: the two rounds after the first.
QB_LANE_INLINE VU FinalizeSpread(VU g) {
  const VU h = MulLo(g, 73244475u);
  return Spread(MulLo(Spread(h), 73244475u));
}
QB_LANE_INLINE VU Finalize(VU h) {
  return FinalizeSpread(Spread(h));
}
// LatticeUnit per lane, from the spread of the hash or from the hash.
QB_LANE_INLINE VF UnitSpread(VU g) {
  return ToF((VI)(FinalizeSpread(g) & 0xFFFFu)) * 0x1.0001p-16f;
}
QB_LANE_INLINE VF Unit(VU h) {
  return UnitSpread(Spread(h));
}
QB_LANE_INLINE VF Fade(VF t) {
  VF a = t * 6.0f;
  a = a - 15.0f;
  a = a * t;
  a = a + 10.0f;
  a = a * t;
  const VF b = t * t;
  return a * b;
}

// The lattice cell of a point: the X and Y terms of its corners and the fade
// weights. Floors are taken by the caller, so that points can first be
// compared by cell.
struct Cell {
  VU tx0, tx1, ty0, ty1;
  VF sx, sy;
};
QB_LANE_INLINE Cell CellOf(VF x, VF y, VF x0, VF y0) {
  Cell c;
  c.tx0 = TermX(TruncI(x0));
  c.tx1 = TermX(TruncI(x0 + 1.0f));
  c.ty0 = TermY(TruncI(y0));
  c.ty1 = TermY(TruncI(y0 + 1.0f));
  c.sx = Fade(x - x0);
  c.sy = Fade(y - y0);
  return c;
}
QB_LANE_INLINE Cell CellAt(VF x, VF y) {
  return CellOf(x, y, Floor(x), Floor(y));
}
struct Corners {
  VF c00, c10, c01, c11;
};
QB_LANE_INLINE Corners CornersOf(VU tx0, VU tx1, VU ty0, VU ty1, VU tk) {
  ty0 = ty0 ^ tk;
  ty1 = ty1 ^ tk;
  return {Unit(tx0 ^ ty0), Unit(tx1 ^ ty0), Unit(tx0 ^ ty1), Unit(tx1 ^ ty1)};
}
QB_LANE_INLINE Corners CornersOf(const Cell& c, VU tk) {
  return CornersOf(c.tx0, c.tx1, c.ty0, c.ty1, tk);
}
// The corners from the spreads of their X and Y (with time) terms.
QB_LANE_INLINE Corners SpreadCorners(VU gx0, VU gx1, VU gy0, VU gy1) {
  return {UnitSpread(gx0 ^ gy0), UnitSpread(gx1 ^ gy0), UnitSpread(gx0 ^ gy1),
          UnitSpread(gx1 ^ gy1)};
}
QB_LANE_INLINE VF Blend(const Corners& k, VF sx, VF sy) {
  const VF a = (k.c11 + ((k.c00 - k.c10) - k.c01)) * sx + (k.c01 - k.c00);
  const VF b = (k.c10 - k.c00) * sx + k.c00;
  return a * sy + b;
}

// ValueNoiseSlice per lane.
QB_LANE_INLINE VF SliceL(VF x, VF y, VU tk) {
  const Cell c = CellAt(x, y);
  return Blend(CornersOf(c, tk), c.sx, c.sy);
}

// Three points that usually share a lattice cell (the finite-difference taps
// of the flow field). The lattice terms and corner hashes are formed once when
// every lane of a tap lies in the first tap's cell; a tap with any lane
// elsewhere gets its own.
struct Tri {
  VF a, b, c;
};
QB_LANE_INLINE Tri Slice3L(const Tri& x, const Tri& y, VU tk) {
  const VF xa0 = Floor(x.a), ya0 = Floor(y.a);
  const VF xb0 = Floor(x.b), yb0 = Floor(y.b);
  const VF xc0 = Floor(x.c), yc0 = Floor(y.c);
  const Cell ca = CellOf(x.a, y.a, xa0, ya0);
  const Corners ka = CornersOf(ca, tk);
  Tri r;
  r.a = Blend(ka, ca.sx, ca.sy);
  if (All((xb0 == xa0) & (yb0 == ya0))) {
    r.b = Blend(ka, Fade(x.b - xb0), Fade(y.b - yb0));
  } else {
    const Cell cb = CellOf(x.b, y.b, xb0, yb0);
    r.b = Blend(CornersOf(cb, tk), cb.sx, cb.sy);
  }
  if (All((xc0 == xa0) & (yc0 == ya0))) {
    r.c = Blend(ka, Fade(x.c - xc0), Fade(y.c - yc0));
  } else {
    const Cell cc = CellOf(x.c, y.c, xc0, yc0);
    r.c = Blend(CornersOf(cc, tk), cc.sx, cc.sy);
  }
  return r;
}

// The flow field's three taps (x, y), (x, y + step), (x + step, y): they share
// coordinates, so the floors and fades of x, x + step, y and y + step are
// formed once, and the first two taps share the x half of the blend whenever
// they share a cell. A tap whose lanes are all in the first tap's cell or in
// the next one along its offset reuses the corners they share; only a tap with
// a lane further away forms a cell of its own.
//
// kNear: every lane's floors lie in [-2^23, 2^23), so the next cell's integer
// is exact and its lattice term follows from this cell's by one addition:
// TermX(i + 1) = TermX(i) + 73856093 (mod 2^32), and so for Y.
// `gk` is the spread of the time term.
template <bool kNear = false>
QB_LANE_INLINE Tri FlowSlice3L(VF x, VF xs, VF y, VF ys, VU gk) {
  const VF x0 = Floor(x), y0 = Floor(y);
  const VF xs0 = Floor(xs), ys0 = Floor(ys);
  const VF sx = Fade(x - x0), sy = Fade(y - y0);
  const VU tx0 = TermX(FloorI(x));
  const VU tx1 = kNear ? tx0 + kLatticeX : TermX(TruncI(x0 + 1.0f));
  const VU ty0 = TermY(FloorI(y));
  const VU ty1 = kNear ? ty0 + kLatticeY : TermY(TruncI(y0 + 1.0f));
  const VU gx0 = Spread(tx0), gx1 = Spread(tx1);
  const VU gy0 = Spread(ty0) ^ gk, gy1 = Spread(ty1) ^ gk;
  const Corners k = SpreadCorners(gx0, gx1, gy0, gy1);
  const VF ha = (k.c11 + ((k.c00 - k.c10) - k.c01)) * sx + (k.c01 - k.c00);
  const VF hb = (k.c10 - k.c00) * sx + k.c00;
  Tri r;
  r.a = ha * sy + hb;

  const VF sys = Fade(ys - ys0);
  const LaneMask sameY = Equal(ys0, y0);
  if (All(sameY)) {
    r.b = ha * sys + hb;
  } else {
    const LaneMask nextY = Equal(ys0, y0 + 1.0f);
    Corners kb;
    if (All(sameY | nextY)) {
      // A lane in the next row's cell: its lower corners are this cell's
      // upper ones, its upper row is new (the same row again where it stayed).
      const VU gyb1 =
          Spread(kNear ? Select(sameY, ty1, ty1 + kLatticeY) : TermY(TruncI(ys0 + 1.0f))) ^ gk;
      kb = {Select(sameY, k.c00, k.c01), Select(sameY, k.c10, k.c11), UnitSpread(gx0 ^ gyb1),
            UnitSpread(gx1 ^ gyb1)};
    } else {
      kb = SpreadCorners(gx0, gx1, Spread(TermY(FloorI(ys))) ^ gk,
                         Spread(TermY(TruncI(ys0 + 1.0f))) ^ gk);
    }
    r.b = Blend(kb, sx, sys);
  }

  const VF sxs = Fade(xs - xs0);
  const LaneMask sameX = Equal(xs0, x0);
  if (All(sameX)) {
    r.c = Blend(k, sxs, sy);
  } else {
    const LaneMask nextX = Equal(xs0, x0 + 1.0f);
    Corners kc;
    if (All(sameX | nextX)) {
      const VU gxc1 =
          Spread(kNear ? Select(sameX, tx1, tx1 + kLatticeX) : TermX(TruncI(xs0 + 1.0f)));
      kc = {Select(sameX, k.c00, k.c10), UnitSpread(gxc1 ^ gy0), Select(sameX, k.c01, k.c11),
            UnitSpread(gxc1 ^ gy1)};
    } else {
      kc = SpreadCorners(Spread(TermX(FloorI(xs))), Spread(TermX(TruncI(xs0 + 1.0f))), gy0, gy1);
    }
    r.c = Blend(kc, sxs, sy);
  }
  return r;
}

// OctaveSlice: int(p + float(o) * 2631.93), for a shared or a per-lane p.
QB_LANE_INLINE VU OctaveTerm(float p, std::int32_t o) {
  return SplatU(LatticeTermT(OctaveSlice(p, o)));
}
// The spread of the shared p's octave term (see Spread).
QB_LANE_INLINE VU OctaveSpread(float p, std::int32_t o) {
  return SplatU(SpreadOf(LatticeTermT(OctaveSlice(p, o))));
}
QB_LANE_INLINE VU OctaveTerm(VF p, std::int32_t o) {
  return TermT(TruncI(p + static_cast<float>(o) * kOctaveTimeStep));
}

QB_LANE_INLINE VF AbsL(VF v) {
  return Select(v < 0.0f, -v, v);
}

// The octave terms of the value-noise sums.
enum class Octave { Plain, Turbulent, Ridged };
template <Octave kTerm>
QB_LANE_INLINE VF OctaveValue(VF n) {
  if constexpr (kTerm == Octave::Plain) {
    return n;
  } else if constexpr (kTerm == Octave::Turbulent) {
    return AbsL(n * 2.0f - 1.0f);
  } else {
    const VF r = 1.0f - AbsL(n * 2.0f - 1.0f);
    return r * r;
  }
}

// OctaveMean over lanes, for any number of lane values carried together.
// `term(o, f, out)` adds nothing itself; it writes octave o's values (kCount)
// at frequency f. With kPairs, `pair(o, f, out)` writes those of octaves o and
// o + 1 (2 kCount) in one call, which can interleave the two octaves' work;
// the sums are formed in octave order either way.
template <int kCount, bool kPairs, typename Term, typename Pair>
QB_LANE_INLINE void OctavePairsMeanL(std::int32_t octaves, Term term, Pair pair, VF* out) {
  if (octaves < 1) {
    for (int i = 0; i < kCount; ++i) out[i] = SplatF(0.0f);
    return;
  }
  VF sum[kCount];
  for (int i = 0; i < kCount; ++i) sum[i] = SplatF(0.0f);
  float total = 0.0f;
  float f = 1.0f;
  float a = 0.5f;
  for (std::int32_t o = 0; o < octaves;) {
    VF n[2 * kCount];
    int count = 1;
    if (kPairs && o + 1 < octaves) {
      pair(o, f, n);
      count = 2;
    } else {
      term(o, f, n);
    }
    for (int h = 0; h < count; ++h, ++o) {
      for (int i = 0; i < kCount; ++i) sum[i] = sum[i] + n[h * kCount + i] * a;
      total = total + a;
      f = 2.0f * f;
      a = a * 0.5f;
    }
  }
  for (int i = 0; i < kCount; ++i) out[i] = sum[i] / total;
}
template <int kCount, typename Term>
QB_LANE_INLINE void OctaveMeanL(std::int32_t octaves, Term term, VF* out) {
  OctavePairsMeanL<kCount, false>(octaves, term, term, out);
}

// FractalValueNoise / TurbulentNoise / RidgedNoise per lane; Z is float or VF.
template <Octave kTerm, typename Z>
QB_LANE_INLINE VF OctaveSumL(VF x, VF y, Z z, std::int32_t octaves) {
  const Z p = z * kSlicesPerUnit;
  VF out;
  OctaveMeanL<1>(
      octaves,
      [&](std::int32_t o, float f, VF* n) {
        n[0] = OctaveValue<kTerm>(SliceL(x * f, y * f, OctaveTerm(p, o)));
      },
      &out);
  return out;
}

// The same sum at three points of one time.
template <Octave kTerm>
QB_LANE_INLINE Tri OctaveSum3L(const Tri& x, const Tri& y, float z, std::int32_t octaves) {
  const float p = kSlicesPerUnit * z;
  VF out[3];
  OctaveMeanL<3>(
      octaves,
      [&](std::int32_t o, float f, VF* n) {
        const Tri t =
            Slice3L({x.a * f, x.b * f, x.c * f}, {y.a * f, y.b * f, y.c * f}, OctaveTerm(p, o));
        n[0] = OctaveValue<kTerm>(t.a);
        n[1] = OctaveValue<kTerm>(t.b);
        n[2] = OctaveValue<kTerm>(t.c);
      },
      out);
  return {out[0], out[1], out[2]};
}

// The flow's time z and the spreads of its first octaves' time terms, the
// same at every step of a frame: formed once per chunk of rows, not per step.
struct FlowTimes {
  static constexpr std::int32_t kOctaves = 8;  // the octaves a frame has at most
  float z;
  std::uint32_t spread[kOctaves];
};
inline FlowTimes FlowTimesAt(float z) {
  FlowTimes t;
  t.z = z;
  const float p = kSlicesPerUnit * z;
  for (std::int32_t o = 0; o < FlowTimes::kOctaves; ++o) {
    t.spread[o] = SpreadOf(LatticeTermT(OctaveSlice(p, o)));
  }
  return t;
}

// The same sum at the flow field's three taps (see FlowSlice3L): x and x +
// step, y and y + step. Octaves are independent of each other but for their
// sums; where one call forms two, the compiler interleaves their work and
// each hides the other's latencies (the targets that gain take two).
constexpr bool kFlowOctavePairs = QB_FLOW_OCTAVE_PAIRS;
template <Octave kTerm>
QB_LANE_INLINE Tri FlowOctaveSum3L(VF x, VF xs, VF y, VF ys, const FlowTimes& times,
                                   std::int32_t octaves) {
  const float p = kSlicesPerUnit * times.z;
  VF out[3];
  auto sum = [&](auto near) {
    constexpr bool kNear = decltype(near)::value;
    auto spreadAt = [&](std::int32_t o) {
      return o < FlowTimes::kOctaves ? SplatU(times.spread[o]) : OctaveSpread(p, o);
    };
    auto values = [](const Tri& t, VF* n) {
      n[0] = OctaveValue<kTerm>(t.a);
      n[1] = OctaveValue<kTerm>(t.b);
      n[2] = OctaveValue<kTerm>(t.c);
    };
    // Out of line: inlined into the step, the octave loop keeps its sums and
    // much else on the stack (measured slower on every target).
    auto one = [&](std::int32_t o, float f, VF* n) __attribute__((noinline)) {
      values(FlowSlice3L<kNear>(x * f, xs * f, y * f, ys * f, spreadAt(o)), n);
    };
    // Both octaves' taps before either's values (measured faster).
    auto two = [&](std::int32_t o, float f, VF* n) __attribute__((noinline)) {
      const float g = 2.0f * f;
      const Tri t = FlowSlice3L<kNear>(x * f, xs * f, y * f, ys * f, spreadAt(o));
      const Tri u = FlowSlice3L<kNear>(x * g, xs * g, y * g, ys * g, spreadAt(o + 1));
      values(t, n);
      values(u, n + 3);
    };
    OctavePairsMeanL<3, kFlowOctavePairs>(octaves, one, two, out);
  };
  // The octaves scale the taps by 2^o exactly, so where every tap lies within
  // 2^(24 - octaves) of the origin (xs >= x and ys >= y, NaN fails), every
  // octave's floors lie in [-2^23, 2^23).
  const float bound =
      octaves >= 1 && octaves <= 24 ? std::bit_cast<float>((151u - octaves) << 23) : 0.0f;
  if (All(Less(SplatF(-bound), x) & Less(xs, SplatF(bound)) & Less(SplatF(-bound), y) &
          Less(ys, SplatF(bound)))) {
    sum(std::true_type{});
  } else {
    sum(std::false_type{});
  }
  return {out[0], out[1], out[2]};
}

// CellularNoise at three points of one time; the nine feature points of a
// cell are formed once when every lane of a tap shares the first tap's cell.
struct CellFeatures {
  VF px[9], py[9];
};
QB_LANE_INLINE CellFeatures FeaturesOf(VF x0, VF y0, std::uint32_t tkx, std::uint32_t tky) {
  CellFeatures fe;
  const VF cx[3] = {x0 - 1.0f, x0, x0 + 1.0f};
  const VU tx[3] = {TermX(TruncI(cx[0])), TermX(TruncI(cx[1])), TermX(TruncI(cx[2]))};
  for (int dy = -1; dy <= 1; ++dy) {
    const VF cy = static_cast<float>(dy) + y0;
    const VU ty = TermY(TruncI(cy));
    const VU rowX = ty ^ tkx;
    const VU rowY = ty ^ tky;
    for (int c = 0; c < 3; ++c) {
      fe.px[(dy + 1) * 3 + c] = Unit(tx[c] ^ rowX) + cx[c];
      fe.py[(dy + 1) * 3 + c] = Unit(tx[c] ^ rowY) + cy;
    }
  }
  return fe;
}
QB_LANE_INLINE VF NearestFeature(const CellFeatures& fe, VF x, VF y) {
  VF best = SplatF(99.0f);
  for (int i = 0; i < 9; ++i) {
    const VF ex = x - fe.px[i];
    const VF ey = y - fe.py[i];
    const VF d = ex * ex + ey * ey;
    best = Select(d < best, d, best);
  }
  return Sqrt(best);
}
QB_LANE_INLINE std::uint32_t CellularSliceX(float z) {
  return LatticeTermT(TruncToInt32(kSlicesPerUnit * z));
}
QB_LANE_INLINE std::uint32_t CellularSliceY(float z) {
  return LatticeTermT(TruncToInt32(kSlicesPerUnit * z + kCellularYSliceOffset));
}
QB_LANE_INLINE Tri Cellular3L(const Tri& x, const Tri& y, float z) {
  const std::uint32_t tkx = CellularSliceX(z);
  const std::uint32_t tky = CellularSliceY(z);
  const VF xa0 = Floor(x.a), ya0 = Floor(y.a);
  const VF xb0 = Floor(x.b), yb0 = Floor(y.b);
  const VF xc0 = Floor(x.c), yc0 = Floor(y.c);
  const CellFeatures fa = FeaturesOf(xa0, ya0, tkx, tky);
  Tri r;
  r.a = NearestFeature(fa, x.a, y.a);
  r.b = All((xb0 == xa0) & (yb0 == ya0)) ? NearestFeature(fa, x.b, y.b)
                                         : NearestFeature(FeaturesOf(xb0, yb0, tkx, tky), x.b, y.b);
  r.c = All((xc0 == xa0) & (yc0 == ya0)) ? NearestFeature(fa, x.c, y.c)
                                         : NearestFeature(FeaturesOf(xc0, yc0, tkx, tky), x.c, y.c);
  return r;
}
QB_LANE_INLINE VF CellularL(VF x, VF y, float z) {
  return NearestFeature(FeaturesOf(Floor(x), Floor(y), CellularSliceX(z), CellularSliceY(z)), x, y);
}

QB_LANE_INLINE Tri CellularOctaves3L(const Tri& x, const Tri& y, float z, std::int32_t octaves) {
  VF out[3];
  OctaveMeanL<3>(
      octaves,
      [&](std::int32_t o, float f, VF* n) {
        const Tri t = Cellular3L({x.a * f, x.b * f, x.c * f}, {y.a * f, y.b * f, y.c * f},
                                 static_cast<float>(o) * kCellularOctaveTimeStep + z);
        n[0] = t.a;
        n[1] = t.b;
        n[2] = t.c;
      },
      out);
  return {out[0], out[1], out[2]};
}
QB_LANE_INLINE VF CellularOctavesL(VF x, VF y, float z, std::int32_t octaves) {
  VF out;
  OctaveMeanL<1>(
      octaves,
      [&](std::int32_t o, float f, VF* n) {
        n[0] = CellularL(x * f, y * f, static_cast<float>(o) * kCellularOctaveTimeStep + z);
      },
      &out);
  return out;
}

// The spread of the warp's time term at time z.
QB_LANE_INLINE VU WarpSpread(float z) {
  return SplatU(SpreadOf(LatticeTermT(TruncToInt32(kSlicesPerUnit * z))));
}

// WarpedNoise at three points: ValueNoise(0.5x, 0.5y, z + 100 / z + 200) warps
// the position by twice its value before the fractal sum.
// The warp's half-frequency taps share coordinates as the flow's taps do.
QB_LANE_INLINE Tri Warped3L(VF x, VF xs, VF y, VF ys, float z, std::int32_t octaves) {
  const VF hx = x * 0.5f, hxs = xs * 0.5f;
  const VF hy = y * 0.5f, hys = ys * 0.5f;
  const Tri wx = FlowSlice3L(hx, hxs, hy, hys, WarpSpread(z + kWarpTimeX));
  const Tri wy = FlowSlice3L(hx, hxs, hy, hys, WarpSpread(z + kWarpTimeY));
  return OctaveSum3L<Octave::Plain>({x + wx.a * 2.0f, x + wx.b * 2.0f, xs + wx.c * 2.0f},
                                    {y + wy.a * 2.0f, ys + wy.b * 2.0f, y + wy.c * 2.0f}, z,
                                    octaves);
}
QB_LANE_INLINE VF WarpedL(VF x, VF y, float z, std::int32_t octaves) {
  const VF hx = x * 0.5f;
  const VF hy = y * 0.5f;
  const VF wx =
      SliceL(hx, hy, SplatU(LatticeTermT(TruncToInt32(kSlicesPerUnit * (z + kWarpTimeX)))));
  const VF wy =
      SliceL(hx, hy, SplatU(LatticeTermT(TruncToInt32(kSlicesPerUnit * (z + kWarpTimeY)))));
  return OctaveSumL<Octave::Plain>(x + wx * 2.0f, y + wy * 2.0f, z, octaves);
}

// FlowNoise for a noise type fixed per frame (any value outside 1..5 is Curl).
template <std::int32_t kType>
QB_LANE_INLINE VF FlowNoiseL(VF x, VF y, float z, std::int32_t octaves) {
  if constexpr (kType == NoiseType::Simplex) {
    return WarpedL(x, y, z, octaves);
  } else if constexpr (kType == NoiseType::Turbulent) {
    return OctaveSumL<Octave::Turbulent>(x, y, z, octaves);
  } else if constexpr (kType == NoiseType::Cellular) {
    return CellularOctavesL(x, y, z, octaves);
  } else if constexpr (kType == NoiseType::Ridged) {
    return OctaveSumL<Octave::Ridged>(x, y, z, octaves);
  } else {
    return OctaveSumL<Octave::Plain>(x, y, z, octaves);
  }
}
// At the flow field's taps (x, y), (x, y + step), (x + step, y).
template <std::int32_t kType>
QB_LANE_INLINE Tri FlowNoise3L(VF x, VF xs, VF y, VF ys, const FlowTimes& times,
                               std::int32_t octaves) {
  if constexpr (kType == NoiseType::Simplex) {
    return Warped3L(x, xs, y, ys, times.z, octaves);
  } else if constexpr (kType == NoiseType::Turbulent) {
    return FlowOctaveSum3L<Octave::Turbulent>(x, xs, y, ys, times, octaves);
  } else if constexpr (kType == NoiseType::Cellular) {
    return CellularOctaves3L({x, x, xs}, {y, ys, y}, times.z, octaves);
  } else if constexpr (kType == NoiseType::Ridged) {
    return FlowOctaveSum3L<Octave::Ridged>(x, xs, y, ys, times, octaves);
  } else {
    return FlowOctaveSum3L<Octave::Plain>(x, xs, y, ys, times, octaves);
  }
}

// FlowVector per lane, its three taps evaluated together. `times` are those
// of the frame's flow time slice, seed * 0.1.
template <std::int32_t kType>
QB_LANE_INLINE void FlowVectorL(VF x, VF y, const RenderSettings& s, const FlowDrift& drift,
                                const FlowTimes& times, VF* vx, VF* vy) {
  using namespace flow_detail;
  const VF px = drift.x + x * s.flowScale;
  const VF py = drift.y + y * s.flowScale;
  const Tri n = FlowNoise3L<kType>(px, px + kStep, py, py + kStep, times, s.octaves);
  const VF dy = n.b - n.a;
  const VF dx = n.c - n.a;
  VF rx = dy * kSlopeScale;
  VF ry = dx * -kSlopeScale;
  const VF length = Sqrt((dx * dx + dy * dy) * kSlopeScaleSquared);
  const VI steep = length > kMinLength;
  const VF r = 1.0f / length;
  rx = Select(steep, r * rx, rx);
  ry = Select(steep, r * ry, ry);
  *vx = rx;
  *vy = ry;
}
