#include "ofxstandin/session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "ofxstandin/objects.h"
#include "ofxstandin/suites.h"
#include "standin/library.h"
#include "standin/module.h"

namespace qb::ofxstandin {

namespace {

std::atomic<Session*> g_serving{nullptr};

constexpr std::uint8_t kOutputFill = 0xA5;
constexpr std::uint8_t kSourceFill = 0x5A;

std::string Rect(const std::vector<double>& r) {
  std::string s;
  for (double v : r) {
    char b[32];
    std::snprintf(b, sizeof b, "%s%.17g", s.empty() ? "" : " ", v);
    s += b;
  }
  return s;
}

}  // namespace

std::size_t BytesPerChannel(Depth depth) {
  return depth == Depth::kByte ? 1 : depth == Depth::kShort ? 2 : 4;
}

const char* DepthName(Depth depth) {
  return depth == Depth::kByte    ? kOfxBitDepthByte
         : depth == Depth::kShort ? kOfxBitDepthShort
                                  : kOfxBitDepthFloat;
}

std::string BundleBinary(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(fs::path(path), ec)) return path;
  std::string name = fs::path(path).filename().string();
  const std::string suffix = ".bundle";
  if (name.size() > suffix.size() && name.ends_with(suffix))
    name.resize(name.size() - suffix.size());
#if defined(_WIN32)
  const char* arch = "Win64";
#else
  const char* arch = "Linux-x86-64";
#endif
  return (fs::path(path) / "Contents" / arch / name).string();
}

std::vector<double> ValueAt(const std::vector<double>& value, const std::vector<Key>& keys,
                            double time, bool stepped) {
  if (keys.empty()) return value;
  if (time <= keys.front().time) return keys.front().value;
  if (time >= keys.back().time) return keys.back().value;
  std::size_t i = 0;
  while (i + 1 < keys.size() && keys[i + 1].time <= time) ++i;
  const Key& a = keys[i];
  if (stepped || a.time == time) return a.value;
  const Key& b = keys[i + 1];
  const double t = (time - a.time) / (b.time - a.time);
  std::vector<double> v(a.value.size());
  for (std::size_t d = 0; d < v.size(); ++d) v[d] = a.value[d] + (b.value[d] - a.value[d]) * t;
  return v;
}

Session* Session::Serving() {
  return g_serving.load();
}

Session::Session(SessionOptions options)
    : options_(std::move(options)),
      host_props_(std::make_unique<PropertySet>(this, "host")),
      impl_(std::make_unique<Impl>()) {
  PropertySet& h = *host_props_;
  h.SetStrings(kOfxPropType, {kOfxTypeImageEffectHost});
  h.SetStrings(kOfxPropName, {"org.quenvale.ofxstandin"});
  h.SetStrings(kOfxPropLabel, {"Quenvale OFX stand-in host"});
  h.SetInts(kOfxPropAPIVersion, {1, 4});
  h.SetInts(kOfxPropVersion, {1, 0, 0});
  h.SetStrings(kOfxPropVersionLabel, {"1.0"});
  h.SetInts(kOfxImageEffectHostPropIsBackground, {1});
  h.SetStrings(kOfxImageEffectPropSupportedContexts,
               {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral});
  h.SetStrings(kOfxImageEffectPropSupportedPixelDepths,
               {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat});
  h.SetStrings(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA});
  h.SetInts(kOfxImageEffectPropSupportsTiles, {0});
  h.SetInts(kOfxImageEffectPropSupportsMultiResolution, {0});
  h.SetInts(kOfxImageEffectPropTemporalClipAccess, {0});
  h.SetInts(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
  h.SetInts(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
  h.SetInts(kOfxImageEffectPropSetableFrameRate, {0});
  h.SetInts(kOfxImageEffectPropSetableFielding, {0});
  h.SetInts(kOfxParamHostPropSupportsStrChoice, {0});
  h.SetInts(kOfxParamHostPropSupportsChoiceAnimation, {0});
  h.SetInts(kOfxParamHostPropSupportsBooleanAnimation, {0});
  h.SetInts(kOfxParamHostPropSupportsStringAnimation, {0});
  h.SetInts(kOfxParamHostPropMaxParameters, {-1});
  h.SetInts(kOfxParamHostPropMaxPages, {0});
  h.SetStrings(kOfxImageEffectHostPropNativeOrigin,
               {kOfxImageEffectHostPropNativeOriginBottomLeft});

  // A host has run threads long before it loads a plug-in; runtimes that
  // start a helper thread with the process's first one (a sanitizer's) have
  // done so before Render's threads are counted.
  std::thread([] {}).join();

  Impl& m = *impl_;
  m.host.host = h.handle();
  m.host.fetchSuite = FetchSuite;

  const std::string binary = BundleBinary(standin::NativeModulePath(options_.binary));
  std::string why;
  m.library = standin::OpenLibrary(binary, why);
  if (m.library == nullptr) throw std::runtime_error("cannot load " + binary + ": " + why);
  const auto count =
      standin::LibraryFunction<OfxGetNumberOfPluginsFunc>(m.library, "OfxGetNumberOfPlugins");
  const auto get = standin::LibraryFunction<OfxGetPluginFunc>(m.library, "OfxGetPlugin");
  if (count == nullptr || get == nullptr) {
    standin::CloseLibrary(m.library);
    throw std::runtime_error(binary + " does not export OfxGetNumberOfPlugins and OfxGetPlugin");
  }
  g_serving.store(this);
  if (const auto set_host = standin::LibraryFunction<OfxSetHostFunc>(m.library, "OfxSetHost")) {
    report_.actions.push_back("OfxSetHost -> " + std::to_string(set_host(&m.host)));
  }
  // A refused binary leaves nothing behind: no library, no host serving.
  const auto refuse = [&](const std::string& reason) {
    standin::CloseLibrary(m.library);
    Session* self = this;
    g_serving.compare_exchange_strong(self, nullptr);
    throw std::runtime_error(binary + reason);
  };
  const int n = count();
  if (options_.plugin < 0 || options_.plugin >= n) {
    refuse(" holds " + std::to_string(n) + " plug-ins, not #" + std::to_string(options_.plugin));
  }
  m.plugin = get(options_.plugin);
  if (m.plugin == nullptr || m.plugin->pluginApi == nullptr ||
      std::strcmp(m.plugin->pluginApi, kOfxImageEffectPluginApi) != 0 ||
      m.plugin->apiVersion != kOfxImageEffectPluginApiVersion || m.plugin->mainEntry == nullptr ||
      m.plugin->setHost == nullptr || m.plugin->pluginIdentifier == nullptr) {
    refuse(": plug-in #" + std::to_string(options_.plugin) +
           " is no image effect of API version 1");
  }
  m.plugin->setHost(&m.host);
}

Session::~Session() {
  Unload();
  if (impl_->library != nullptr) standin::CloseLibrary(impl_->library);
  Session* self = this;
  g_serving.compare_exchange_strong(self, nullptr);
}

// ---------------------------------------------------------------- bookkeeping
void Session::Enter(Suite suite, const char* fn) {
  std::lock_guard lock(mutex_);
  if (!impl_->fetched[static_cast<int>(suite)] && seen_unfetched_.insert(fn).second) {
    report_.faults.push_back(std::string(fn) + " called, but its suite was never fetched");
  }
  PoisonHandedStrings();
}

// A string handed out before is the plug-in's no longer. Called with the
// mutex held.
void Session::PoisonHandedStrings() {
  for (; poisoned_ < handed_.size(); ++poisoned_) {
    std::fill(handed_[poisoned_]->begin(), handed_[poisoned_]->end(), '~');
  }
}

void Session::Fault(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (report_.faults.size() < 200) report_.faults.push_back(text);
}

char* Session::HandOut(const std::string& value) {
  std::lock_guard lock(mutex_);
  handed_.push_back(std::make_unique<std::string>(value));
  return handed_.back()->data();
}

void Session::KeepHandedString(const char* given) {
  std::lock_guard lock(mutex_);
  for (const auto& [p, copy] : given_) {
    if (p == given) return;
  }
  given_.emplace_back(given, given);
}

void Session::NoteMessage(const std::string& text) {
  std::lock_guard lock(mutex_);
  report_.messages.push_back(text);
}

void Session::NoteThreads(int n) {
  std::lock_guard lock(mutex_);
  report_.max_render_threads = std::max(report_.max_render_threads, n);
}

void Session::NoteImageMemory(std::size_t held) {
  std::lock_guard lock(mutex_);
  report_.image_memory_peak = std::max(report_.image_memory_peak, held);
}

const void* Session::Fetch(const char* name, int version) {
  const std::string asked = std::string(name ? name : "(null)") + " v" + std::to_string(version);
  const void* suite = name ? SuiteFor(name, version) : nullptr;
  std::lock_guard lock(mutex_);
  if (suite == nullptr) {
    report_.suites_refused.push_back(asked);
    return nullptr;
  }
  if (std::find(report_.suites_fetched.begin(), report_.suites_fetched.end(), asked) ==
      report_.suites_fetched.end()) {
    report_.suites_fetched.push_back(asked);
  }
  impl_->fetched[static_cast<int>(SuiteKind(name))] = true;
  return suite;
}

OfxStatus Session::Call(const char* action, const void* handle, PropertySet* in, PropertySet* out) {
  Impl& m = *impl_;
  m.action = action;
  const bool render = std::strcmp(action, kOfxImageEffectActionRender) == 0;
  const int threads_before = render ? standin::ProcessThreads() : 0;
  m.in_render = render;
  OfxStatus status = kOfxStatFailed;
  try {
    status = m.plugin->mainEntry(action, handle, in ? in->handle() : nullptr,
                                 out ? out->handle() : nullptr);
  } catch (...) {
    Fault(std::string("an exception left the entry point in ") + action);
  }
  m.in_render = false;
  if (render) {
    const int threads_after = standin::ProcessThreadsSettledAt(threads_before);
    if (threads_after > threads_before) {
      Fault("Render returned with " + std::to_string(threads_after) + " threads, " +
            std::to_string(threads_before) + " before it");
    }
  }
  {
    std::lock_guard lock(mutex_);
    PoisonHandedStrings();
  }
  if (!m.images.empty()) {
    Fault(std::to_string(m.images.size()) + " image(s) of clip " + m.images.front()->clip +
          " not released by the end of " + action);
    m.images.clear();
  }
  report_.actions.push_back(std::string(action) + " -> " + std::to_string(status));
  m.action = "";
  return status;
}

// ---------------------------------------------------------------- actions
namespace {

std::unique_ptr<Effect> NewEffect(Session* s, bool instance, const char* what) {
  auto e = std::make_unique<Effect>();
  e->instance = instance;
  e->props = std::make_unique<PropertySet>(s, what);
  e->params.descriptor = !instance;
  e->params.props = std::make_unique<PropertySet>(s, std::string(what) + " parameter set");
  e->props->SetStrings(kOfxPropType,
                       {instance ? kOfxTypeImageEffectInstance : kOfxTypeImageEffect});
  return e;
}

void CopyProps(const PropertySet& from, PropertySet& to) {
  for (const auto& [name, p] : from.all()) to.Define(name, p.type) = p;
}

bool Accepted(OfxStatus s) {
  return s == kOfxStatOK || s == kOfxStatReplyDefault;
}

}  // namespace

bool Session::Describe() {
  Impl& m = *impl_;
  if (!m.loaded) {
    const OfxStatus s = Call(kOfxActionLoad, nullptr, nullptr, nullptr);
    if (!Accepted(s)) {
      Fault("Load failed: " + std::to_string(s));
      return false;
    }
    m.loaded = true;
  }
  m.descriptor = NewEffect(this, false, "effect descriptor");
  OfxStatus s = Call(kOfxActionDescribe, m.descriptor.get(), nullptr, nullptr);
  if (s != kOfxStatOK) {
    Fault("Describe failed: " + std::to_string(s));
    return false;
  }
  m.context_descriptor = NewEffect(this, false, "context descriptor");
  CopyProps(*m.descriptor->props, *m.context_descriptor->props);
  PropertySet in(this, "DescribeInContext arguments");
  in.SetStrings(kOfxImageEffectPropContext, {options_.context});
  s = Call(kOfxImageEffectActionDescribeInContext, m.context_descriptor.get(), &in, nullptr);
  if (s != kOfxStatOK) {
    Fault("DescribeInContext(" + options_.context + ") failed: " + std::to_string(s));
    return false;
  }
  for (const char* clip : {kOfxImageEffectOutputClipName, kOfxImageEffectSimpleSourceClipName}) {
    if (m.context_descriptor->FindClip(clip) == nullptr) {
      Fault(std::string("the ") + options_.context + " context has no clip " + clip);
    }
  }
  m.described = true;
  return true;
}

namespace {

OfxRectD CanonicalRod(const FrameJob& job) {
  const double s = job.render_scale;
  const double w = job.full_width > 0 ? job.full_width : job.source.width / s;
  const double h = job.full_height > 0 ? job.full_height : job.source.height / s;
  return {job.x1 / s, job.y1 / s, job.x1 / s + w, job.y1 / s + h};
}

OfxRectI Bounds(const FrameJob& job) {
  return {job.x1, job.y1, job.x1 + job.source.width, job.y1 + job.source.height};
}

}  // namespace

void Session::SetUpInstance(const FrameJob& first) {
  Impl& m = *impl_;
  m.instance = NewEffect(this, true, "effect instance");
  Effect& e = *m.instance;
  CopyProps(*m.context_descriptor->props, *e.props);
  e.props->SetStrings(kOfxPropType, {kOfxTypeImageEffectInstance});
  e.props->SetStrings(kOfxImageEffectPropContext, {options_.context});
  e.props->SetPointer(kOfxPropInstanceData, nullptr);
  const OfxRectD rod = CanonicalRod(first);
  e.props->SetDoubles(kOfxImageEffectPropProjectSize, {rod.x2 - rod.x1, rod.y2 - rod.y1});
  e.props->SetDoubles(kOfxImageEffectPropProjectOffset, {rod.x1, rod.y1});
  e.props->SetDoubles(kOfxImageEffectPropProjectExtent, {rod.x2, rod.y2});
  e.props->SetDoubles(kOfxImageEffectPropProjectPixelAspectRatio, {1.0});
  e.props->SetDoubles(kOfxImageEffectInstancePropEffectDuration, {1.0});
  e.props->SetInts(kOfxPropIsInteractive, {0});
  if (options_.frame_rate > 0)
    e.props->SetDoubles(kOfxImageEffectPropFrameRate, {options_.frame_rate});
  for (const auto& p : m.context_descriptor->params.params) {
    auto q = std::make_unique<Param>();
    q->name = p->name;
    q->type = p->type;
    q->props = std::make_unique<PropertySet>(this, "parameter " + p->name);
    CopyProps(*p->props, *q->props);
    q->props->SetStrings(kOfxPropType, {kOfxTypeParameterInstance});
    q->value = p->props->Doubles(kOfxParamPropDefault);
    if (p->props->String(kOfxParamPropDefaultCoordinateSystem) == kOfxParamCoordinatesNormalised) {
      // A normalised default is the host's to turn canonical: positions
      // from the project's offset, sizes without it.
      const std::string kind = p->props->String(kOfxParamPropDoubleType);
      const bool absolute = kind == kOfxParamDoubleTypeXYAbsolute ||
                            kind == kOfxParamDoubleTypeXAbsolute ||
                            kind == kOfxParamDoubleTypeYAbsolute;
      const bool y_only = kind == kOfxParamDoubleTypeY || kind == kOfxParamDoubleTypeYAbsolute;
      const double size[2] = {rod.x2 - rod.x1, rod.y2 - rod.y1};
      const double offset[2] = {rod.x1, rod.y1};
      for (std::size_t d = 0; d < q->value.size() && d < 2; ++d) {
        const std::size_t axis = y_only ? 1 : d;
        q->value[d] = q->value[d] * size[axis] + (absolute ? offset[axis] : 0.0);
      }
    }
    e.params.params.push_back(std::move(q));
  }
  CopyProps(*m.context_descriptor->params.props, *e.params.props);
  e.params.descriptor = false;
  for (const auto& [name, setting] : options_.params) {
    Param* p = e.params.Find(name);
    if (p == nullptr) {
      Fault("a value for the undeclared parameter " + name);
      continue;
    }
    if (!setting.value.empty()) p->value = setting.value;
    p->keys = setting.keys;
  }
  for (const auto& c : m.context_descriptor->clips) {
    auto clip = std::make_unique<Clip>();
    clip->effect = &e;
    clip->name = c->name;
    clip->props = std::make_unique<PropertySet>(this, "clip " + c->name);
    CopyProps(*c->props, *clip->props);
    e.clips.push_back(std::move(clip));
  }
  SetClipFacts(first);
}

void Session::SetClipFacts(const FrameJob& job) {
  for (const auto& clip : impl_->instance->clips) {
    PropertySet& c = *clip->props;
    c.SetStrings(kOfxPropName, {clip->name});
    c.SetStrings(kOfxPropType, {kOfxTypeClip});
    c.SetInts(kOfxImageClipPropConnected, {1});
    c.SetStrings(kOfxImageEffectPropPixelDepth, {DepthName(job.source.depth)});
    c.SetStrings(kOfxImageClipPropUnmappedPixelDepth, {DepthName(job.source.depth)});
    c.SetStrings(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
    c.SetStrings(kOfxImageClipPropUnmappedComponents, {kOfxImageComponentRGBA});
    c.SetStrings(kOfxImageEffectPropPreMultiplication, {job.premultiplication});
    c.SetDoubles(kOfxImagePropPixelAspectRatio, {1.0});
    c.SetStrings(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
    c.SetInts(kOfxImageClipPropContinuousSamples, {0});
    c.SetDoubles(kOfxImageEffectPropFrameRange, {job.time, job.time});
    if (options_.frame_rate > 0) c.SetDoubles(kOfxImageEffectPropFrameRate, {options_.frame_rate});
  }
}

bool Session::CreateInstance(const FrameJob& first) {
  Impl& m = *impl_;
  SetUpInstance(first);
  const OfxStatus s = Call(kOfxActionCreateInstance, m.instance.get(), nullptr, nullptr);
  if (!Accepted(s)) {
    Fault("CreateInstance failed: " + std::to_string(s));
    return false;
  }
  clip_prefs_ = std::make_unique<PropertySet>(this, "clip preferences");
  PropertySet& out = *clip_prefs_;
  for (const auto& clip : m.instance->clips) {
    out.SetStrings(kOfxImageClipPropComponents_ + clip->name, {kOfxImageComponentRGBA});
    out.SetStrings(kOfxImageClipPropDepth_ + clip->name, {DepthName(first.source.depth)});
    out.SetDoubles(kOfxImageClipPropPAR_ + clip->name, {1.0});
  }
  out.SetDoubles(kOfxImageEffectPropFrameRate, {options_.frame_rate > 0 ? options_.frame_rate : 0});
  out.SetStrings(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
  out.SetStrings(kOfxImageEffectPropPreMultiplication, {first.premultiplication});
  out.SetInts(kOfxImageClipPropContinuousSamples, {0});
  out.SetInts(kOfxImageEffectFrameVarying, {0});
  const OfxStatus p =
      Call(kOfxImageEffectActionGetClipPreferences, m.instance.get(), nullptr, &out);
  if (!Accepted(p)) Fault("GetClipPreferences failed: " + std::to_string(p));
  return true;
}

void Session::DestroyInstance() {
  Impl& m = *impl_;
  if (!m.instance) return;
  const OfxStatus s = Call(kOfxActionDestroyInstance, m.instance.get(), nullptr, nullptr);
  if (!Accepted(s)) Fault("DestroyInstance failed: " + std::to_string(s));
  m.instance.reset();
  // Image memory is the instance's: a block it kept is lost to the host.
  if (!m.memory.empty()) {
    Fault(std::to_string(m.memory.size()) + " block(s) of image memory never freed");
    m.memory.clear();
  }
}

Picture Session::RenderFrame(const FrameJob& job) {
  Impl& m = *impl_;
  Effect& e = *m.instance;
  SetClipFacts(job);
  const OfxRectD rod = CanonicalRod(job);
  const OfxRectI bounds = Bounds(job);
  const std::vector<double> rod_v = {rod.x1, rod.y1, rod.x2, rod.y2};
  const std::vector<double> scale = {job.render_scale, job.render_scale};

  m.job = &job;
  m.source = std::make_unique<PixelBuffer>(job.source, job.source_negative_row_bytes,
                                           job.row_padding, kSourceFill);
  const PixelBuffer source_before = *m.source;
  m.output =
      std::make_unique<PixelBuffer>(job.source.width, job.source.height, job.source.depth,
                                    job.output_negative_row_bytes, job.row_padding, kOutputFill);

  PropertySet rod_in(this, "GetRegionOfDefinition arguments"),
      rod_out(this, "region of definition");
  rod_in.SetDoubles(kOfxPropTime, {job.time});
  rod_in.SetDoubles(kOfxImageEffectPropRenderScale, scale);
  rod_out.SetDoubles(kOfxImageEffectPropRegionOfDefinition, rod_v);
  OfxStatus s = Call(kOfxImageEffectActionGetRegionOfDefinition, &e, &rod_in, &rod_out);
  if (!Accepted(s)) Fault("GetRegionOfDefinition failed: " + std::to_string(s));
  if (rod_out.Doubles(kOfxImageEffectPropRegionOfDefinition) != rod_v) {
    Fault("region of definition " + Rect(rod_out.Doubles(kOfxImageEffectPropRegionOfDefinition)) +
          ", not the source's " + Rect(rod_v));
  }

  // The region asked for is the render window's, canonical; the answer
  // starts as that region.
  const OfxRectI window = job.render_window.value_or(bounds);
  const double sc = job.render_scale;
  const std::vector<double> asked = {window.x1 / sc, window.y1 / sc, window.x2 / sc,
                                     window.y2 / sc};
  PropertySet roi_in(this, "GetRegionsOfInterest arguments"), roi_out(this, "regions of interest");
  roi_in.SetDoubles(kOfxPropTime, {job.time});
  roi_in.SetDoubles(kOfxImageEffectPropRenderScale, scale);
  roi_in.SetDoubles(kOfxImageEffectPropRegionOfInterest, job.render_window ? asked : rod_v);
  const std::string roi_name =
      std::string(kOfxImageClipPropRoI_) + kOfxImageEffectSimpleSourceClipName;
  roi_out.SetDoubles(roi_name, job.render_window ? asked : rod_v);
  s = Call(kOfxImageEffectActionGetRegionsOfInterest, &e, &roi_in, &roi_out);
  if (!Accepted(s)) Fault("GetRegionsOfInterest failed: " + std::to_string(s));
  const std::vector<double> roi = roi_out.Doubles(roi_name);
  if (roi.size() != 4 || roi[0] > rod.x1 || roi[1] > rod.y1 || roi[2] < rod.x2 || roi[3] < rod.y2) {
    Fault("region of interest " + Rect(roi) + " leaves out part of the source " + Rect(rod_v));
  }

  const std::vector<int> window_v = {window.x1, window.y1, window.x2, window.y2};

  PropertySet id_in(this, "IsIdentity arguments"), id_out(this, "IsIdentity answer");
  id_in.SetDoubles(kOfxPropTime, {job.time});
  id_in.SetStrings(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
  id_in.SetInts(kOfxImageEffectPropRenderWindow, window_v);
  id_in.SetDoubles(kOfxImageEffectPropRenderScale, scale);
  id_out.SetStrings(kOfxPropName, {""});
  id_out.SetDoubles(kOfxPropTime, {job.time});
  s = Call(kOfxImageEffectActionIsIdentity, &e, &id_in, &id_out);
  if (s == kOfxStatOK) {
    report_.actions.push_back("identity: " + id_out.String(kOfxPropName));
    m.job = nullptr;
    return job.source;
  }
  if (s != kOfxStatReplyDefault) Fault("IsIdentity failed: " + std::to_string(s));

  PropertySet seq(this, "sequence render arguments");
  seq.SetDoubles(kOfxImageEffectPropFrameRange, {job.time, job.time});
  seq.SetDoubles(kOfxImageEffectPropFrameStep, {1.0});
  seq.SetInts(kOfxPropIsInteractive, {0});
  seq.SetDoubles(kOfxImageEffectPropRenderScale, scale);
  seq.SetInts(kOfxImageEffectPropSequentialRenderStatus, {1});
  seq.SetInts(kOfxImageEffectPropInteractiveRenderStatus, {0});
  s = Call(kOfxImageEffectActionBeginSequenceRender, &e, &seq, nullptr);
  if (!Accepted(s)) Fault("BeginSequenceRender failed: " + std::to_string(s));

  PropertySet in(this, "Render arguments");
  in.SetDoubles(kOfxPropTime, {job.time});
  in.SetStrings(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
  in.SetInts(kOfxImageEffectPropRenderWindow, window_v);
  in.SetDoubles(kOfxImageEffectPropRenderScale, scale);
  in.SetInts(kOfxImageEffectPropSequentialRenderStatus, {1});
  in.SetInts(kOfxImageEffectPropInteractiveRenderStatus, {0});
  in.SetInts(kOfxImageEffectPropRenderQualityDraft, {0});
  const OfxStatus rendered = Call(kOfxImageEffectActionRender, &e, &in, nullptr);
  if (rendered != kOfxStatOK) Fault("Render failed: " + std::to_string(rendered));

  s = Call(kOfxImageEffectActionEndSequenceRender, &e, &seq, nullptr);
  if (!Accepted(s)) Fault("EndSequenceRender failed: " + std::to_string(s));
  m.job = nullptr;

  const std::size_t outside =
      m.output->ChangedOutside(window.x1 - bounds.x1, window.x2 - bounds.x1, bounds.y2 - window.y2,
                               bounds.y2 - window.y1, kOutputFill);
  if (outside != 0) {
    Fault(std::to_string(outside) + " byte(s) written outside the render window " +
          Rect({double(window.x1), double(window.y1), double(window.x2), double(window.y2)}));
  }
  if (!m.source->SameBytes(source_before)) Fault("the source image was written to");
  Picture out = m.output->Read();
  m.source.reset();
  m.output.reset();
  if (rendered != kOfxStatOK) return {};
  return out;
}

std::vector<Picture> Session::Render(const std::vector<FrameJob>& frames) {
  Impl& m = *impl_;
  std::vector<Picture> pictures;
  if (frames.empty()) return pictures;
  if (!m.described && !Describe()) return pictures;
  if (options_.instance_per_frame) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (i > 0) {
        m.loaded = false;  // Load again, without Unload: as MLT does
        if (!Describe()) return pictures;
      }
      if (!CreateInstance(frames[i])) return pictures;
      pictures.push_back(RenderFrame(frames[i]));
      DestroyInstance();
    }
    return pictures;
  }
  if (!CreateInstance(frames.front())) return pictures;
  for (const FrameJob& job : frames) pictures.push_back(RenderFrame(job));
  DestroyInstance();
  return pictures;
}

void Session::Unload() {
  Impl& m = *impl_;
  if (!m.loaded || m.unloaded) return;
  DestroyInstance();
  for (const auto& [p, copy] : given_) {
    if (copy != p) {
      Fault("a string handed to the host changed after its call: \"" + copy + "\"");
      break;
    }
  }
  const OfxStatus s = Call(kOfxActionUnload, nullptr, nullptr, nullptr);
  if (!Accepted(s)) Fault("Unload failed: " + std::to_string(s));
  if (!m.allocations.empty()) {
    Fault(std::to_string(m.allocations.size()) + " block(s) of the memory suite never freed");
  }
  m.unloaded = true;
}

// ---------------------------------------------------------------- views
const PropertySet* Session::descriptor() const {
  return impl_->descriptor ? impl_->descriptor->props.get() : nullptr;
}

const PropertySet* Session::context_descriptor() const {
  return impl_->context_descriptor ? impl_->context_descriptor->props.get() : nullptr;
}

std::vector<DeclaredParam> Session::params() const {
  std::vector<DeclaredParam> out;
  if (!impl_->context_descriptor) return out;
  for (const auto& p : impl_->context_descriptor->params.params) {
    out.push_back({p->name, p->type, p->props.get()});
  }
  return out;
}

std::vector<std::string> Session::clips() const {
  std::vector<std::string> out;
  if (!impl_->context_descriptor) return out;
  for (const auto& c : impl_->context_descriptor->clips) out.push_back(c->name);
  return out;
}

const PropertySet* Session::clip(const std::string& name) const {
  if (!impl_->context_descriptor) return nullptr;
  const Clip* c = impl_->context_descriptor->FindClip(name);
  return c ? c->props.get() : nullptr;
}

}  // namespace qb::ofxstandin
