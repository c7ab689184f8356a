// The stand-in host: plays the host's side of the command protocol against a
// loaded effect module. Every command gets its own PF_InData / PF_OutData,
// callback tables and suite bookkeeping, reached by the module through
// effect_ref, so commands may run on several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/host_api.h"
#include "standin/module.h"
#include "standin/params.h"
#include "standin/pipl.h"
#include "standin/registration.h"
#include "standin/world.h"

namespace qb::standin {

// Result of AcquireSuite for a suite the host does not serve or a fault.
inline constexpr SPErr kSuiteUnavailable = 0x53214664;  // "S!Fd"

// Host faults a command can be run with.
struct Faults {
  std::string fail_suite;  // AcquireSuite of this name returns fail_code
  SPErr fail_code = kSuiteUnavailable;
  std::string null_suite;         // AcquireSuite of this name succeeds with a null suite
  bool null_basic_suite = false;  // in_data->pica_basicP is null
  int refuse_add_param_at = 0;    // 1-based call that add_param refuses; 0: none
  PF_Err refuse_code = PF_Err_OUT_OF_MEMORY;
};

struct CommandOptions {
  A_long appl_id = PF_ApplId_AFTER_EFFECTS;  // or PF_ApplId_PREMIERE
  Faults faults;
  // out_data as the module finds it; zero-filled when not given.
  std::optional<PF_OutData> out_data;
  // Called on the calling thread right before and right after EffectMain (for
  // example to count allocations made by the module alone). The host itself
  // allocates nothing between the two.
  std::function<void()> before_call;
  std::function<void()> after_call;
};

// How one suite was used during a command.
struct SuiteUsage {
  std::string name;
  A_long version = 0;
  int acquired = 0;       // successful acquisitions with a suite
  int acquired_null = 0;  // successful acquisitions that handed out null (fault)
  int refused = 0;        // acquisitions answered with an error
  int released = 0;
};

struct CommandReport {
  std::vector<SuiteUsage> suites;       // suites the host serves, in a fixed order
  std::vector<std::string> unreleased;  // "PF ANSI Suite v1: acquired 1, released 0"
  // Protocol irregularities: unknown suites or versions asked for, releases
  // without acquisition, callbacks with a foreign effect_ref, pixel formats
  // asked for unknown worlds, an exception escaping EffectMain, ...
  std::vector<std::string> anomalies;

  const SuiteUsage* Find(const std::string& name) const;
  int TotalAcquisitions() const;  // all AcquireSuite calls, refused ones too
  bool Clean() const { return unreleased.empty() && anomalies.empty(); }
};

struct CommandResult {
  PF_Err err = PF_Err_NONE;
  PF_OutData out{};
  CommandReport report;
};

struct RegistrationResult {
  PF_Err err = PF_Err_NONE;      // what PluginDataEntryFunction returned
  int calls = 0;                 // registration callback calls
  bool context_matches = false;  // argument 1 was the context the host passed
  RegistrationArgs args;         // of the last call
  CommandReport report;
};

struct ParamsSetupResult : CommandResult {
  int add_param_calls = 0;
  std::vector<DeclaredParam> params;      // accepted definitions, in order
  std::vector<std::string> strcpy_calls;  // strings copied through utils->ansi.strcpy
};

struct AboutResult : CommandResult {
  std::string text;  // return_msg up to its NUL
};

struct RenderRequest {
  const World* input = nullptr;  // handed over as params[0]->u.ld
  World* output = nullptr;
  const ParamValues* params = nullptr;  // nullptr: the declared defaults
  A_long current_time = 0;
  A_u_long time_scale = 30;
  PF_RationalScale downsample_x{1, 1};
  PF_RationalScale downsample_y{1, 1};
  // Full-resolution layer size (in_data->width/height). 0: derived from the
  // output size and the downsample factors.
  A_long layer_width = 0;
  A_long layer_height = 0;
  CommandOptions options;
};

class Host {
 public:
  // The module must outlive the host.
  explicit Host(const Module& module);

  const Module& module() const { return *module_; }

  // Calls PluginDataEntryFunction with a recording callback that returns
  // `callback_result`.
  RegistrationResult Register(A_long callback_result = PF_Err_NONE) const;

  CommandResult GlobalSetup(const CommandOptions& options = {}) const;
  ParamsSetupResult ParamsSetup(const CommandOptions& options = {}) const;
  AboutResult About(const CommandOptions& options = {}) const;
  // Any command but PF_Cmd_RENDER (std::invalid_argument), with a parameter
  // array holding only the input-layer slot and a null output world.
  CommandResult Send(PF_Cmd cmd, const CommandOptions& options = {}) const;

  // PF_Cmd_RENDER. Safe to call from several threads at once, each with its
  // own output world.
  CommandResult Render(const RenderRequest& request) const;

  // The declarations from one fault-free parameter setup, made on first use
  // and kept; throws std::runtime_error if that setup fails.
  const std::vector<DeclaredParam>& Params() const;
  ParamValues DefaultValues() const { return ParamValues(Params()); }

  // Reads and decodes the module's PiPL and checks it against registration
  // and global setup; throws PiplError when the module has none.
  struct PiplCheck {
    std::vector<std::uint8_t> bytes;
    Pipl pipl;
    std::vector<std::string> mismatches;
  };
  PiplCheck CheckResourceDescription() const;

 private:
  const Module* module_;
  mutable std::mutex params_mutex_;
  mutable std::optional<std::vector<DeclaredParam>> params_;
};

}  // namespace qb::standin
