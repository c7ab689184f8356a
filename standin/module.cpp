#include "standin/module.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "standin/library.h"

namespace qb::standin {

std::string NativeModulePath(const std::string& path) {
#if defined(_WIN32)
  // Relative paths and paths with a drive letter fall through unchanged.
  if (!path.empty() && path.front() == '/') {
    std::string converted = "Z:" + path;
    for (char& c : converted) {
      if (c == '/') c = '\\';
    }
    return converted;
  }
#endif
  return path;
}

Module::Module(const std::string& path) : path_(NativeModulePath(path)) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(path_), ec)) {
    throw ModuleError(ModuleError::Kind::kFileMissing, "module file not found: " + path_);
  }
  if (std::filesystem::is_directory(std::filesystem::path(path_), ec)) {
    throw ModuleError(ModuleError::Kind::kNotAModule,
                      "not a loadable module: " + path_ + " (it is a directory)");
  }
  // Unloaded again when the last Module of the file closes, as a host that
  // unloads or purges its plug-ins does: no thread of the module outlives a
  // render.
  std::string why;
  handle_ = OpenLibrary(path_, why);
  if (handle_ == nullptr) {
    throw ModuleError(ModuleError::Kind::kNotAModule,
                      "not a loadable module: " + path_ + " (" + why + ")");
  }
  effect_main_ = LibraryFunction<PF_EffectMainFunc>(handle_, kEffectMainExport);
  plugin_data_entry_ = LibraryFunction<PF_PluginDataEntryFunc>(handle_, kPluginDataEntryExport);
  std::vector<std::string> missing;
  if (effect_main_ == nullptr) missing.emplace_back(kEffectMainExport);
  if (plugin_data_entry_ == nullptr) missing.emplace_back(kPluginDataEntryExport);
  if (!missing.empty()) {
    std::string names;
    for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
    Close();
    throw ModuleError(ModuleError::Kind::kMissingExport,
                      "module " + path_ + " does not export " + names, std::move(missing));
  }
}

Module::~Module() {
  Close();
}

// The source is left with a null handle, which makes its destructor do nothing.
Module::Module(Module&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, nullptr)),
      effect_main_(std::exchange(other.effect_main_, nullptr)),
      plugin_data_entry_(std::exchange(other.plugin_data_entry_, nullptr)) {}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    // Releases the library held so far before taking the other one. The self-check above matters,
    // since closing first would lose the handle being moved.
    Close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, nullptr);
    effect_main_ = std::exchange(other.effect_main_, nullptr);
    plugin_data_entry_ = std::exchange(other.plugin_data_entry_, nullptr);
  }
  return *this;
}

void Module::Close() noexcept {
  if (handle_ == nullptr) return;
  CloseLibrary(handle_);
  handle_ = nullptr;
  effect_main_ = nullptr;
  plugin_data_entry_ = nullptr;
}

}  // namespace qb::standin
