#include "standin/module_path.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qb::standin {

namespace {

namespace fs = std::filesystem;

// The installed module's folder relative to the installed program's, from the
// install layout the build was configured with.
#if defined(QB_INSTALLED_MODULE_DIR)
constexpr char kInstalledModuleDir[] = QB_INSTALLED_MODULE_DIR;
#else
constexpr char kInstalledModuleDir[] = "../lib/quenvale-blur";
#endif

fs::path ProgramFolder(const char* argv0) {
#if defined(_WIN32)
  char buffer[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (n > 0 && n < MAX_PATH) return fs::path(buffer).parent_path();
#else
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.parent_path();
#endif
  std::error_code ec2;
  const fs::path absolute = fs::absolute(argv0 != nullptr ? argv0 : "", ec2);
  return ec2 ? fs::path(".") : absolute.parent_path();
}

}  // namespace

std::string DefaultModulePath(const char* argv0, const char* built) {
  if (const char* env = std::getenv("QUENVALE_MODULE"); env != nullptr && *env != '\0') return env;
  const fs::path folder = ProgramFolder(argv0);
  std::error_code ec;
  // The installed folder first: a module left beside the program by an older
  // install must not shadow the one installed with it.
  for (const fs::path& candidate :
       {(folder / kInstalledModuleDir / kModuleFileName).lexically_normal(),
        folder / kModuleFileName, folder.parent_path() / "host" / kModuleFileName}) {
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  if (built != nullptr && *built != '\0') return built;
  return (folder / kModuleFileName).string();
}

}  // namespace qb::standin
