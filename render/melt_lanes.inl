// The melt kernel over lanes, one pixel per lane: one body for every vector
// target (see numeric/lanes.inl). Its four stages mirror MeasureMask,
// PrepareMarch, MarchSample/MarchMove and MarchResolve in render/melt_kernel.h
// operation for operation, so that every lane gives the scalar kernel's bits.
//
// Pixels whose mask is below the threshold pass through in the mask stage,
// their bytes copied. The others wait in a small queue; each lane of the two
// march sets takes the next waiting pixel as soon as its own path ends, so
// lanes never idle while a chunk of rows still has pixels to march.

using namespace melt_detail;

struct MaskL {
  VF dx, dy, d, m;
};

// Powers of the frame's falloff exponent at S = +0 and S = 1, where most
// pixels sit; any other S goes through the lane power where the exponent
// suits it, and PowF lane by lane for the lanes it leaves.
struct MaskPowers {
  float atZero;
  float atOne;
  bool lanePower;
  // How far beyond the radius (in units of it) the roughened rim can reach:
  // where every lane's dn is at least 1 + rimReach, dr >= 1 whatever the rim
  // noise, so S = +0 and the noise need not be formed. NaN (no lane passes)
  // when no such bound holds for the frame.
  float rimReach;
};

// Every noise the rim uses is at least 0 (but for rounding far below 2^-16)
// and the fade g of its two time slices lies in [0, 2], so the blended
// sn = n0 (2 - g) + n1 g - 1 is at least -1 - 2^-16, and the rim moves dn by at
// most (1 + 2^-16) * flowStrength * kRoughness, plus rounding. The bound adds
// a sixteenth and 2^-10 for that; it holds only where the noise stays finite:
// finite strength and frequency, and octave frequencies that cannot overflow.
inline float RimReach(const RenderSettings& s, const MeltFrame& fr) {
  constexpr float kNever = std::numeric_limits<float>::quiet_NaN();
  if (!fr.roughen || !(fr.rimG >= 0.0f && fr.rimG <= 2.0f) || s.octaves > 60) return kNever;
  if (!(s.flowStrength <= 0x1p100f) ||
      !(fr.rimFrequency >= -0x1p60f && fr.rimFrequency <= 0x1p60f)) {
    return kNever;
  }
  return ((s.flowStrength * kRoughness) * 1.0625f) + 0x1p-10f;
}

// `valid`: the lanes that hold pixels of the row.
template <std::int32_t kType>
inline MaskL MeasureMaskL(VF u, VF v, const RenderSettings& s, const MeltFrame& fr,
                          const MaskPowers& pw, std::uint32_t valid) {
  MaskL r;
  r.dx = (u - s.centerX) * fr.W;
  r.dy = (v - s.centerY) * fr.H;
  const VF rx = (r.dx * fr.cosRotation) - (r.dy * fr.sinRotation);
  const VF ry = (r.dy * fr.cosRotation) + (r.dx * fr.sinRotation);
  const VF q = rx / fr.aspectFloor;
  r.d = Sqrt((ry * ry) + (q * q));
  const VF dn = r.d / fr.radiusFloor;

  VF dr = dn;
  if (fr.roughen && (MaskBits(dn >= 1.0f + pw.rimReach) & valid) == valid) {
    r.m = SplatF(pw.atZero);  // dr >= 1 in every lane: t and S are +0
    return r;
  }
  if (fr.roughen) {
    const VF X = u * fr.rimFrequency;
    const VF Y = v * fr.rimFrequency;
    const VF n0 = FlowNoiseL<kType>(X, Y, fr.rimZ0, s.octaves);
    const VF n1 = FlowNoiseL<kType>(X, Y, fr.rimZ0 + 1.0f, s.octaves);
    const VF sn = ((((n1 - n0) * fr.rimG) + n0) + n0) - 1.0f;
    dr = Max(((sn * s.flowStrength) * kRoughness) + dn, SplatF(0.0f));
  }

  const VF t = Max(Min(1.0f - dr, SplatF(1.0f)), SplatF(0.0f));
  const VF S = (3.0f - (t + t)) * (t * t);
  const VI atZero = (VI)S == 0;  // +0 only, by its bits
  const VI atOne = S == 1.0f;
  VF m = Select(atZero, SplatF(pw.atZero), SplatF(pw.atOne));
  std::uint32_t rest = ~MaskBits(atZero | atOne) & ((1u << kLanes) - 1u);
  if (rest != 0 && pw.lanePower) {
    VF p;
    const std::uint32_t settled = PowL(S, fr.exponent, &p);
    m = Select(atZero | atOne, m, p);
    rest &= ~settled;
  }
  while (rest != 0) {
    const int i = __builtin_ctz(rest);
    rest &= rest - 1u;
    m[i] = PowF(S[i], fr.exponent);
  }
  r.m = m;
  return r;
}

constexpr int kScatterCells = 2 * kScatterOctaves;

// Pixels waiting to march: their set-up, their own input value and where
// their result goes, one array per field so that a row's marching lanes are
// appended, and free march lanes filled, a whole vector at a time. A batch of
// mask lanes is measured only while fewer pixels wait than lanes are free, so
// at most kLanes more than the march sets' lanes wait.
// Sets of march lanes stepped in turn, so that one set's latencies hide
// behind the other's work (measured faster, or the same, on every target).
constexpr int kMarchSets = 2;

struct MarchQueue {
  static constexpr int kSize = (kMarchSets + 1) * kLanes;
  float x[kSize], y[kSize];
  float inR[kSize], inG[kSize], inB[kSize], inA[kSize];
  std::int32_t row[kSize], col[kSize], N[kSize];
  float A[kSize], L[kSize], E[kSize], windX[kSize], windY[kSize], K[kSize], pdx[kSize], pdy[kSize],
      J0[kSize], F[kSize], beta[kSize], mu[kSize];
  // Lattice cells of the two scatter noises (three octaves each) at the
  // pixel's own (8u, 8v): along the path only their time slice changes, so
  // each corner keeps the spread of its X and Y terms (see Spread).
  std::uint32_t s00[kScatterCells][kSize], s10[kScatterCells][kSize], s01[kScatterCells][kSize],
      s11[kScatterCells][kSize];
  float sSx[kScatterCells][kSize], sSy[kScatterCells][kSize];
  // The pixel's own terms of the two jitter hashes, the same at every step.
  std::uint32_t jx[kSize], jy[kSize];
  int count = 0;
};

// The march lanes: each lane's set-up and its path so far.
struct MarchLanes {
  VF inR, inG, inB, inA;
  VU jx, jy;
  VI row, col, N, k;
  VF A, L, E, windX, windY, K, pdx, pdy, J0, F, beta, mu;
  VF x, y, w, sumW, sumA, sumR, sumG, sumB;
  VU s00[kScatterCells], s10[kScatterCells], s01[kScatterCells], s11[kScatterCells];
  VF sSx[kScatterCells], sSy[kScatterCells];
  std::uint32_t active = 0;  // lanes holding a pixel
};

// f(lanes, words) for every field a waiting pixel carries into its lane (the
// scatter cells only where `scatter`).
template <class Lanes, class F>
QB_LANE_INLINE void QueueFields(Lanes& m, MarchQueue& q, bool scatter, F f) {
  f(m.x, q.x);
  f(m.y, q.y);
  f(m.inR, q.inR);
  f(m.inG, q.inG);
  f(m.inB, q.inB);
  f(m.inA, q.inA);
  f(m.row, q.row);
  f(m.col, q.col);
  f(m.N, q.N);
  f(m.A, q.A);
  f(m.L, q.L);
  f(m.E, q.E);
  f(m.windX, q.windX);
  f(m.windY, q.windY);
  f(m.K, q.K);
  f(m.pdx, q.pdx);
  f(m.pdy, q.pdy);
  f(m.J0, q.J0);
  f(m.F, q.F);
  f(m.beta, q.beta);
  f(m.mu, q.mu);
  if (scatter) {
    for (int c = 0; c < kScatterCells; ++c) {
      f(m.s00[c], q.s00[c]);
      f(m.s10[c], q.s10[c]);
      f(m.s01[c], q.s01[c]);
      f(m.s11[c], q.s11[c]);
      f(m.sSx[c], q.sSx[c]);
      f(m.sSy[c], q.sSy[c]);
    }
    f(m.jx, q.jx);
    f(m.jy, q.jy);
  }
}

// PrepareMarch for every lane; lanes whose bit is set in `marching` are
// appended to `q`.
inline void PrepareMarchL(VF u, VF v, const MaskL& mask, const RenderSettings& s,
                          const MeltFrame& fr, const PixelL& own, std::int32_t row,
                          std::int32_t col0, std::uint32_t marching, MarchQueue& q) {
  const VF A = mask.m * s.amount;
  VI N = TruncI(mask.m * static_cast<float>(s.maxSteps));
  N = Select(N > s.maxSteps, SplatI(s.maxSteps), N);
  N = Select(N < 1, SplatI(1), N);
  const VF L = A / (ToF(N) * fr.M);
  const VF E = Max(ToF(N - 1), SplatF(1.0f));
  const VF windX = L * (fr.cosWind * s.windStrength);
  const VF windY = L * (fr.sinWind * s.windStrength);
  const VF K = (L * s.scatter) * 8.0f;
  const VI far = mask.d > 0.5f;
  const VF gamma = 1.0f / (mask.d * fr.M);
  const VF pdx = Select(far, mask.dx * gamma, SplatF(0.0f));
  const VF pdy = Select(far, mask.dy * gamma, SplatF(0.0f));
  const VU h = Finalize(TermX(TruncI(u * kJitterU)) ^ TermY(TruncI(v * kJitterV)) ^
                        SplatU(LatticeTermT(fr.jitterSlice)));
  const VF J0 = ToF((VI)(h & 0xFFFFu)) * kJitterScale;
  const VF F = (A * (fr.lambda * s.referenceSize)) * (s.flowStrength * kFlowScale);
  const VF beta = K * (static_cast<float>(s.diffusion) * kDiffusionUnit);
  const VF mu = K * (static_cast<float>(s.diffusion) * kHalfRange);
  Cell cells[kScatterCells];
  VU jx{}, jy{};
  const bool scatter = (MaskBits(K > kScatterMin) & marching) != 0;
  if (scatter) {
    jx = TermY(TruncI(v * kJitterU)) ^ TermT(TruncI(u * kJitterFine));
    jy = TermX(TruncI(u * kJitterU)) ^ TermT(TruncI(v * kJitterFine));
    const VF su = u * kScatterFrequency;
    const VF sv = v * kScatterFrequency;
    const VF px[2] = {su, su + kOffsetX};
    const VF py[2] = {sv, sv + kOffsetY};
    for (int n = 0; n < 2; ++n) {
      float f = 1.0f;
      for (int o = 0; o < kScatterOctaves; ++o) {
        cells[n * kScatterOctaves + o] = CellAt(px[n] * f, py[n] * f);
        f = 2.0f * f;
      }
    }
  }
  MarchLanes p;
  p.x = u;
  p.y = v;
  p.inR = own.r;
  p.inG = own.g;
  p.inB = own.b;
  p.inA = own.a;
  p.row = SplatI(row);
  p.col = Iota() + col0;
  p.N = N;
  p.A = A;
  p.L = L;
  p.E = E;
  p.windX = windX;
  p.windY = windY;
  p.K = K;
  p.pdx = pdx;
  p.pdy = pdy;
  p.J0 = J0;
  p.F = F;
  p.beta = beta;
  p.mu = mu;
  if (scatter) {
    for (int c = 0; c < kScatterCells; ++c) {
      p.s00[c] = Spread(cells[c].tx0 ^ cells[c].ty0);
      p.s10[c] = Spread(cells[c].tx1 ^ cells[c].ty0);
      p.s01[c] = Spread(cells[c].tx0 ^ cells[c].ty1);
      p.s11[c] = Spread(cells[c].tx1 ^ cells[c].ty1);
      p.sSx[c] = cells[c].sx;
      p.sSy[c] = cells[c].sy;
    }
  }
  p.jx = jx;
  p.jy = jy;
  const int n = q.count;
#if QB_LANES == 16
  QueueFields(p, q, scatter, [&](auto& lanes, auto* a) { CompressStore(a + n, marching, lanes); });
#else
  // Without compressing stores, one pass over the lanes copies every field.
  int k = n;
  for (std::uint32_t b = marching; b != 0; b &= b - 1u, ++k) {
    const int i = __builtin_ctz(b);
    QueueFields(p, q, scatter, [&](auto& lanes, auto* a) { a[k] = lanes[i]; });
  }
#endif
  q.count = n + __builtin_popcount(marching);
}

// The last `n` waiting pixels into the lowest `n` free lanes.
inline void LoadLanes(MarchLanes& m, MarchQueue& q, int n) {
  std::uint32_t take = 0;
  for (std::uint32_t idle = ~m.active & ((1u << kLanes) - 1u); n > 0; --n, idle &= idle - 1u) {
    take |= idle & (0u - idle);
  }
  q.count -= __builtin_popcount(take);
  const int b = q.count;
#if QB_LANES == 16
  QueueFields(m, q, true, [&](auto& lanes, auto* a) { ExpandLoad(lanes, take, a + b); });
  const VI fresh = ((SplatI(static_cast<std::int32_t>(take)) >> Iota()) & 1) != 0;
  m.k = Select(fresh, SplatI(0), m.k);
  m.w = Select(fresh, SplatF(1.0f), m.w);
  m.sumW = Select(fresh, SplatF(0.0f), m.sumW);
  m.sumA = Select(fresh, SplatF(0.0f), m.sumA);
  m.sumR = Select(fresh, SplatF(0.0f), m.sumR);
  m.sumG = Select(fresh, SplatF(0.0f), m.sumG);
  m.sumB = Select(fresh, SplatF(0.0f), m.sumB);
#else
  int k = b;
  for (std::uint32_t t = take; t != 0; t &= t - 1u, ++k) {
    const int i = __builtin_ctz(t);
    QueueFields(m, q, true, [&](auto& lanes, auto* a) { lanes[i] = a[k]; });
    m.k[i] = 0;
    m.w[i] = 1.0f;
    m.sumW[i] = 0.0f;
    m.sumA[i] = 0.0f;
    m.sumR[i] = 0.0f;
    m.sumG[i] = 0.0f;
    m.sumB[i] = 0.0f;
  }
#endif
  m.active |= take;
}

// FractalValueNoise of three octaves at the pixel's own scatter position,
// from its stored cells: only the octaves' time slices are formed here.
QB_LANE_INLINE VF ScatterNoiseL(const MarchLanes& m, int noise, VF z) {
  const VF p = z * kSlicesPerUnit;
  VF out;
  OctaveMeanL<1>(
      kScatterOctaves,
      [&](std::int32_t o, float, VF* n) {
        const int c = noise * kScatterOctaves + o;
        const VU gk = Spread(OctaveTerm(p, o));
        const Corners k = {UnitSpread(m.s00[c] ^ gk), UnitSpread(m.s10[c] ^ gk),
                           UnitSpread(m.s01[c] ^ gk), UnitSpread(m.s11[c] ^ gk)};
        n[0] = Blend(k, m.sSx[c], m.sSy[c]);
      },
      &out);
  return out;
}

inline VF PinNaNL(VF x) {
  return Select(x != x, SplatF(std::bit_cast<float>(kMeltNaNBits)), x);
}

// MarchResolve for the lanes in `done`, stored to the output.
template <class Pixel>
inline void ResolveLanes(const MarchLanes& m, std::uint32_t done, const RenderSettings& s,
                         const MeltFrame& fr, const MutableImageView& output) {
  const VF omega = 1.0f / Max(m.sumW, SplatF(kTiny));
  const VF aBar = omega * m.sumA;
  VF rBar = omega * m.sumR;
  VF gBar = omega * m.sumG;
  VF bBar = omega * m.sumB;
  if (fr.unpremultiply) {
    const VI mix = aBar > kTiny;
    const float keep = 1.0f - s.unpremultiply;
    rBar = Select(mix, ((aBar * rBar) * s.unpremultiply) + (rBar * keep), rBar);
    gBar = Select(mix, ((aBar * gBar) * s.unpremultiply) + (gBar * keep), gBar);
    bBar = Select(mix, ((aBar * bBar) * s.unpremultiply) + (bBar * keep), bBar);
  }
  const float rest = 1.0f - s.mix;
  const VF r = PinNaNL((rBar * s.mix) + (m.inR * rest));
  const VF g = PinNaNL((gBar * s.mix) + (m.inG * rest));
  const VF b = PinNaNL((bBar * s.mix) + (m.inB * rest));
  const VF a = PinNaNL((aBar * s.mix) + (m.inA * rest));
  while (done != 0) {
    const int i = __builtin_ctz(done);
    done &= done - 1u;
    PixelF out;
    out.r = r[i];
    out.g = g[i];
    out.b = b[i];
    out.a = a[i];
    RowPointer<Pixel>(output, m.row[i])[m.col[i]] = FromPixelF<Pixel>(out);
  }
}

// One step of every lane: the sample at the current point, then, for lanes
// whose path goes on, the move to the next point. Lanes whose last sample
// this was are resolved and freed.
template <class Pixel, std::int32_t kType>
inline void StepLanes(MarchLanes& m, const RenderSettings& s, const MeltFrame& fr,
                      const FlowTimes& times, const ImageView& input, bool gather,
                      const MutableImageView& output) {
  PixelL p = SampleBilinearL<Pixel>(input, m.x, m.y, s.edgeMode, m.active, gather);
  m.sumW = m.sumW + m.w;
  m.sumA = m.sumA + (p.a * m.w);
  if (fr.unpremultiply) {
    const VI straight = p.a > kAlphaMin;
    const VF iota = 1.0f / p.a;
    p.r = Select(straight, p.r + (((iota * p.r) - p.r) * s.unpremultiply), p.r);
    p.g = Select(straight, p.g + (((iota * p.g) - p.g) * s.unpremultiply), p.g);
    p.b = Select(straight, p.b + (((iota * p.b) - p.b) * s.unpremultiply), p.b);
  }
  m.sumR = m.sumR + (p.r * m.w);
  m.sumG = m.sumG + (p.g * m.w);
  m.sumB = m.sumB + (p.b * m.w);

  const std::uint32_t done = MaskBits(m.k + 1 == m.N) & m.active;
  if (done != 0) {
    ResolveLanes<Pixel>(m, done, s, fr, output);
    m.active &= ~done;
    if (m.active == 0) return;
  }

  const VF kf = ToF(m.k);
  VF fx, fy;
  FlowVectorL<kType>(m.x, m.y, s, fr.drift, times, &fx, &fy);
  const VF fxr = fx * fr.rho;

  VF dirx = m.pdx, diry = m.pdy;
  if (!s.inward) {
    const VF ex = (m.x - s.centerX) * fr.W;
    const VF ey = (m.y - s.centerY) * fr.H;
    const VF len = Sqrt((ey * ey) + (ex * ex));
    const VI far = len > 0.5f;
    const VF gamma = 1.0f / (len * fr.M);
    dirx = Select(far, ex * gamma, SplatF(0.0f));
    diry = Select(far, ey * gamma, SplatF(0.0f));
  }

  VF y = m.y - ((((fy * m.F) + (diry * m.A)) * fr.sigma) * m.L);
  VF x = m.x - ((((fxr * m.F) + (dirx * m.A)) * fr.sigma) * m.L);
  y = y - m.windY;
  x = x - m.windX;

  const VI scatter = m.K > kScatterMin;
  if (Any(scatter)) {
    const VF tz = fr.scatterTz + (kf * kStepTz);
    const VF nx = ScatterNoiseL(m, 0, tz);
    const VF ny = ScatterNoiseL(m, 1, tz + kOffsetT);
    const VF hx = ToF((VI)(Finalize(TermX(TruncI((kf * kStepX) + m.J0)) ^ m.jx) & 0xFFFFu));
    const VF hy = ToF((VI)(Finalize(TermY(TruncI((kf * kStepY) + m.J0)) ^ m.jy) & 0xFFFFu));
    x = Select(scatter, ((hx * m.beta) - m.mu) + ((((nx + nx) - 1.0f) * m.K) + x), x);
    y = Select(scatter, ((hy * m.beta) - m.mu) + ((((ny + ny) - 1.0f) * m.K) + y), y);
  }
  m.x = x;
  m.y = y;
  // Without fade every weight is exactly 1 (kf / E is finite): no division.
  if (s.fade != 0.0f) m.w = 1.0f - ((kf / m.E) * s.fade);
  m.k = m.k + 1;
}

// Rows [row0, row1) of the frame.
template <class Pixel, std::int32_t kType>
void MeltRowsL(const ImageView& input, const MutableImageView& output, const RenderSettings& s,
               const MeltFrame& fr, std::int32_t row0, std::int32_t row1) {
  const std::int32_t width = output.width;
  const float rw = 1.0f / static_cast<float>(width);
  const float rh = 1.0f / static_cast<float>(output.height);
  // The flow's time terms, formed once for the chunk's every step.
  const FlowTimes times = FlowTimesAt(static_cast<float>(s.seed) * flow_detail::kSeedScale);
  const MaskPowers pw{PowF(0.0f, fr.exponent), PowF(1.0f, fr.exponent),
                      PowExponentSuitsLanes(fr.exponent), RimReach(s, fr)};
  const std::uint32_t allLanes = (1u << kLanes) - 1u;
  const bool gather = GatherFits<Pixel>(input);

  MarchLanes sets[kMarchSets]{};
  for (MarchLanes& m : sets) {
    // Idle lanes hold a harmless pixel so that they compute finite values.
    m.x = m.y = SplatF(0.5f);
    m.N = SplatI(1);
    m.E = SplatF(1.0f);
    m.w = SplatF(1.0f);
  }
  MarchQueue queue{};  // zeroed: lanes load the scatter words of pixels that have none

  std::int32_t row = row0;
  std::int32_t col = 0;
  for (;;) {
    // Measure masks until every free lane can be given a pixel.
    int freeLanes = 0;
    for (const MarchLanes& m : sets) freeLanes += kLanes - __builtin_popcount(m.active);
    while (queue.count < freeLanes && row < row1) {
      const float v = (static_cast<float>(row) + 0.5f) * rh;
      const VF u = (ToF(Iota() + col) + 0.5f) * rw;
      const bool rowInInput = row < input.height;
      const Pixel* in = rowInInput ? RowPointer<Pixel>(input, row) : nullptr;
      const std::int32_t inWidth = rowInInput ? input.width : 0;
      const int count = width - col < kLanes ? width - col : kLanes;
      const std::uint32_t valid = count == kLanes ? allLanes : (1u << count) - 1u;
      const MaskL mask = MeasureMaskL<kType>(u, SplatF(v), s, fr, pw, valid);
      const std::uint32_t marching = ~MaskBits(mask.m < kThreshold) & valid;
      std::uint32_t still = ~marching & valid;
      // A pixel that does not melt keeps its input's bytes (the round trip
      // through floats would store the same); beyond the input it is zero.
      Pixel* out = RowPointer<Pixel>(output, row);
      while (still != 0) {
        const int i = __builtin_ctz(still);
        still &= still - 1u;
        out[col + i] = col + i < inWidth ? KeepPixel<Pixel>(in[col + i]) : Pixel{};
      }
      if (marching != 0) {
        PixelL own;
        if (sizeof(Pixel) == sizeof(Pixel8) && count == kLanes && col + kLanes <= inWidth) {
          // A whole vector of 8-bit pixels: one load, then ToPixelF in lanes.
          VU w;
          std::memcpy(&w, in + col, sizeof w);
          const PixelL c = ChannelsOf<Pixel>(&w);
          own = {ScaleToUnitL<Pixel>(c.r), ScaleToUnitL<Pixel>(c.g), ScaleToUnitL<Pixel>(c.b),
                 ScaleToUnitL<Pixel>(c.a)};
        } else {
          for (int i = 0; i < kLanes; ++i) {
            const PixelF o =
                (i < count && col + i < inWidth) ? ToPixelF<Pixel>(in[col + i]) : PixelF{};
            own.r[i] = o.r;
            own.g[i] = o.g;
            own.b[i] = o.b;
            own.a[i] = o.a;
          }
        }
        PrepareMarchL(u, SplatF(v), mask, s, fr, own, row, col, marching, queue);
      }
      col += count;
      if (col >= width) {
        col = 0;
        ++row;
      }
    }
    bool any = false;
    for (MarchLanes& m : sets) {
      const int idle = kLanes - __builtin_popcount(m.active);
      if (queue.count > 0 && idle > 0) LoadLanes(m, queue, queue.count < idle ? queue.count : idle);
      any = any || m.active != 0;
    }
    if (!any) break;
    for (MarchLanes& m : sets) {
      if (m.active != 0) StepLanes<Pixel, kType>(m, s, fr, times, input, gather, output);
    }
  }
}

// Pixels of a frame whose amount or mix is too small pass through.
template <class Pixel>
void PassRowsL(const ImageView& input, const MutableImageView& output, std::int32_t row0,
               std::int32_t row1) {
  for (std::int32_t row = row0; row < row1; ++row) {
    const bool rowInInput = row < input.height;
    const Pixel* in = rowInInput ? RowPointer<Pixel>(input, row) : nullptr;
    const std::int32_t inWidth = rowInInput ? input.width : 0;
    Pixel* out = RowPointer<Pixel>(output, row);
    for (std::int32_t j = 0; j < output.width; ++j) {
      out[j] = j < inWidth ? KeepPixel<Pixel>(in[j]) : Pixel{};
    }
  }
}

template <class Pixel>
void MeltRowsLanes(const ImageView& input, const MutableImageView& output, const RenderSettings& s,
                   const MeltFrame& fr, std::int32_t row0, std::int32_t row1) {
  if (fr.passThrough) return PassRowsL<Pixel>(input, output, row0, row1);
  switch (s.noiseType) {
    case NoiseType::Simplex:
      return MeltRowsL<Pixel, NoiseType::Simplex>(input, output, s, fr, row0, row1);
    case NoiseType::Turbulent:
      return MeltRowsL<Pixel, NoiseType::Turbulent>(input, output, s, fr, row0, row1);
    case NoiseType::Cellular:
      return MeltRowsL<Pixel, NoiseType::Cellular>(input, output, s, fr, row0, row1);
    case NoiseType::Ridged:
      return MeltRowsL<Pixel, NoiseType::Ridged>(input, output, s, fr, row0, row1);
    default:
      return MeltRowsL<Pixel, NoiseType::Curl>(input, output, s, fr, row0, row1);
  }
}
