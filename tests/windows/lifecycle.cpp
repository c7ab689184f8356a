// The Windows DLLs across a host's life, under the loader's real rules: the
// effect module (through the stand-in host) and the frei0r filter.
//
//   lifecycle effect|frei0r exit MODULE
//       Renders small frames from 6 host threads at once, joins them and ends
//       the process at once, the module still loaded. A module whose threading
//       runtime tears down at process exit may hang here.
//   lifecycle effect|frei0r unload MODULE
//       50 rounds of load, render from the loading thread and two others,
//       set-down (global set-down; instance destruct and deinit for frei0r),
//       unload: after every round the process has as many threads as before
//       the first load, and the module is gone.
//   lifecycle effect|frei0r churn MODULE
//       200 rounds of short-lived host threads that render and exit while
//       another thread renders all along: no thread is left behind.
//   lifecycle bench MODULE_A MODULE_B
//       Times whole frames through two effect modules in turn.
//   lifecycle hold SECONDS
//       Does nothing for that long: keeps Wine's server up between short runs.
//
// Host threads are plain CreateThread threads, as a host's are. Exit status:
// 0 passed, 1 failed, 2 usage or load error, 3 a render failed (exit mode).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "standin/host.h"
#include "standin/library.h"
#include "standin/module.h"
#include "standin/world.h"

namespace {

using qb::standin::Depth;
using qb::standin::Host;
using qb::standin::Module;
using qb::standin::ProcessThreads;
using qb::standin::World;

constexpr A_long kWidth = 32;
constexpr A_long kHeight = 24;

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs fn on a new host thread.
class HostThread {
 public:
  template <class Fn>
  explicit HostThread(Fn fn) : body_(std::make_unique<Body<Fn>>(std::move(fn))) {
    handle_ = CreateThread(nullptr, 0, &Run, body_.get(), 0, nullptr);
    if (handle_ == nullptr) {
      std::fprintf(stderr, "CreateThread failed: %lu\n", GetLastError());
      std::exit(2);
    }
  }
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;
  ~HostThread() { Join(); }

  void Join() {
    if (handle_ == nullptr) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  struct BodyBase {
    virtual ~BodyBase() = default;
    virtual void operator()() = 0;
  };
  template <class Fn>
  struct Body : BodyBase {
    explicit Body(Fn f) : fn(std::move(f)) {}
    void operator()() override { fn(); }
    Fn fn;
  };
  static DWORD WINAPI Run(LPVOID body) {
    (*static_cast<BodyBase*>(body))();
    return 0;
  }

  std::unique_ptr<BodyBase> body_;
  HANDLE handle_ = nullptr;
};

// A loaded plug-in that renders small frames, from any thread.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual bool Render() = 0;
  // What a host does before unloading: global set-down, or destruct and deinit.
  virtual void SetDown() = 0;
};

class EffectPlugin : public Plugin {
 public:
  EffectPlugin(const std::string& path, A_long width, A_long height)
      : module_(path), host_(module_), input_(width, height, Depth::k8) {
    input_.FillTestPattern(2024);
    if (host_.GlobalSetup().err != PF_Err_NONE) throw std::runtime_error("global setup failed");
    host_.Params();  // declared once, before renders from several threads
  }
  bool Render() override {
    World output(input_.width(), input_.height(), Depth::k8);
    qb::standin::RenderRequest request;
    request.input = &input_;
    request.output = &output;
    return host_.Render(request).err == PF_Err_NONE;
  }
  void SetDown() override { host_.Send(PF_Cmd_GLOBAL_SETDOWN); }

 private:
  Module module_;
  Host host_;
  World input_;
};

class Frei0rPlugin : public Plugin {
 public:
  explicit Frei0rPlugin(const std::string& path) : in_(static_cast<std::size_t>(kWidth) * kHeight) {
    module_ = LoadLibraryA(qb::standin::NativeModulePath(path).c_str());
    if (module_ == nullptr) throw std::runtime_error("cannot load " + path);
    Bind(init_, "f0r_init");
    Bind(deinit_, "f0r_deinit");
    Bind(construct_, "f0r_construct");
    Bind(destruct_, "f0r_destruct");
    Bind(update_, "f0r_update");
    for (std::size_t i = 0; i < in_.size(); ++i) {
      in_[i] = static_cast<std::uint32_t>(i * 2654435761u) | 0xFF000000u;
    }
    if (init_() != 1) throw std::runtime_error("f0r_init failed");
    instance_ = construct_(kWidth, kHeight);
    if (instance_ == nullptr) throw std::runtime_error("f0r_construct failed");
  }
  ~Frei0rPlugin() override {
    SetDown();
    FreeLibrary(module_);
  }
  bool Render() override {
    std::vector<std::uint32_t> out(in_.size(), 0);
    update_(instance_, 0.5, in_.data(), out.data());
    return out != in_;
  }
  void SetDown() override {
    if (instance_ == nullptr) return;
    destruct_(instance_);
    instance_ = nullptr;
    deinit_();
  }

 private:
  template <class F>
  void Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    if (f == nullptr) throw std::runtime_error(std::string("no export ") + name);
  }

  HMODULE module_ = nullptr;
  int (*init_)() = nullptr;
  void (*deinit_)() = nullptr;
  void* (*construct_)(unsigned, unsigned) = nullptr;
  void (*destruct_)(void*) = nullptr;
  void (*update_)(void*, double, const std::uint32_t*, std::uint32_t*) = nullptr;
  void* instance_ = nullptr;
  std::vector<std::uint32_t> in_;
};

std::unique_ptr<Plugin> Load(const std::string& kind, const std::string& path) {
  if (kind == "effect") return std::make_unique<EffectPlugin>(path, kWidth, kHeight);
  return std::make_unique<Frei0rPlugin>(path);
}

int Exit(const std::string& kind, const std::string& path) {
  std::unique_ptr<Plugin> plugin = Load(kind, path);
  constexpr int kThreads = 6;
  std::atomic<int> waiting{kThreads};
  std::atomic<int> failures{0};
  {
    std::vector<std::unique_ptr<HostThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<HostThread>([&] {
        waiting.fetch_sub(1);
        while (waiting.load() != 0) SwitchToThread();
        if (!plugin->Render()) failures.fetch_add(1);
      }));
    }
  }  // joined
  if (failures.load() != 0) {
    std::fprintf(stderr, "lifecycle: %d of %d renders failed\n", failures.load(), kThreads);
    std::fflush(stderr);
    ExitProcess(3);
  }
  // At once, the module still loaded, as a host quits.
  ExitProcess(0);
}

int Unload(const std::string& kind, const std::string& path) {
  const std::string name = BaseName(path);
  const int baseline = ProcessThreads();
  std::printf("baseline: %d threads\n", baseline);
  int failed = 0;
  for (int round = 1; round <= 50; ++round) {
    bool rendered = true;
    {
      std::unique_ptr<Plugin> plugin = Load(kind, path);
      std::atomic<int> failures{0};
      rendered = plugin->Render();
      {
        HostThread a([&] { failures += plugin->Render() ? 0 : 1; });
        HostThread b([&] { failures += plugin->Render() ? 0 : 1; });
        rendered = plugin->Render() && rendered;
      }
      rendered = rendered && failures.load() == 0;
      plugin->SetDown();
    }  // unloaded
    const int threads = ProcessThreads();
    const bool gone = GetModuleHandleA(name.c_str()) == nullptr;
    std::printf("round %d: %d threads, module %s%s\n", round, threads,
                gone ? "unloaded" : "STILL LOADED", rendered ? "" : ", A RENDER FAILED");
    if (threads != baseline || !gone || !rendered) {
      ++failed;
      break;  // a thread left in unmapped code may take the process down next
    }
  }
  return failed == 0 ? 0 : 1;
}

int Churn(const std::string& kind, const std::string& path) {
  // Helpers a render in flight may have besides its own thread.
  const char* own = std::getenv("QUENVALE_THREADS");
  const int helpers = own != nullptr && std::atoi(own) > 0 ? std::atoi(own) - 1 : 63;
  const std::string name = BaseName(path);
  const int baseline = ProcessThreads();
  std::printf("baseline: %d threads; a render may add %d\n", baseline, helpers);
  int most = 0;
  bool ok = true;
  {
    std::unique_ptr<Plugin> plugin = Load(kind, path);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<long> steady_frames{0};
    HostThread steady([&] {
      while (!stop.load()) {
        failures += plugin->Render() ? 0 : 1;
        ++steady_frames;
      }
    });
    for (int round = 1; round <= 200 && ok; ++round) {
      {
        HostThread a([&] { failures += plugin->Render() ? 0 : 1; });
        HostThread b([&] { failures += plugin->Render() ? 0 : 1; });
      }
      const int threads = ProcessThreads();
      most = std::max(most, threads);
      // The steady thread and its render's helpers at most.
      if (threads > baseline + 1 + helpers) {
        std::printf("round %d: %d threads\n", round, threads);
        ok = false;
      }
    }
    stop = true;
    steady.Join();
    std::printf("steady thread: %ld frames\n", steady_frames.load());
    const int after = ProcessThreads();
    std::printf("after the rounds: %d threads (most %d)\n", after, most);
    ok = ok && after == baseline && failures.load() == 0;
    plugin->SetDown();
  }
  const int threads = ProcessThreads();
  const bool gone = GetModuleHandleA(name.c_str()) == nullptr;
  std::printf("unloaded: %d threads, module %s\n", threads, gone ? "gone" : "STILL LOADED");
  return ok && threads == baseline && gone ? 0 : 1;
}

// Milliseconds per frame through each module: blocks of `frames` renders,
// A then B, `reps` times; the fastest block of each counts.
int Bench(const std::string& path_a, const std::string& path_b) {
  struct Size {
    A_long width, height;
    int frames, reps;
  };
  const Size sizes[] = {{1920, 1080, 2, 3}, {320, 180, 40, 5}};
  for (const Size& size : sizes) {
    EffectPlugin a(path_a, size.width, size.height);
    EffectPlugin b(path_b, size.width, size.height);
    a.Render();  // warm-up: first frame and thread start-up of each
    b.Render();
    double best[2] = {1e30, 1e30};
    for (int rep = 0; rep < size.reps; ++rep) {
      for (int m = 0; m < 2; ++m) {
        EffectPlugin& plugin = m == 0 ? a : b;
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < size.frames; ++f) plugin.Render();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best[m] = std::min(best[m], took.count() / size.frames);
      }
    }
    std::printf("%dx%d: A %.3f ms, B %.3f ms per frame, B/A %.3f\n", static_cast<int>(size.width),
                static_cast<int>(size.height), best[0], best[1], best[1] / best[0]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "bench") return Bench(args[1], args[2]);
    if (args.size() == 2 && args[0] == "hold") {
      Sleep(static_cast<DWORD>(std::atoi(args[1].c_str())) * 1000u);
      return 0;
    }
    if (args.size() == 3 && (args[0] == "effect" || args[0] == "frei0r")) {
      if (args[1] == "exit") return Exit(args[0], args[2]);
      if (args[1] == "unload") return Unload(args[0], args[2]);
      if (args[1] == "churn") return Churn(args[0], args[2]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lifecycle: %s\n", e.what());
    return 2;
  }
  std::fprintf(stderr,
               "usage: lifecycle effect|frei0r exit|unload|churn MODULE\n"
               "       lifecycle bench MODULE_A MODULE_B\n"
               "       lifecycle hold SECONDS\n");
  return 2;
}
