// Progress of a render on stderr. On a terminal: one bar, redrawn in place,
// with the frame count, the frame being rendered, the time spent and the time
// left. Otherwise (render-farm logs): one plain line per finished frame.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace qb::cli {

// The time a render has left, from the wall-clock pace at which frames are
// written. Reading, rendering and writing overlap, so a frame's own time
// (from its render to its write) overstates what it adds to the whole; the
// pace is taken over the latest frames, so a render that speeds up or slows
// down is followed. Times are seconds from any fixed origin.
class EtaEstimate {
 public:
  // The pace is taken over at most this many of the latest frames.
  static constexpr std::size_t kWindow = 8;

  // The first frame began at `t`; later calls are ignored.
  void FirstBegan(double t);
  // A frame was written at `t`.
  void Written(double t);
  // Seconds for `left` more frames at `now`: the pace times `left`, less
  // what has passed since the last frame was written; negative while no
  // frame is written.
  double SecondsLeft(double now, std::size_t left) const;

 private:
  // When the first frame began, then when each frame was written; only the
  // latest kWindow + 1 are kept.
  std::deque<double> marks_;
  bool began_ = false;
};

class Progress {
 public:
  enum class Style { kQuiet, kBar, kLines };

  // kBar when `stream` is a terminal, kLines otherwise; kQuiet when quiet.
  static Style StyleFor(std::FILE* stream, bool quiet);

  Progress(std::size_t total_frames, Style style, std::FILE* stream = stderr);
  // Ends the bar's line, so whatever is printed next starts on a new one.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void FrameStarted(std::int64_t frame);
  // A frame's own cost: its render, then its encoding and writing (the
  // frames overlap, so their sum is not the time it took through the
  // pipeline).
  void FrameWritten(std::int64_t frame, const std::string& path, double render_seconds,
                    double write_seconds);
  void FrameSkipped(std::int64_t frame, const std::string& path);

  // "0:01:05".
  static std::string FormatDuration(double seconds);

 private:
  using Clock = std::chrono::steady_clock;
  // Seconds still to go for the frames not yet done; negative while there is
  // nothing to go by.
  double SecondsLeft(Clock::time_point now) const;
  double Since(Clock::time_point t) const;
  void DrawBar(Clock::time_point now);  // with mutex_ held
  void Tick();

  const std::size_t total_;
  const Style style_;
  std::FILE* const stream_;
  const Clock::time_point start_ = Clock::now();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::size_t done_ = 0;  // written or skipped
  EtaEstimate eta_;
  bool busy_ = false;
  std::int64_t current_ = 0;
  bool drawn_ = false;
  std::thread ticker_;
};

}  // namespace qb::cli
