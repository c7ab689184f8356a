// A loaded effect module: the shared library (Linux) or DLL (Windows) and its
// two exported entry points. Loading never half-succeeds: either both entry
// points are resolved or a ModuleError says what is wrong. The module is
// unloaded when the last Module of its file closes, as a host that unloads or
// purges its plug-ins does: no thread of the module outlives a render.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "hostapi/host_api.h"

namespace qb::standin {

class ModuleError : public std::runtime_error {
 public:
  enum class Kind {
    kFileMissing,    // no file at the path
    kNotAModule,     // the loader refused the file
    kMissingExport,  // loaded, but an entry point is not exported
  };

  ModuleError(Kind kind, const std::string& message, std::vector<std::string> missing = {})
      : std::runtime_error(message), kind_(kind), missing_exports_(std::move(missing)) {}

  Kind kind() const { return kind_; }
  // For kMissingExport: the names that could not be resolved.
  const std::vector<std::string>& missing_exports() const { return missing_exports_; }

 private:
  Kind kind_;
  std::vector<std::string> missing_exports_;
};

inline constexpr char kEffectMainExport[] = "EffectMain";
inline constexpr char kPluginDataEntryExport[] = "PluginDataEntryFunction";

// The path as the platform loader wants it. Under Wine an absolute Unix path
// ("/a/b") is reached through drive Z: ("Z:\a\b"); elsewhere it is unchanged.
std::string NativeModulePath(const std::string& path);

class Module {
 public:
  // Loads the file and resolves both entry points; throws ModuleError.
  explicit Module(const std::string& path);
  ~Module();
  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& path() const { return path_; }  // as loaded (native form)
  PF_EffectMainFunc effect_main() const { return effect_main_; }
  PF_PluginDataEntryFunc plugin_data_entry() const { return plugin_data_entry_; }
  // dlopen handle or HMODULE.
  void* native_handle() const { return handle_; }

 private:
  void Close() noexcept;

  std::string path_;
  void* handle_ = nullptr;
  PF_EffectMainFunc effect_main_ = nullptr;
  PF_PluginDataEntryFunc plugin_data_entry_ = nullptr;
};

}  // namespace qb::standin
