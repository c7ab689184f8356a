// quenvale params and about: what the module declares and says of itself.
#include "cli/module_commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "cli/exit_codes.h"
#include "cli/param_binding.h"
#include "media/errors.h"
#include "render/simd_target.h"
#include "standin/report.h"

namespace qb::cli {

using standin::Host;

// Global setup, then the parameter declarations, as the host does on loading.
const std::vector<standin::DeclaredParam>& SetUp(const Host& host) {
  const auto setup = host.GlobalSetup();
  if (setup.err != PF_Err_NONE) {
    throw media::ModuleSetupError("global setup failed with error " + std::to_string(setup.err));
  }
  try {
    return host.Params();
  } catch (const std::runtime_error& e) {
    throw media::ModuleSetupError(e.what());
  }
}

namespace {

// The render path's instruction-set targets this processor runs, and the one
// a frame would take now.
nlohmann::json SimdJson() {
  nlohmann::json available = nlohmann::json::array();
  for (std::int32_t i = 0; i < qb::kSimdTargetCount; ++i) {
    const auto t = static_cast<qb::SimdTarget>(i);
    if (qb::SimdTargetAvailable(t)) available.push_back(qb::SimdTargetName(t));
  }
  return {{"available", available},
          {"chosen", qb::SimdTargetName(qb::SimdTargetFromEnvironment())}};
}

}  // namespace

int RunParams(const Host& host, bool json) {
  const auto& declared = SetUp(host);
  if (json) {
    std::printf("%s\n", ParamsToJson(declared).dump(2).c_str());
  } else {
    std::printf("%s", DescribeParams(declared).c_str());
    const ParamSettings names(declared);
    std::string shared;
    for (std::size_t i = 0; i < declared.size(); ++i) {
      const std::string key = names.DisplayName(i);
      if (key.find('/') != std::string::npos) shared += (shared.empty() ? "" : ", ") + key;
    }
    std::printf("\nSet values with quenvale render --set Name=value%s.\n",
                shared.empty() ? "" : ("; names that repeat as Group/Name: " + shared).c_str());
  }
  return kExitOk;
}

int RunAbout(const Host& host, bool json) {
  const auto about = host.About();
  if (about.err != PF_Err_NONE) {
    throw media::ModuleSetupError("About failed with error " + std::to_string(about.err));
  }
  const auto registration = host.Register();
  const auto pipl = host.CheckResourceDescription();
  std::string text = about.text;
  std::replace(text.begin(), text.end(), '\r', '\n');
  if (json) {
    nlohmann::json j{{"about", about.text},
                     {"name", registration.args.name},
                     {"match_name", registration.args.match_name},
                     {"category", registration.args.category},
                     {"entry_point", registration.args.entry_point},
                     {"api_version", std::to_string(registration.args.api_version) + "." +
                                         std::to_string(registration.args.api_subversion)},
                     {"pipl_bytes", pipl.bytes.size()},
                     {"pipl_properties", pipl.pipl.properties.size()},
                     {"consistent", pipl.mismatches.empty()},
                     {"mismatches", pipl.mismatches},
                     {"simd", SimdJson()}};
    std::printf("%s\n", j.dump(2).c_str());
  } else {
    std::printf("%s\n\n", text.c_str());
    std::printf("Registration: \"%s\" (%s) in \"%s\", entry %s, API %d.%d\n",
                registration.args.name.c_str(), registration.args.match_name.c_str(),
                registration.args.category.c_str(), registration.args.entry_point.c_str(),
                registration.args.api_version, registration.args.api_subversion);
    std::printf("\n%s", qb::standin::FormatPipl(pipl).c_str());
    std::string offered;
    const nlohmann::json simd = SimdJson();
    // Appended piecewise: GCC 12 warns falsely (-Wrestrict) on " " + string here.
    for (const auto& name : simd["available"]) offered.append(" ").append(name.get<std::string>());
    std::printf("\nRender path: this processor runs%s; chosen: %s\n", offered.c_str(),
                qb::SimdTargetName(qb::SimdTargetFromEnvironment()));
  }
  std::fflush(stdout);
  if (!pipl.mismatches.empty()) {
    throw media::ModuleSetupError(
        "the resource description disagrees with registration or global setup");
  }
  return kExitOk;
}

}  // namespace qb::cli
