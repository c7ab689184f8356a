#include "standin/module.h"

#include <bit>
#include <filesystem>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qb::standin {

namespace {

#if defined(_WIN32)
std::string LastErrorText() {
  const DWORD code = GetLastError();
  char buffer[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}
#endif

template <typename Fn>
Fn Resolve(void* handle, const char* name) {
#if defined(_WIN32)
  const FARPROC proc = GetProcAddress(static_cast<HMODULE>(handle), name);
  return proc ? std::bit_cast<Fn>(proc) : nullptr;
#else
  void* sym = dlsym(handle, name);
  return sym ? std::bit_cast<Fn>(sym) : nullptr;
#endif
}

}  // namespace

std::string NativeModulePath(const std::string& path) {
#if defined(_WIN32)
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
#if defined(_WIN32)
  handle_ = LoadLibraryA(path_.c_str());
  if (handle_ == nullptr) {
    throw ModuleError(ModuleError::Kind::kNotAModule,
                      "not a loadable module: " + path_ + " (" + LastErrorText() + ")");
  }
  // Unloaded again when the last Module of the file closes, as a host that
  // unloads or purges its plug-ins does: no thread of the module outlives a
  // render.
#else
  // Unloaded again when the last Module of the file closes, as on Windows.
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw ModuleError(ModuleError::Kind::kNotAModule,
                      "not a loadable module: " + path_ + " (" + (why ? why : "unknown") + ")");
  }
#endif
  effect_main_ = Resolve<PF_EffectMainFunc>(handle_, kEffectMainExport);
  plugin_data_entry_ = Resolve<PF_PluginDataEntryFunc>(handle_, kPluginDataEntryExport);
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

Module::Module(Module&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, nullptr)),
      effect_main_(std::exchange(other.effect_main_, nullptr)),
      plugin_data_entry_(std::exchange(other.plugin_data_entry_, nullptr)) {}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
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
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
  effect_main_ = nullptr;
  plugin_data_entry_ = nullptr;
}

}  // namespace qb::standin
