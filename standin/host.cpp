/*
 * Plays the host's side of the effect's entry points, so the module can be run and observed
 * without a real host. Each command builds a fresh Context holding the callback tables, makes it
 * current on the thread, calls the entry point with pointers into it, then turns the counts and
 * notes gathered by the callbacks into a report. add_param finds the Context through effect_ref;
 * the suite and registration callbacks use the thread's current one. Injected faults make chosen
 * callbacks fail, and irregular calls are noted in the report instead of ending the command.
 */
#include "standin/host.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace qb::standin {

namespace {

// Stored in each Context and checked by FromRef before it accepts a pointer the module passed
// back.
constexpr std::uint64_t kContextMagic = 0x5142'5354'414E'4431ull;
constexpr long long kNoNumber = -0x7FFF'FFFF'FFFF'FFFFll;

struct ServedSuite {
  const char* name;
  A_long version;
};
// The suites this host serves; SuiteCount entries follow this order.
constexpr ServedSuite kServed[] = {{kPFANSISuite, kPFANSISuiteVersion1},
                                   {kPFWorldSuite, kPFWorldSuiteVersion2}};
// Also sizes Context::counts, and AcquireSuite picks the table by position, so a new suite needs a
// change in all of these places.
constexpr int kServedCount = 2;

// acquired_null counts injected successes that delivered a null table, refused counts injected
// failures. Neither obliges the module to release anything.
struct SuiteCount {
  int acquired = 0, acquired_null = 0, refused = 0, released = 0;
};

struct WorldEntry {
  const PF_EffectWorld* pf = nullptr;
  const void* data = nullptr;
  PF_PixelFormat format = PF_PixelFormat_INVALID;
};

// Everything one command needs. The module reaches it through effect_ref;
// the callbacks without a context argument (the suites) reach it through the
// calling thread's current context. Nothing in here allocates while the
// module runs, except on protocol irregularities and during parameter setup.
struct Context {
  std::uint64_t magic = kContextMagic;
  const Faults* faults = nullptr;
  PF_InData in{};
  PF_OutData out{};
  PF_UtilCallbacks utils{};
  SPBasicSuite basic{};
  PF_ANSICallbacksSuite1 ansi{};
  PF_WorldSuite2 world{};
  SuiteCount counts[kServedCount]{};
  WorldEntry worlds[4]{};
  int world_count = 0;

  // Parameter setup.
  std::vector<DeclaredParam>* declared = nullptr;
  std::vector<std::string> group_stack;
  int add_param_calls = 0;
  std::vector<std::string>* strcpy_calls = nullptr;

  // Registration.
  RegistrationResult* registration = nullptr;
  A_long registration_answer = PF_Err_NONE;

  // Fixed buffers keep Note free of allocation while the module runs. The first 16 notes are kept,
  // cut to 159 characters, and later ones only add to anomalies_dropped.
  static constexpr int kMaxAnomalies = 16;
  char anomalies[kMaxAnomalies][160]{};
  int anomaly_count = 0;
  int anomalies_dropped = 0;

  // Worlds past the fourth are dropped without a note, and GetPixelFormat would then not know
  // them; a render registers two.
  void AddWorld(const PF_EffectWorld* pf, PF_PixelFormat format) {
    if (world_count < 4) worlds[world_count++] = WorldEntry{pf, pf->data, format};
  }
};

// Null on a thread that is running no command, where AcquireSuite and ReleaseSuite then answer
// kSuiteUnavailable.
thread_local Context* t_current = nullptr;

// Does nothing without a context, so callbacks can report without first checking t_current. The
// name and the number are each optional and shape the text.
void Note(Context* c, const char* text, const char* name = nullptr, long long number = kNoNumber) {
  if (c == nullptr) return;
  if (c->anomaly_count == Context::kMaxAnomalies) {
    ++c->anomalies_dropped;
    return;
  }
  char* line = c->anomalies[c->anomaly_count++];
  const std::size_t cap = sizeof c->anomalies[0];
  if (name != nullptr && number != kNoNumber) {
    std::snprintf(line, cap, "%s: \"%s\" %lld", text, name, number);
  } else if (name != nullptr) {
    std::snprintf(line, cap, "%s: \"%s\"", text, name);
  } else if (number != kNoNumber) {
    std::snprintf(line, cap, "%s: %lld", text, number);
  } else {
    std::snprintf(line, cap, "%s", text);
  }
}

// The context an effect_ref stands for, or null (noted) when it is not one.
Context* FromRef(PF_ProgPtr ref) {
  auto* c = reinterpret_cast<Context*>(ref);
  if (c == nullptr || c->magic != kContextMagic) {
    Note(t_current, "callback with an effect_ref the host did not hand out");
    return nullptr;
  }
  // On a thread with no current command there is nothing to compare with. Otherwise a mismatch is
  // noted, yet the call still goes to the context that was passed.
  if (t_current != nullptr && c != t_current) {
    Note(t_current, "callback with the effect_ref of another command");
  }
  return c;
}

int ServedIndex(const char* name, std::int32_t version) {
  for (int i = 0; i < kServedCount; ++i) {
    if (std::strcmp(name, kServed[i].name) == 0 && version == kServed[i].version) return i;
  }
  return -1;
}

// ---------------------------------------------------------------- SP Basic Suite
SPErr AcquireSuite(const char* name, std::int32_t version, const void** suite) {
  Context* c = t_current;
  if (c == nullptr) return kSuiteUnavailable;  // outside a command, or another thread
  if (suite == nullptr || name == nullptr) {
    Note(c, "AcquireSuite with a null argument");
    return kSuiteUnavailable;
  }
  const int i = ServedIndex(name, version);
  // Injected faults come before the check for an unserved suite, so they also apply to names the
  // host does not serve; only served ones are counted.
  if (c->faults->fail_suite == name) {
    *suite = nullptr;
    if (i >= 0) ++c->counts[i].refused;
    return c->faults->fail_code;
  }
  // Reports success with a null table, the case in which a module that checks only the error code
  // would dereference null.
  if (c->faults->null_suite == name) {
    *suite = nullptr;
    if (i >= 0) ++c->counts[i].acquired_null;
    return 0;
  }
  if (i < 0) {
    Note(c, "AcquireSuite of a suite the host does not serve", name, version);
    *suite = nullptr;
    return kSuiteUnavailable;
  }
  // The table lies inside the Context, so the pointer is valid only until the command's Context is
  // destroyed. Index 0 is the ANSI suite, following kServed.
  ++c->counts[i].acquired;
  *suite = i == 0 ? static_cast<const void*>(&c->ansi) : static_cast<const void*>(&c->world);
  return 0;
}

SPErr ReleaseSuite(const char* name, std::int32_t version) {
  Context* c = t_current;
  if (c == nullptr) return kSuiteUnavailable;
  const int i = name != nullptr ? ServedIndex(name, version) : -1;
  if (i < 0) {
    Note(c, "ReleaseSuite of a suite the host does not serve", name ? name : "(null)", version);
    return kSuiteUnavailable;
  }
  ++c->counts[i].released;
  return 0;
}

SPBoolean IsEqual(const char* a, const char* b) {
  return static_cast<SPBoolean>(a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

// A request for 0 bytes gets 1, because malloc(0) may return null and would look like a failure.
SPErr AllocateBlock(std::size_t size, void** block) {
  if (block == nullptr) return kSuiteUnavailable;
  *block = std::malloc(size == 0 ? 1 : size);
  return *block != nullptr ? 0 : kSuiteUnavailable;
}

SPErr FreeBlock(void* block) {
  std::free(block);
  return 0;
}

SPErr ReallocateBlock(void* block, std::size_t size, void** out) {
  if (out == nullptr) return kSuiteUnavailable;
  // realloc with size 0 may free the block, so at least 1 byte is asked for. On failure the old
  // block stays allocated and *out is left alone.
  void* moved = std::realloc(block, size == 0 ? 1 : size);
  if (moved == nullptr) return kSuiteUnavailable;
  *out = moved;
  return 0;
}

SPErr Undefined() {
  return kSuiteUnavailable;
}

// ---------------------------------------------------------------- ANSI callbacks
int AnsiSprintf(A_char* dst, const A_char* fmt, ...) {
  Context* c = t_current;
  if (dst == nullptr || fmt == nullptr) {
    Note(c, "sprintf with a null destination or format");
    return -1;
  }
  std::va_list args;
  va_start(args, fmt);
  std::va_list probe;
  va_copy(probe, args);
  // A first pass over a copy of the arguments measures the text, since a va_list cannot be walked
  // twice. The length excludes the terminator.
  const int needed = std::vsnprintf(nullptr, 0, fmt, probe);
  va_end(probe);
  int n = needed;
  if (needed < 0) {
    Note(c, "sprintf with a format the C library rejects");
  } else if (c != nullptr && dst == c->out.return_msg) {
    // return_msg is the one destination whose size the host knows.
    n = std::vsnprintf(dst, sizeof c->out.return_msg, fmt, args);
    // A length equal to the buffer size already loses a character to the terminator. vsnprintf
    // returns the untruncated length, so n may exceed what was stored.
    if (needed >= static_cast<int>(sizeof c->out.return_msg)) {
      Note(c, "sprintf text truncated to return_msg", nullptr, needed);
    }
  } else {
    // The whole text is written, needed + 1 bytes with its terminator, and the caller must have
    // room for it.
    n = std::vsnprintf(dst, static_cast<std::size_t>(needed) + 1, fmt, args);
  }
  va_end(args);
  return n;
}

A_char* AnsiStrcpy(A_char* dst, const A_char* src) {
  Context* c = t_current;
  if (dst == nullptr || src == nullptr) {
    Note(c, "strcpy with a null argument");
    return dst;
  }
  if (c != nullptr && c->strcpy_calls != nullptr) {
    // Recording is best effort: an allocation failure must not cross into the module or stop the
    // copy.
    try {
      c->strcpy_calls->emplace_back(src);
    } catch (...) {
    }
  }
  return std::strcpy(dst, src);
}

// Serves both the suite table and the one in PF_UtilCallbacks. The lambdas capture nothing, so
// they convert to plain function pointers.
template <typename Table>
void FillAnsi(Table& t) {
  t.atan = [](double x) { return std::atan(x); };
  t.atan2 = [](double y, double x) { return std::atan2(y, x); };
  t.ceil = [](double x) { return std::ceil(x); };
  t.cos = [](double x) { return std::cos(x); };
  t.exp = [](double x) { return std::exp(x); };
  t.fabs = [](double x) { return std::fabs(x); };
  t.floor = [](double x) { return std::floor(x); };
  t.fmod = [](double x, double y) { return std::fmod(x, y); };
  t.hypot = [](double x, double y) { return std::hypot(x, y); };
  t.log = [](double x) { return std::log(x); };
  t.log10 = [](double x) { return std::log10(x); };
  t.pow = [](double x, double y) { return std::pow(x, y); };
  t.sin = [](double x) { return std::sin(x); };
  t.sqrt = [](double x) { return std::sqrt(x); };
  t.tan = [](double x) { return std::tan(x); };
  t.sprintf = &AnsiSprintf;
  t.strcpy = &AnsiStrcpy;
  t.asin = [](double x) { return std::asin(x); };
  t.acos = [](double x) { return std::acos(x); };
}

// ---------------------------------------------------------------- World Suite
PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
  Context* c = t_current;
  if (format == nullptr) {
    Note(c, "PF_GetPixelFormat with a null format pointer");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  if (c != nullptr && world != nullptr) {
    for (int i = 0; i < c->world_count; ++i) {
      const WorldEntry& e = c->worlds[i];
      // Either the struct's own address or its pixel pointer identifies a world, so the module may
      // pass its own copy of the struct. A null data pointer is not compared, as it would match
      // any other world without pixels.
      if (e.pf == world || (e.data != nullptr && e.data == world->data)) {
        *format = e.format;
        return PF_Err_NONE;
      }
    }
  }
  Note(c, "PF_GetPixelFormat for a world the host did not hand over");
  *format = PF_PixelFormat_INVALID;
  return PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err NewWorld(PF_ProgPtr, A_long, A_long, PF_Boolean, PF_PixelFormat, PF_EffectWorld*) {
  Note(t_current, "PF_NewWorld is not served");
  return PF_Err_INVALID_CALLBACK;
}

PF_Err DisposeWorld(PF_ProgPtr, PF_EffectWorld*) {
  Note(t_current, "PF_DisposeWorld is not served");
  return PF_Err_INVALID_CALLBACK;
}

// ---------------------------------------------------------------- add_param
std::string JoinGroups(const std::vector<std::string>& stack) {
  std::string path;
  for (const std::string& g : stack) path += (path.empty() ? "" : "/") + g;
  return path;
}

PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def) {
  Context* c = FromRef(effect_ref);
  if (c == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  if (c->declared == nullptr) {
    Note(c, "add_param outside parameter setup");
    return PF_Err_INVALID_CALLBACK;
  }
  // Counted before the fault check, so the injected position is 1-based: a value of 3 refuses the
  // third call, which is then not recorded.
  ++c->add_param_calls;
  if (c->faults->refuse_add_param_at == c->add_param_calls) return c->faults->refuse_code;
  if (def == nullptr) {
    Note(c, "add_param with a null definition");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  try {
    // The path is taken before the stack changes, so an end marker is recorded inside the group it
    // closes, while a start marker is recorded in its parent and pushed afterwards. Start A,
    // slider, end, slider get the paths "", "A", "A" and "". An unmatched end is noted but still
    // recorded.
    std::string group = JoinGroups(c->group_stack);
    if (def->param_type == PF_Param_GROUP_END) {
      if (c->group_stack.empty()) {
        Note(c, "group end without a group start", nullptr, def->uu.id);
      } else {
        c->group_stack.pop_back();
      }
    }
    c->declared->push_back(DeclaredParam::Copy(*def, index, group));
    if (def->param_type == PF_Param_GROUP_START) c->group_stack.push_back(c->declared->back().name);
  } catch (...) {
    return PF_Err_OUT_OF_MEMORY;
  }
  return PF_Err_NONE;
}

// ---------------------------------------------------------------- registration
A_long RegistrationCallback(PF_PluginDataPtr in_ptr, const A_u_char* name,
                            const A_u_char* match_name, const A_u_char* category,
                            const A_u_char* entry_point_name, A_long kind, A_long api_version,
                            A_long api_subversion, A_long reserved_info) {
  Context* c = t_current;
  if (c == nullptr || c->registration == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  RegistrationResult& r = *c->registration;
  ++r.calls;
  r.context_matches = in_ptr == reinterpret_cast<PF_PluginDataPtr>(c);
  auto text = [&](const A_u_char* s, const char* what) {
    if (s == nullptr) {
      Note(c, "registration with a null string", what);
      return std::string();
    }
    return std::string(reinterpret_cast<const char*>(s));
  };
  try {
    // A second call overwrites the arguments of the first, and calls shows that it happened. The
    // configured answer is returned after recording, so a refused registration still reports what
    // was offered.
    r.args = RegistrationArgs{in_ptr,
                              text(name, "name"),
                              text(match_name, "match name"),
                              text(category, "category"),
                              text(entry_point_name, "entry point"),
                              kind,
                              api_version,
                              api_subversion,
                              reserved_info};
  } catch (...) {
    return PF_Err_OUT_OF_MEMORY;
  }
  return c->registration_answer;
}

// ---------------------------------------------------------------- commands
std::unique_ptr<Context> MakeContext(const CommandOptions& options) {
  auto c = std::make_unique<Context>();
  c->faults = &options.faults;
  c->basic = SPBasicSuite{&AcquireSuite, &ReleaseSuite,    &IsEqual,  &AllocateBlock,
                          &FreeBlock,    &ReallocateBlock, &Undefined};
  FillAnsi(c->ansi);
  FillAnsi(c->utils.ansi);
  c->world = PF_WorldSuite2{&NewWorld, &DisposeWorld, &GetPixelFormat};

  PF_InData& in = c->in;
  in.inter.add_param = &AddParam;
  in.utils = &c->utils;
  in.effect_ref = reinterpret_cast<PF_ProgPtr>(c.get());
  in.version = PF_SpecVersion{13, 28};
  in.appl_id = options.appl_id;
  in.time_step = 1;
  in.local_time_step = 1;
  in.time_scale = 30;
  in.downsample_x = PF_RationalScale{1, 1};
  in.downsample_y = PF_RationalScale{1, 1};
  in.pixel_aspect_ratio = PF_RationalScale{1, 1};
  in.pica_basicP = options.faults.null_basic_suite ? nullptr : &c->basic;
  c->out = options.out_data.value_or(PF_OutData{});
  return c;
}

CommandReport BuildReport(const Context& c) {
  CommandReport report;
  for (int i = 0; i < kServedCount; ++i) {
    const SuiteCount& n = c.counts[i];
    report.suites.push_back(SuiteUsage{kServed[i].name, kServed[i].version, n.acquired,
                                       n.acquired_null, n.refused, n.released});
    const std::string id = std::string(kServed[i].name) + " v" + std::to_string(kServed[i].version);
    // A release after a null acquisition is tolerated but not demanded. With acquired 2 and
    // acquired_null 1, one release is reported as unreleased, two or three pass, and four are an
    // anomaly.
    if (n.released < n.acquired) {
      report.unreleased.push_back(id + ": acquired " + std::to_string(n.acquired) + ", released " +
                                  std::to_string(n.released));
    }
    if (n.released > n.acquired + n.acquired_null) {
      report.anomalies.push_back(id + ": released " + std::to_string(n.released) +
                                 " times, acquired " +
                                 std::to_string(n.acquired + n.acquired_null));
    }
  }
  for (int i = 0; i < c.anomaly_count; ++i) report.anomalies.emplace_back(c.anomalies[i]);
  if (c.anomalies_dropped > 0) {
    report.anomalies.push_back(std::to_string(c.anomalies_dropped) + " further irregularities");
  }
  return report;
}

PF_Err Run(const Module& module, PF_Cmd cmd, const CommandOptions& options, Context& c,
           PF_ParamDef** params, PF_LayerDef* output) {
  // The previous context is put back afterwards, so a command sent from within another on the same
  // thread leaves the outer one current again. The hooks run while c is current, and after_call
  // runs even when the module threw.
  Context* const saved = t_current;
  t_current = &c;
  if (options.before_call) options.before_call();
  PF_Err err = PF_Err_NONE;
  try {
    err = module.effect_main()(cmd, &c.in, &c.out, params, output, nullptr);
  } catch (...) {
    Note(&c, "an exception escaped EffectMain");
    err = PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
  if (options.after_call) options.after_call();
  t_current = saved;
  return err;
}

// Commands other than render get an array holding only the input layer slot.
struct LayerOnlyParams {
  PF_ParamDef layer{};
  // Points at this object's own layer, so the struct must not be copied: the copy's list would
  // still refer to the original.
  PF_ParamDef* list[1] = {&layer};
  LayerOnlyParams() { layer.param_type = PF_Param_LAYER; }
};

// Undoes downsampling: 960 at 1/2 gives 960 * 2 / 1 = 1920. What the downsampling rounded away
// cannot be recovered, so 541 at 1/2 gives 1082 even for a layer of 1081. A zero denominator or a
// numerator not above zero returns the output size unchanged.
A_long FullSize(A_long output, PF_RationalScale scale) {
  if (scale.den == 0 || scale.num <= 0) return output;
  const double full = std::nearbyint(static_cast<double>(output) * scale.den / scale.num);
  return full >= 2147483647.0 ? 2147483647 : static_cast<A_long>(full);
}

}  // namespace

const SuiteUsage* CommandReport::Find(const std::string& name) const {
  for (const SuiteUsage& s : suites) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// Counts attempts on served suites, with injected failures and null results included.
int CommandReport::TotalAcquisitions() const {
  int n = 0;
  for (const SuiteUsage& s : suites) n += s.acquired + s.acquired_null + s.refused;
  return n;
}

// Keeps only the address, so the module must outlive the Host.
Host::Host(const Module& module) : module_(&module) {}

RegistrationResult Host::Register(A_long callback_result) const {
  RegistrationResult result;
  const CommandOptions options;
  auto c = MakeContext(options);
  c->registration = &result;
  c->registration_answer = callback_result;
  // The registration entry has another signature and cannot go through Run, so the saving and
  // restoring of t_current is repeated here; RegistrationCallback depends on it.
  Context* const saved = t_current;
  t_current = c.get();
  try {
    result.err = module_->plugin_data_entry()(reinterpret_cast<PF_PluginDataPtr>(c.get()),
                                              &RegistrationCallback, &c->basic,
                                              "Quenvale stand-in host", "1.0");
  } catch (...) {
    Note(c.get(), "an exception escaped PluginDataEntryFunction");
    result.err = PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
  t_current = saved;
  result.report = BuildReport(*c);
  return result;
}

CommandResult Host::Send(PF_Cmd cmd, const CommandOptions& options) const {
  // Send passes no output world and only an input layer slot, which is not enough for a render.
  if (cmd == PF_Cmd_RENDER) throw std::invalid_argument("a render goes through Host::Render");
  auto c = MakeContext(options);
  LayerOnlyParams params;
  CommandResult result;
  result.err = Run(*module_, cmd, options, *c, params.list, nullptr);
  result.out = c->out;
  result.report = BuildReport(*c);
  return result;
}

CommandResult Host::GlobalSetup(const CommandOptions& options) const {
  return Send(PF_Cmd_GLOBAL_SETUP, options);
}

ParamsSetupResult Host::ParamsSetup(const CommandOptions& options) const {
  ParamsSetupResult result;
  auto c = MakeContext(options);
  c->declared = &result.params;
  c->strcpy_calls = &result.strcpy_calls;
  c->in.num_params = 1;
  LayerOnlyParams params;
  result.err = Run(*module_, PF_Cmd_PARAMS_SETUP, options, *c, params.list, nullptr);
  // Run has already restored t_current, so the Context is passed directly. This must precede
  // BuildReport, or the note would be missing from the report.
  if (!c->group_stack.empty()) Note(c.get(), "group left open", c->group_stack.back().c_str());
  result.add_param_calls = c->add_param_calls;
  result.out = c->out;
  result.report = BuildReport(*c);
  return result;
}

AboutResult Host::About(const CommandOptions& options) const {
  AboutResult result;
  static_cast<CommandResult&>(result) = Send(PF_Cmd_ABOUT, options);
  // The length is bounded because the module may have filled return_msg without leaving a
  // terminator.
  result.text.assign(result.out.return_msg, strnlen(result.out.return_msg, 256));
  return result;
}

const std::vector<DeclaredParam>& Host::Params() const {
  // The lock is held through the setup, so concurrent callers run it once and share the result. A
  // failure throws and leaves params_ empty, so the next call tries again.
  std::lock_guard<std::mutex> lock(params_mutex_);
  if (!params_) {
    ParamsSetupResult r = ParamsSetup();
    if (r.err != PF_Err_NONE) {
      throw std::runtime_error("parameter setup failed with error " + std::to_string(r.err));
    }
    params_ = std::move(r.params);
  }
  return *params_;
}

CommandResult Host::Render(const RenderRequest& request) const {
  if (request.input == nullptr || request.output == nullptr) {
    throw std::invalid_argument("a render needs an input and an output world");
  }
  // Holds the default values when the request brings none, so that the reference below stays valid
  // to the end of the call.
  std::optional<ParamValues> defaults;
  const ParamValues& values = request.params ? *request.params : defaults.emplace(Params());
  World& output = *request.output;
  const A_long layer_w = request.layer_width != 0 ? request.layer_width
                                                  : FullSize(output.width(), request.downsample_x);
  const A_long layer_h = request.layer_height != 0
                             ? request.layer_height
                             : FullSize(output.height(), request.downsample_y);

  std::vector<PF_ParamDef> defs =
      values.Resolve(layer_w, layer_h, request.downsample_x, request.downsample_y);
  // Slot 0 is overwritten with the input layer, so Resolve must yield at least one entry.
  defs[0] = PF_ParamDef{};
  defs[0].param_type = PF_Param_LAYER;
  defs[0].u.ld = *request.input->pf();
  // This list and AddWorld below keep addresses of elements of defs, so defs must not grow or move
  // until Run returns.
  std::vector<PF_ParamDef*> list(defs.size());
  for (std::size_t i = 0; i < defs.size(); ++i) list[i] = &defs[i];

  auto c = MakeContext(request.options);
  PF_InData& in = c->in;
  in.num_params = static_cast<A_long>(defs.size());
  in.current_time = request.current_time;
  in.time_scale = request.time_scale;
  // width and height describe the layer at full size, while extent_hint is in the output world's
  // own pixels: with no layer_width given, a 960-wide output at 1/2 has width 1920 and a right
  // edge of 960.
  in.width = layer_w;
  in.height = layer_h;
  in.extent_hint = PF_Rect{0, 0, output.width(), output.height()};
  in.downsample_x = request.downsample_x;
  in.downsample_y = request.downsample_y;
  c->AddWorld(output.pf(), output.pixel_format());
  c->AddWorld(&defs[0].u.ld, request.input->pixel_format());

  CommandResult result;
  result.err = Run(*module_, PF_Cmd_RENDER, request.options, *c, list.data(), output.pf());
  result.out = c->out;
  result.report = BuildReport(*c);
  return result;
}

Host::PiplCheck Host::CheckResourceDescription() const {
  PiplCheck check;
  check.bytes = ReadPiplBytes(*module_);
  check.pipl = DecodePipl(check.bytes);
  const RegistrationResult reg = Register();
  const CommandResult gs = GlobalSetup();
  // Failures are listed without stopping, so the comparison below still runs on whatever the two
  // calls delivered.
  if (reg.err != PF_Err_NONE || reg.calls != 1) {
    check.mismatches.push_back("registration returned " + std::to_string(reg.err) + " after " +
                               std::to_string(reg.calls) + " callback call(s)");
  }
  if (gs.err != PF_Err_NONE) {
    check.mismatches.push_back("global setup returned " + std::to_string(gs.err));
  }
  for (std::string& m :
       CheckPipl(check.pipl, reg.args,
                 GlobalSetupFacts{gs.out.my_version, gs.out.out_flags, gs.out.out_flags2})) {
    check.mismatches.push_back(std::move(m));
  }
  return check;
}

}  // namespace qb::standin
