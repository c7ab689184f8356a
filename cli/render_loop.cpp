// The render loop: three stages a frame apart, reading and writing on threads
// of their own and rendering on the caller's, a queue of one frame between.
//   read    the source's frame into a world taken from the pool (a still is
//           read once, before the loop, and its layer serves every frame);
//   render  the effect from that world into an output world from the pool,
//           on the effect's threads, two frames at a time when a frame's rows
//           are too few to keep those threads busy;
//   write   the output world to the sink, in frame order.
// Buffers: the pool owns every world and lends it to one stage at a time; a
// frame's input goes back once it is rendered, its output once it is
// written. The still's layer belongs to the caller; a movie that decodes
// 8-bit frames straight into a world fills the one the reader lends it.
// Sound: the audio packets a movie source read with a frame travel with that
// frame and reach the sink just before it, so they stay in file order
// whichever render thread finishes first; those of a frame that could not be
// read stay with the source, and the rest after the last frame is read from
// it as the sink finishes.
// Failures: a stage that throws stops the others; the loop rethrows the one
// at the earliest frame (the writer's, else a renderer's, else the reader's,
// as the writer is never ahead of the render nor the render of the reader)
// and names that frame. A frame the source cannot decode is no failure: it
// ends the frames, those before it are written and the sink is finished.
#include "cli/render_loop.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/frame_pool.h"
#include "cli/progress.h"
#include "media/errors.h"
#include "media/pixel_bridge.h"

namespace qb::cli {

namespace {

using standin::Depth;
using standin::World;

// A queue of at most `capacity` items between two threads. Close() ends it:
// Push then fails and Pop returns nothing once the items left are taken (or
// at once, when they are dropped).
template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}
  bool Push(T item) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }
  std::optional<T> Pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return item;
  }
  void Close(bool drain = false) {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    if (!drain) items_.clear();
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  const std::size_t capacity_;
  bool closed_ = false;
};

// Fails the render when the effect wrote outside its output or into its input,
// or left output pixels unwritten (told by the marker, which 16-bit and float
// worlds hold as values no correct store produces).
void CheckBuffers(const World& input, std::uint64_t input_digest, const World& output,
                  std::int64_t frame) {
  const std::string where = "frame " + std::to_string(frame) + ": the effect ";
  if (const auto g = output.CheckGuards(); !g.ok()) {
    throw media::RenderError(where + "wrote outside its output buffer (" +
                             std::to_string(g.changed) + " guard bytes changed)");
  }
  if (!input.CheckGuards().ok() || input.PixelDigest() != input_digest) {
    throw media::RenderError(where + "wrote into its input layer");
  }
  if (output.depth() != Depth::k8) {
    if (const std::size_t n = output.CountMarker(0); n > 0) {
      throw media::RenderError(where + "left " + std::to_string(n) + " output pixels unwritten");
    }
  }
}

// A movie frame's presentation time as the host carries it, in lowest terms.
media::HostTime TimeOfPts(std::int64_t pts, std::int32_t tb_num, std::int32_t tb_den,
                          std::int64_t frame) {
  std::int64_t num = pts * tb_num, den = tb_den;
  const std::int64_t g = std::gcd(num < 0 ? -num : num, den);
  if (g > 1) num /= g, den /= g;
  if (num > INT32_MAX || num < INT32_MIN || den > UINT32_MAX || den <= 0) {
    throw media::UsageError("frame " + std::to_string(frame) + " lies beyond the host's clock");
  }
  return {static_cast<std::int32_t>(num), static_cast<std::uint32_t>(den)};
}

// What MakeLayer keeps of `full`, made the proxy when downsampling; its
// pixels are still to be stored at `bits`.
LayerInfo PrepareLayer(media::Image& full, int depth, int downsample) {
  const int bits = depth != 0 ? depth : full.depth;
  const std::int32_t full_width = full.width, full_height = full.height;
  if (downsample > 1) {
    full = Downsample(full, downsample);
  }
  return {media::GeometryOf(full), full_width, full_height, bits};
}

// A frame on its way from the reader to the render.
struct ReadFrame {
  std::size_t i = 0;
  bool skipped = false;
  PooledWorld pixels;  // the layer's pixels; none: the still
  LayerInfo layer;
  std::int64_t pts = 0;
  std::string unread;
  media::AudioPackets audio;  // a movie's sound read with the frame, for the sink
};

// A frame on its way from the render to the writer.
struct DoneFrame {
  std::size_t i = 0;
  bool skipped = false;
  PooledWorld output;
  media::Image geometry;
  int bits = 8;
  media::HostTime t;
  std::int64_t pts = 0;
  std::vector<std::string> anomalies;
  media::AudioPackets audio;
  std::chrono::steady_clock::time_point start;
  double render_seconds = 0.0;  // the effect's render of this frame
};

// The three stages and what they share. Each stage notes the frame it is at,
// read after the joins: a failed run names the first failure's frame.
class Pipeline {
 public:
  Pipeline(const RenderLoop& loop, RenderLoopResult& result, Progress& progress)
      : loop_(loop), plan_(loop.plan), result_(result), progress_(progress) {}

  void Run() {
    std::thread reader, writer;
    try {
      reader = std::thread([this] { Read(); });
      writer = std::thread([this] { Write(); });
    } catch (const std::system_error& e) {
      // A process limit (ulimit -u) may leave no thread to start.
      to_render_.Close();
      to_write_.Close(/*drain=*/false);
      if (reader.joinable()) reader.join();
      throw media::RenderError(std::string("cannot start the reading and writing threads (") +
                               e.what() + "): the process limit (ulimit -u) leaves too few");
    }
    RenderAll(first_);
    if (second_started_) second_.join();
    const bool render_failed = first_.error || second_render_.error;
    to_render_.Close();
    to_write_.Close(/*drain=*/!render_failed);
    reader.join();
    writer.join();
    // The first failure in frame order: reading comes before rendering, and
    // rendering before writing, of the same frame or an earlier one.
    if (write_error_) {
      result_.failed_at = write_at_;
      std::rethrow_exception(write_error_);
    }
    if (render_failed) {
      const Renderer& r = !second_render_.error            ? first_
                          : !first_.error                  ? second_render_
                          : first_.at <= second_render_.at ? first_
                                                           : second_render_;
      result_.failed_at = r.at;
      std::rethrow_exception(r.error);
    }
    if (read_error_) {
      result_.failed_at = read_at_;
      std::rethrow_exception(read_error_);
    }
  }

 private:
  void Read() {
    try {
      for (std::size_t i = 0; i < plan_.frames.size(); ++i) {
        ReadFrame r;
        r.i = i;
        const std::int64_t f = plan_.frames[i];
        read_at_ = f;
        if (loop_.current[i]) {
          r.skipped = true;
        } else if (!loop_.source.Still()) {
          ReadLayer(r);
        }
        const bool last = !r.unread.empty();
        if (!to_render_.Push(std::move(r)) || last) break;
      }
    } catch (...) {
      read_error_ = std::current_exception();
    }
    to_render_.Close(/*drain=*/true);
  }

  // Frame r.i of a source read anew every frame: its layer at the render's
  // depth, its pixels in a world from the pool. A source whose frames come as
  // worlds (a movie's 8-bit frames) is handed the one kept last to fill again.
  void ReadLayer(ReadFrame& r) {
    const std::int64_t f = plan_.frames[r.i];
    media::SourceFrame got;
    const bool lent = worlds_come_in_;
    if (lent) {
      r.pixels = pool_.TakeAny();
      got.world.swap(r.pixels.world());
    }
    std::string why;
    if (!loop_.source.Read(f, plan_.InputOf(r.i), plan_.parts[r.i], got, why)) {
      r.unread =
          "frame " + std::to_string(f) + " of \"" + loop_.input + "\" could not be read: " + why;
      return;
    }
    r.pts = got.pts;
    // The sound read so far goes with the frame; what an unread frame's read
    // met stays with the source, for the rest after the last frame.
    loop_.source.TakeAudio(r.audio);
    worlds_come_in_ = got.world.has_value();
    if (got.world) {
      // An 8-bit frame decoded straight into the host's world is taken as it is.
      if (!lent) r.pixels = pool_.TakeAny();
      r.pixels.world().swap(got.world);
      r.layer = {media::GeometryOf(got.image), r.pixels.world()->width(),
                 r.pixels.world()->height(), 8};
      return;
    }
    r.pixels = {};  // a lent world the frame did not fill goes back first
    r.layer = PrepareLayer(got.image, loop_.depth, loop_.downsample);
    r.pixels = pool_.Take(got.image.width, got.image.height, media::DepthFromBits(r.layer.bits));
    media::ToWorld(got.image, *r.pixels.world());
  }

  // One render thread's frames; on a failure the others stop too.
  struct Renderer {
    std::int64_t at = 0;  // the frame being rendered
    std::exception_ptr error;
  };

  void RenderAll(Renderer& self) {
    try {
      while (std::optional<ReadFrame> r = to_render_.Pop()) {
        if (!r->unread.empty()) {
          result_.unread = r->unread;  // the reader's last frame: no other follows
          break;
        }
        DoneFrame d;
        d.i = r->i;
        d.skipped = r->skipped;
        d.audio = std::move(r->audio);
        if (!d.skipped) {
          // A still's buffer serves every frame: the effect only reads it.
          const auto& pixels = r->pixels.world();
          const World& input = pixels ? *pixels : loop_.still->world;
          if (&self == &first_) MaybeStartSecond(input.height());
          const LayerInfo& layer = pixels ? r->layer : static_cast<const LayerInfo&>(*loop_.still);
          Render(input, layer, r->pts, d, self.at);
        }
        r.reset();  // the input goes back before the output is queued
        if (!Deliver(std::move(d))) break;
      }
    } catch (...) {
      self.error = std::current_exception();
      Stop();
    }
  }

  // A frame whose rows are too few for the effect's threads leaves them idle
  // at its start and tail: a second render thread then fills them with the
  // next frame. Decided once, at the first frame rendered.
  void MaybeStartSecond(A_long height) {
    if (decided_) return;
    decided_ = true;
    if (loop_.frame_threads < 2 || plan_.frames.size() < 2 ||
        height >= kRowsToFillAThread * loop_.frame_threads) {
      return;
    }
    try {
      second_ = std::thread([this] { RenderAll(second_render_); });
      second_started_ = true;
    } catch (const std::system_error&) {
      // No thread to be had: this one renders every frame, as it would anyway.
    }
  }

  // Queues frame d for the writer once every earlier frame is queued, so
  // frames are written in order whichever render thread finishes first.
  bool Deliver(DoneFrame d) {
    std::unique_lock lock(turn_mutex_);
    turn_changed_.wait(lock, [&] { return stopped_ || turn_ == d.i; });
    if (stopped_) return false;
    lock.unlock();
    const bool queued = to_write_.Push(std::move(d));
    lock.lock();
    ++turn_;
    stopped_ = stopped_ || !queued;
    turn_changed_.notify_all();
    return queued;
  }

  void Stop() {
    {
      const std::lock_guard lock(turn_mutex_);
      stopped_ = true;
      turn_changed_.notify_all();
    }
    to_render_.Close();
  }

  void Render(const World& input, const LayerInfo& layer, std::int64_t pts, DoneFrame& d,
              std::int64_t& at) {
    const std::int64_t f = plan_.frames[d.i];
    at = f;
    progress_.FrameStarted(f);
    d.start = std::chrono::steady_clock::now();
    const std::uint64_t input_digest = input.PixelDigest();
    d.output = pool_.Take(input.width(), input.height(), input.depth());
    World& output = *d.output.world();
    output.FillMarker(0);
    d.t = plan_.fixed_time ? *plan_.fixed_time
          : loop_.own_times
              ? TimeOfPts(pts, loop_.movie->time_base_num, loop_.movie->time_base_den, f)
              : media::TimeOfFrame(f, plan_.rate);
    d.pts = pts;
    const auto params = loop_.settings.Apply(layer.full_width, layer.full_height);
    standin::RenderRequest request;
    request.input = &input;
    request.output = &output;
    request.params = &params;
    request.current_time = d.t.current_time;
    request.time_scale = d.t.time_scale;
    request.downsample_x = {1, static_cast<A_u_long>(loop_.downsample)};
    request.downsample_y = {1, static_cast<A_u_long>(loop_.downsample)};
    request.layer_width = layer.full_width;
    request.layer_height = layer.full_height;
    const standin::CommandResult render_result = loop_.host.Render(request);
    if (render_result.err != PF_Err_NONE) {
      throw media::RenderError("frame " + std::to_string(f) + ": the effect failed with error " +
                               std::to_string(render_result.err));
    }
    CheckBuffers(input, input_digest, output, f);
    d.geometry = layer.geometry;
    d.bits = layer.bits;
    d.anomalies = render_result.report.anomalies;
    d.render_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - d.start).count();
  }

  void Write() {
    try {
      while (std::optional<DoneFrame> d = to_write_.Pop()) WriteOne(*d);
    } catch (...) {
      write_error_ = std::current_exception();
      to_write_.Close();
      Stop();
    }
  }

  void WriteOne(DoneFrame& d) {
    const std::size_t i = d.i;
    const std::int64_t f = plan_.frames[i];
    const std::string& out_path = plan_.outputs[i];
    nlohmann::json entry{{"frame", f}, {"output", out_path}};
    write_at_ = f;
    if (d.skipped) {
      entry["skipped"] = true;
      result_.frames.push_back(entry);
      progress_.FrameSkipped(f, out_path);
      return;
    }
    for (const auto& line : d.anomalies) {
      loop_.say("warning: frame " + std::to_string(f) + ": " + line);
    }
    const World& output = *d.output.world();
    media::RenderedFrame frame;
    frame.frame = f;
    frame.time = loop_.own_times ? d.pts : f;
    frame.output = &out_path;
    frame.input = &plan_.InputOf(i);
    frame.pixels = &output;
    frame.geometry = &d.geometry;
    frame.bits = d.bits;
    frame.audio = &d.audio;
    const auto write_start = std::chrono::steady_clock::now();
    const std::string stored = loop_.sink.Write(frame);
    if (loop_.committed) loop_.committed(frame);
    const auto written = std::chrono::steady_clock::now();
    const double write_seconds = std::chrono::duration<double>(written - write_start).count();
    // From the render's start to the write's end, waits in the pipeline
    // included; the frame's own cost is the two parts.
    entry["seconds"] = std::chrono::duration<double>(written - d.start).count();
    entry["render_seconds"] = d.render_seconds;
    entry["write_seconds"] = write_seconds;
    entry["width"] = output.width();
    entry["height"] = output.height();
    entry["depth"] = d.bits;
    entry["stored"] = stored;
    if (!plan_.inputs.empty()) {
      entry["input"] = plan_.InputOf(i);
      entry["subimage"] = plan_.movie ? static_cast<int>(plan_.frames[i]) : plan_.parts[i];
    }
    entry["current_time"] = d.t.current_time;
    entry["time_scale"] = d.t.time_scale;
    entry["time"] = static_cast<double>(d.t.current_time) / d.t.time_scale;
    result_.frames.push_back(entry);
    progress_.FrameWritten(f, out_path, d.render_seconds, write_seconds);
  }

  const RenderLoop& loop_;
  const RenderPlan& plan_;
  RenderLoopResult& result_;
  Progress& progress_;
  // Reading, rendering and writing run beside each other, a frame apart: at
  // most one frame waits on each side of the render, so four are in flight
  // at most, five with a second render thread. Their worlds: one being read,
  // one queued, the input and output of each frame being rendered, one queued
  // and one being written. A render thread holding the oldest frame always
  // finds a place for its output: the others hold at most seven. The pool
  // comes before the queues, which hold its worlds, so that it outlives them.
  static constexpr std::size_t kQueued = 1;
  static constexpr std::size_t kRenders = 2;
  static constexpr std::size_t kWorldsInFlight = 1 + kQueued + 2 * kRenders + kQueued + 1;
  // Rows a frame has for each of the effect's threads below which its start
  // and tail leave them idle long enough for a second frame to fill.
  static constexpr A_long kRowsToFillAThread = 128;
  FramePool pool_{kWorldsInFlight};
  BoundedQueue<ReadFrame> to_render_{kQueued};
  BoundedQueue<DoneFrame> to_write_{kQueued};
  Renderer first_, second_render_;
  std::thread second_;
  bool decided_ = false, second_started_ = false;  // the first render thread's
  std::mutex turn_mutex_;
  std::condition_variable turn_changed_;
  std::size_t turn_ = 0;  // the next frame to queue for the writer
  bool stopped_ = false;
  bool worlds_come_in_ = false;  // the reader's last frame came as a world
  std::exception_ptr read_error_, write_error_;
  std::int64_t read_at_ = 0, write_at_ = 0;
};

}  // namespace

LayerInput MakeLayer(media::Image full, int depth, int downsample) {
  LayerInfo info = PrepareLayer(full, depth, downsample);
  World world = media::ToWorld(full, media::DepthFromBits(info.bits));
  return {std::move(info), std::move(world)};
}

void RunRenderLoop(const RenderLoop& loop, RenderLoopResult& result) {
  // Progress and the summary follow the frames in order.
  Progress progress(loop.plan.frames.size(), Progress::StyleFor(loop.progress, loop.quiet),
                    loop.progress);
  Pipeline(loop, result, progress).Run();
  // A clip whose container met damage after its last whole frame.
  const media::MovieInfo* movie = loop.movie;
  if (result.unread.empty() && movie && movie->damaged &&
      loop.plan.frames.back() + 1 >= movie->frames) {
    result.unread = "frame " + std::to_string(movie->frames) + " of \"" + loop.input +
                    "\" could not be read: the file is damaged after frame " +
                    std::to_string(movie->frames - 1);
  }
  // The frames that were read make the movie, even when the clip ended early;
  // the sound left after them is read on as the sink takes it.
  loop.sink.Finish([&](media::AudioPackets& into) { return loop.source.ReadAudio(into); });
}

}  // namespace qb::cli
