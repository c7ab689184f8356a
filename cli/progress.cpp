#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace qb::cli {

Progress::Style Progress::StyleFor(std::FILE* stream, bool quiet) {
  if (quiet) return Style::kQuiet;
  return ::isatty(::fileno(stream)) != 0 ? Style::kBar : Style::kLines;
}

Progress::Progress(std::size_t total_frames, Style style, std::FILE* stream)
    : total_(total_frames), style_(style), stream_(stream) {
  // The bar shows the time spent on a long frame while it renders.
  if (style_ == Style::kBar) ticker_ = std::thread([this] { Tick(); });
}

Progress::~Progress() {
  if (ticker_.joinable()) {
    {
      // Tick holds the mutex from its check of stop_ until it waits, so setting the flag under it
      // means the wake-up cannot be missed.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    // After the join no other thread draws, so drawn_ is read below without the lock.
    ticker_.join();
  }
  if (drawn_) {
    std::fputc('\n', stream_);
    std::fflush(stream_);
  }
}

std::string Progress::FormatDuration(double seconds) {
  // Rounds to whole seconds and shows negatives as zero; hours are not wrapped, so 90000 gives
  // "25:00:00".
  const auto s = static_cast<long long>(std::max(0.0, std::round(seconds)));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  return buf;
}

void EtaEstimate::FirstBegan(double t) {
  if (began_) return;
  began_ = true;
  marks_.push_back(t);
}

void EtaEstimate::Written(double t) {
  if (!began_) {
    // Without a start there is no first interval: this write starts the count.
    FirstBegan(t);
    return;
  }
  marks_.push_back(t);
  // Nine marks bound eight intervals; the start mark is the first to go.
  if (marks_.size() > kWindow + 1) marks_.pop_front();
}

double EtaEstimate::SecondsLeft(double now, std::size_t left) const {
  if (marks_.size() < 2) return -1.0;
  // Marks 0, 10 and 20 give a pace of 10; with 3 frames left at time 24 the result is 30 - 4 = 26.
  // An overdue frame holds it at 0.
  const double pace = (marks_.back() - marks_.front()) / static_cast<double>(marks_.size() - 1);
  return std::max(pace * static_cast<double>(left) - (now - marks_.back()), 0.0);
}

double Progress::Since(Clock::time_point t) const {
  return std::chrono::duration<double>(t - start_).count();
}

double Progress::SecondsLeft(Clock::time_point now) const {
  return eta_.SecondsLeft(Since(now), total_ - done_);
}

void Progress::DrawBar(Clock::time_point now) {
  constexpr std::size_t kWidth = 28;
  // Multiplying first keeps the fraction: 5 of 10 frames fill 28 * 5 / 10 = 14 cells. An empty
  // render shows a full bar instead of dividing by zero.
  const std::size_t filled = total_ == 0 ? kWidth : kWidth * done_ / total_;
  const double left = SecondsLeft(now);
  std::string line = "\r[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
                     std::to_string(done_) + "/" + std::to_string(total_) + " frames";
  const std::string spent = FormatDuration(std::chrono::duration<double>(now - start_).count());
  if (done_ == total_ && !busy_) {
    line += ", done in " + spent;
  } else {
    if (busy_) line += ", rendering frame " + std::to_string(current_);
    line += ", " + spent + " spent";
    line += left < 0 ? std::string(", estimating") : ", " + FormatDuration(left) + " left";
  }
  line += "\x1b[K";  // clear what a longer previous line left behind
  std::fputs(line.c_str(), stream_);
  std::fflush(stream_);
  drawn_ = true;
}

void Progress::Tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    // Waiting releases the mutex, so frame events get through; an early wake merely redraws
    // sooner.
    wake_.wait_for(lock, std::chrono::milliseconds(500));
    if (!stop_ && busy_) DrawBar(Clock::now());
  }
}

void Progress::FrameStarted(std::int64_t frame) {
  if (style_ == Style::kQuiet) return;
  std::lock_guard<std::mutex> lock(mutex_);
  busy_ = true;
  current_ = frame;
  const auto now = Clock::now();
  eta_.FirstBegan(Since(now));
  if (style_ == Style::kBar) DrawBar(now);
}

void Progress::FrameWritten(std::int64_t frame, const std::string& path, double render_seconds,
                            double write_seconds) {
  if (style_ == Style::kQuiet) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The next frame may have begun rendering already.
  if (frame == current_) busy_ = false;
  ++done_;
  const auto now = Clock::now();
  eta_.Written(Since(now));
  if (style_ == Style::kBar) {
    DrawBar(now);
    return;
  }
  std::fprintf(stream_,
               "quenvale: frame %lld (%zu/%zu) written to %s: rendered in %.2f s, written in "
               "%.2f s, %s left\n",
               static_cast<long long>(frame), done_, total_, path.c_str(), render_seconds,
               write_seconds, FormatDuration(SecondsLeft(now)).c_str());
  std::fflush(stream_);
}

// Counts towards done_ but adds no mark to eta_, so a quick skip does not itself count as a frame
// in the pace.
void Progress::FrameSkipped(std::int64_t frame, const std::string& path) {
  if (style_ == Style::kQuiet) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Skipped frames pass while another may render.
  ++done_;
  if (style_ == Style::kBar) {
    DrawBar(Clock::now());
    return;
  }
  std::fprintf(stream_, "quenvale: frame %lld (%zu/%zu) skipped, %s exists\n",
               static_cast<long long>(frame), done_, total_, path.c_str());
  std::fflush(stream_);
}

}  // namespace qb::cli
