// Progress of a render on stderr. On a terminal: one bar, redrawn in place,
// with the frame count, the frame being rendered, the time spent and the time
// left. Otherwise (render-farm logs): one plain line per finished frame.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace qb::cli {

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
  void FrameWritten(std::int64_t frame, const std::string& path, double seconds);
  void FrameSkipped(std::int64_t frame, const std::string& path);

  // "0:01:05".
  static std::string FormatDuration(double seconds);

 private:
  using Clock = std::chrono::steady_clock;
  // Seconds still to go: the mean time of the frames rendered so far times
  // the frames not yet done, less what the current frame has had; negative
  // while there is nothing to go by.
  double SecondsLeft(Clock::time_point now) const;
  void DrawBar(Clock::time_point now);  // with mutex_ held
  void Tick();

  const std::size_t total_;
  const Style style_;
  std::FILE* const stream_;
  const Clock::time_point start_ = Clock::now();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::size_t done_ = 0;       // written or skipped
  std::size_t rendered_ = 0;   // written
  double render_seconds_ = 0;  // spent on the written ones
  bool busy_ = false;
  std::int64_t current_ = 0;
  Clock::time_point current_start_{};
  bool drawn_ = false;
  std::thread ticker_;
};

}  // namespace qb::cli
