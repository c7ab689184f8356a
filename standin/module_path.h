// Where the command-line programs find the effect module when none is named.
#pragma once

#include <string>

namespace qb::standin {

#if defined(_WIN32)
inline constexpr char kModuleFileName[] = "QuenvaleBlur.aex";
#else
inline constexpr char kModuleFileName[] = "QuenvaleBlur.so";
#endif

// $QUENVALE_MODULE when set; else the installed module (lib/quenvale-blur/
// as installed, found relative to the program's folder), the module beside the
// running program, or the build tree's host/ folder next to the program's
// folder; else `built` (the module the program was built with, may be null);
// else the module's file name beside the program. `argv0` locates the program
// where the system cannot tell its path.
std::string DefaultModulePath(const char* argv0, const char* built);

}  // namespace qb::standin
