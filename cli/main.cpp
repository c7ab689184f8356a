// quenvale: renders stills and sequences through the effect module, driven by
// the stand-in host exactly as the host application drives it.
//
//   quenvale render [-i IN] -o OUT [--set Name=value ...] [options]
//   quenvale params [--json]
//   quenvale about  [--json]
//   quenvale look   [--set Name=value ...] [--preset look.json] [--json]
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/look.h"
#include "cli/media_flags.h"
#include "cli/module_commands.h"
#include "cli/param_binding.h"
#include "cli/render_command.h"
#include "farm/farm.h"
#include "media/errors.h"
#include "media/image_io.h"
#include "media/safe_file.h"
#include "render/frame_chunks.h"
#include "render/simd_target.h"
#include "standin/host.h"
#include "standin/module_path.h"

namespace {

namespace fs = std::filesystem;
using namespace qb::cli;
using qb::standin::Host;
using qb::standin::Module;
using qb::standin::ModuleError;

// A value from outside, fit for one line: at most 40 bytes, no control characters.
std::string Excerpt(const std::string& text) {
  std::string s = text.substr(0, 40);
  for (char& c : s) {
    // The cast matters where char is signed: bytes of 0x80 and above would be negative, fall below
    // 0x20 and each turn into a question mark.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  // Compares against the original length, so the dots appear when something was cut: 40 bytes come
  // back unchanged, 41 come back as 40 and "...".
  return text.size() > s.size() ? s + "..." : s;
}

// The module takes a name it does not know as "auto", silently: said here.
void WarnAboutSimdVariable() {
  const char* value = std::getenv(qb::kSimdEnvironmentVariable);
  if (qb::SimdRequestRecognised(value)) return;
  std::fprintf(stderr,
               "quenvale: warning: %s=\"%s\" is not an instruction set (scalar, sse2, sse4, "
               "avx2, avx512 or auto): using auto\n",
               qb::kSimdEnvironmentVariable, Excerpt(value).c_str());
}

// QUENVALE_THREADS that says no number is not taken, as QUENVALE_SIMD is not.
void WarnAboutThreadsVariable() {
  const char* value = std::getenv(qb::kThreadsEnvironmentVariable);
  if (value == nullptr || qb::ParseThreadCount(value, false) > 0) return;
  std::fprintf(stderr,
               "quenvale: warning: %s=\"%s\" is not a number of threads from 1: using the "
               "default\n",
               qb::kThreadsEnvironmentVariable, Excerpt(value).c_str());
}

// Threads this process can start now, up to `want`: a per-user process limit
// (ulimit -u, as on shared login nodes) may allow fewer than a render asks for.
// Each waits until all are started, so they count together.
int StartableThreads(int want) {
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  std::vector<std::thread> started;
  started.reserve(static_cast<std::size_t>(want));
  for (int i = 0; i < want; ++i) {
    try {
      started.emplace_back([&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return go; });
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  {
    const std::lock_guard<std::mutex> lock(m);
    go = true;
  }
  cv.notify_all();
  for (std::thread& t : started) t.join();
  return static_cast<int>(started.size());
}

// Threads for the render and the image library within what can start: the
// frame chunks' and the library's helpers (one fewer each than the threads, the
// calling thread works too), the reading and writing stages and a progress
// ticker. Under a limit, both get fewer, with a note; none at all fails.
void FitThreads(int requested) {
  int want = requested;
  if (want <= 0) want = qb::ParseThreadCount(std::getenv(qb::kThreadsEnvironmentVariable), false);
  if (want <= 0) want = qb::ParseThreadCount(std::getenv("OMP_NUM_THREADS"), true);
  if (want <= 0) want = static_cast<int>(std::thread::hardware_concurrency());
  want = std::clamp(want, 1, static_cast<int>(qb::kMaxFrameThreads));
  const int needed = 2 * (want - 1) + 3;
  const int can = StartableThreads(needed);
  int threads = requested > 0 ? want : 0;
  if (can < needed) {
    if (can < 2) {
      throw qb::media::RenderError(
          "cannot start the reading and writing threads: the process limit "
          "(ulimit -u) leaves " +
          std::to_string(can));
    }
    threads = std::max(1, (can - 3) / 2 + 1);
    std::fprintf(stderr,
                 "quenvale: note: only %d more threads can start (the process limit, ulimit -u): "
                 "rendering on %d\n",
                 can, threads);
  }
  if (threads > 0) {
    ::setenv(qb::kThreadsEnvironmentVariable, std::to_string(threads).c_str(), 1);
    // The library's pool is built at its first use, at this size: set
    // afterwards, it would first start one thread a processor.
    ::setenv("OPENIMAGEIO_THREADS", std::to_string(threads).c_str(), 1);
    qb::media::LimitImageLibraryThreads(threads);
  }
}

// Whether the command line asks for JSON, read from the words themselves so
// that a run failing before or while its options are parsed still answers.
bool WantsJson(int argc, char** argv) {
  // Starts at 1 to pass over the program's own name and looks for the exact word, whichever
  // subcommand it follows.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--json") return true;
  }
  return false;
}

// One line on stderr and, under --json, one document on stdout: the failed
// run's own summary where it made one, with "error" and "exit" added.
int Fail(int code, const std::string& message, bool json) {
  std::fflush(stdout);
  if (json) {
    std::optional<nlohmann::json> failed = TakeFailedRenderDocument();
    nlohmann::json doc = failed ? std::move(*failed) : nlohmann::json::object();
    doc["error"] = message;
    doc["exit"] = code;
    std::printf("%s\n", doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::fflush(stdout);
  }
  std::fprintf(stderr, "quenvale: %s\n", message.c_str());
  return code;
}

constexpr char kDescription[] =
    "quenvale renders image files, sequences and movies through the Quenvale Blur effect module,\n"
    "driving it as the host application does.";

}  // namespace

namespace {

// CLI11's words for a parse error, with the nearest command or option to an
// unknown one (quenvale rendr, render --sett).
std::string ParseErrorText(CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
  CLI::App* at = &app;
  while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
  std::vector<std::string> words(argv + 1, argv + argc);
  if (at == &app) {
    // The command is the first word that is no option nor an option's value.
    std::vector<std::string> commands;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
      commands.push_back(sub->get_name());
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i].rfind("-", 0) == 0) {
        const CLI::Option* opt = app.get_option_no_throw(words[i].substr(0, words[i].find('=')));
        if (opt != nullptr && opt->get_type_size() != 0 && words[i].find('=') == std::string::npos)
          ++i;
        continue;
      }
      return "unknown command \"" + words[i] + "\"" + qb::cli::NearestNames(words[i], commands);
    }
    return e.what();
  }
  for (const std::string& w : words) {
    if (w.rfind("--", 0) != 0 || w.size() < 3) continue;
    const std::string name = w.substr(0, w.find('='));
    if (at->get_option_no_throw(name) != nullptr || app.get_option_no_throw(name) != nullptr)
      continue;
    std::vector<std::string> options;
    for (const CLI::App* a :
         {static_cast<const CLI::App*>(at), static_cast<const CLI::App*>(&app)}) {
      for (const CLI::Option* opt : a->get_options()) {
        for (const std::string& l : opt->get_lnames()) options.push_back("--" + l);
      }
    }
    return std::string(e.what()) + qb::cli::NearestNames(name, options);
  }
  return e.what();
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything writes a file: no signal leaves a temporary one, and a
  // closed stderr (render ... 2>&1 | head) does not end the run.
  qb::media::InstallInterruptCleanup();
  // Library logging stays quiet; SVT-AV1 reads its level only from the
  // environment, so it is set here, before any thread, unless the user set it.
  setenv("SVT_LOG", "1", 0);
  // The farm front end takes the scheduler's options verbatim: parsed apart.
  if (argc > 1 && std::string(argv[1]) == "farm") return qb::farm::RunFarm(argc - 2, argv + 2);
  CLI::App app{kDescription, "quenvale"};
  app.require_subcommand(1);
  // Options of the program (--module, --threads) also after the command.
  app.fallthrough();
  app.set_version_flag("--version", "quenvale 1.0.0");
  app.footer(
      "Run quenvale render --help for the renderer's options.\n"
      "Exit codes: 0 done, 2 usage, 3 input/output, 4 module, 5 render or out of memory.");
  std::string module_path;
  int threads = 0;
  app.add_option("--module", module_path,
                 "Effect module to load (default: $QUENVALE_MODULE, else the installed one or the "
                 "one built beside)");
  app.add_option("--threads", threads, "Render threads (default: all cores)")
      ->check(CLI::Range(1, 1024));
  std::string simd;
  app.add_option("--simd", simd,
                 "Instruction set of the render path: scalar, sse2, sse4, avx2, avx512 or auto "
                 "(default: $QUENVALE_SIMD, else auto); one this processor lacks falls back to "
                 "the best it has")
      ->check(CLI::IsMember({"scalar", "sse2", "sse4", "avx2", "avx512", "auto"}));

  RenderOptions ro;
  auto* render = AddRenderCommand(app, ro);

  auto* farm =
      app.add_subcommand("farm",
                         "Render over a Slurm cluster: farm submit, status, resume, verify "
                         "(quenvale farm --help)");
  bool params_json = false, about_json = false;
  auto* params = app.add_subcommand("params", "List the effect's parameters");
  params->add_flag("--json", params_json, "As JSON");
  auto* about = app.add_subcommand("about", "About text, registration and resource facts");
  about->add_flag("--json", about_json, "As JSON");
  LookOptions lo;
  auto* look = AddLookCommand(app, lo);

  const bool json = WantsJson(argc, argv);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    return Fail(qb::media::kExitUsage,
                ParseErrorText(app, e, argc, argv) + " (see quenvale --help)", json);
  }

  try {
    // The module reads both variables when a frame starts.
    WarnAboutThreadsVariable();
    FitThreads(threads);
    if (!simd.empty()) ::setenv(qb::kSimdEnvironmentVariable, simd.c_str(), 1);
    WarnAboutSimdVariable();
    if (ro.max_pixels == 0) ro.max_pixels = DefaultPixelBudget();
    // Progress stays on the real stderr while codecs' output is caught.
    if (const int fd = ::fcntl(2, F_DUPFD_CLOEXEC, 3); fd >= 0) {
      if (std::FILE* stream = ::fdopen(fd, "w"); stream != nullptr) {
        ro.progress = stream;
      } else {
        ::close(fd);
      }
    }
#if defined(QB_DEFAULT_MODULE_PATH)
    if (module_path.empty())
      module_path = qb::standin::DefaultModulePath(argv[0], QB_DEFAULT_MODULE_PATH);
#else
    if (module_path.empty()) module_path = qb::standin::DefaultModulePath(argv[0], nullptr);
#endif
    // A bare file name would send the loader searching the library path.
    if (std::error_code ec; fs::exists(module_path, ec)) {
      module_path = fs::absolute(module_path, ec).string();
    }
    const Module module(module_path);
    const Host host(module);
    if (*farm)
      throw qb::media::UsageError("farm comes first: quenvale farm submit ... -- render ...");
    if (*render) return RunRender(host, ro);
    if (*params) return RunParams(host, params_json);
    if (*look) return RunLook(SetUp(host), lo);
    return RunAbout(host, about_json);
  } catch (const qb::media::UsageError& e) {
    return Fail(qb::media::kExitUsage, qb::cli::WithFlag(e), json);
  } catch (const qb::media::InputOutputError& e) {
    return Fail(qb::media::kExitInputOutput, qb::cli::WithFlag(e), json);
  } catch (const ModuleError& e) {
    return Fail(qb::media::kExitModule, std::string("module: ") + e.what(), json);
  } catch (const qb::standin::PiplError& e) {
    return Fail(qb::media::kExitModule, std::string("module: ") + e.what(), json);
  } catch (const qb::media::ModuleSetupError& e) {
    return Fail(qb::media::kExitModule, "module \"" + module_path + "\": " + e.what(), json);
  } catch (const qb::media::RenderError& e) {
    return Fail(qb::media::kExitRender, e.what(), json);
  } catch (const std::bad_alloc&) {
    return Fail(qb::media::kExitRender,
                "out of memory: the frame needs more than this machine has free "
                "(--downsample, a smaller --size or --max-pixels keep it smaller)",
                json);
  } catch (const std::length_error&) {
    return Fail(qb::media::kExitRender, "out of memory: the frame is too large to hold", json);
  } catch (const std::exception& e) {
    return Fail(qb::media::kExitRender, e.what(), json);
  }
}
