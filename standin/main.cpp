// qb_standin: shows what the stand-in host sees of an effect module.
//
//   qb_standin [--module PATH] --about | --params | --pipl
//
// Without --module: $QUENVALE_MODULE, else the module next to this program,
// else the one the build produced.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "standin/host.h"
#include "standin/module_path.h"
#include "standin/report.h"

namespace {

using qb::standin::Host;
using qb::standin::kModuleFileName;

// Returns 2 so that main can hand it straight back, which keeps bad arguments apart from the 1
// used for a failed check or load. A null message prints the usage alone, as --help needs.
int Usage(const char* message) {
  if (message != nullptr) std::fprintf(stderr, "qb_standin: %s\n", message);
  std::fprintf(stderr,
               "usage: qb_standin [--module PATH] --about | --params | --pipl\n"
               "  --module PATH  effect module to load (default: $QUENVALE_MODULE, else %s\n"
               "                 next to this program)\n"
               "  --about        About text, with control characters shown\n"
               "  --params       parameter declarations from parameter setup\n"
               "  --pipl         decoded resource description and consistency checks\n",
               kModuleFileName);
  return 2;
}

int ShowAbout(const Host& host) {
  const auto about = host.About();
  // The size counts the bytes before the NUL in the module's own text, while VisibleText may print
  // control characters differently, so the two lengths need not agree.
  std::printf("About (%zu bytes): %s\n", about.text.size(),
              qb::standin::VisibleText(about.text).c_str());
  for (const auto& line : about.report.unreleased)
    std::printf("unreleased suite: %s\n", line.c_str());
  for (const auto& line : about.report.anomalies) std::printf("irregularity: %s\n", line.c_str());
  // Checked after the printing, so the text and the report lines still appear when the module
  // returned an error.
  if (about.err != PF_Err_NONE) {
    std::fprintf(stderr, "qb_standin: About returned error %d\n", about.err);
    return 1;
  }
  // A call that returned no error still gives 1 if it left a suite unreleased or caused an
  // irregularity.
  return about.report.Clean() ? 0 : 1;
}

int ShowParams(const Host& host) {
  const auto setup = host.ParamsSetup();
  std::fputs(qb::standin::FormatParamTable(setup.params).c_str(), stdout);
  // This is the number the module wrote to out_data. The table above comes from the definitions
  // add_param accepted, so the two are independent.
  std::printf("num_params: %d\n", setup.out.num_params);
  for (const auto& line : setup.report.anomalies) std::printf("irregularity: %s\n", line.c_str());
  if (setup.err != PF_Err_NONE) {
    std::fprintf(stderr, "qb_standin: parameter setup returned error %d\n", setup.err);
    return 1;
  }
  return setup.report.Clean() ? 0 : 1;
}

int ShowPipl(const Host& host) {
  // Throws when the module has no PiPL. The handler in main then ends the run, and later actions
  // are not shown.
  const auto check = host.CheckResourceDescription();
  std::fputs(qb::standin::FormatPipl(check).c_str(), stdout);
  return check.mismatches.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string module_path;
  std::vector<std::string> actions;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--module") {
      // Steps onto the path, so the loop does not read it as an option. If --module is repeated,
      // the last path wins.
      if (++i == argc) return Usage("--module needs a path");
      module_path = argv[i];
    } else if (arg == "--about" || arg == "--params" || arg == "--pipl") {
      actions.push_back(arg);
    } else if (arg == "--help" || arg == "-h") {
      // Help returns at once with status 0, even if actions were already collected.
      Usage(nullptr);
      return 0;
    } else {
      return Usage(("unknown argument " + arg).c_str());
    }
  }
  if (actions.empty()) return Usage("nothing to show");
  // An empty path given with --module counts as none and falls back to the default search.
  if (module_path.empty()) {
#if defined(QB_DEFAULT_MODULE_PATH)
    module_path = qb::standin::DefaultModulePath(argv[0], QB_DEFAULT_MODULE_PATH);
#else
    module_path = qb::standin::DefaultModulePath(argv[0], nullptr);
#endif
  }

  try {
    const qb::standin::Module module(module_path);
    // Declared after the module, so it is destroyed first; the host keeps a pointer to the module.
    const Host host(module);
    int status = 0;
    for (const std::string& action : actions) {
      const int s = action == "--about"    ? ShowAbout(host)
                    : action == "--params" ? ShowParams(host)
                                           : ShowPipl(host);
      // A later success does not clear an earlier failure: --about failing and --params passing
      // still exits with 1.
      if (s != 0) status = s;
    }
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qb_standin: %s\n", e.what());
    return 1;
  }
}
