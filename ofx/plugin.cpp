// The OFX plug-in's glue: the two exports, the action dispatch and the
// reading of the host's properties. Parameters are described and read in
// ofx_params.cpp, pixels travel in pixel_routes.cpp, and the geometry and
// time arithmetic is frame_mapping.cpp's.
//
// State: the one writable object is the host pointer that setHost hands over
// (an atomic, as hosts may call setHost again, and Load for every frame
// without Unload); suites are fetched from it for each action, which the
// host serves as the same pointers every time. An instance holds nothing, so
// creating one costs nothing; every value is read at the render's time.
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "core/identity.h"
#include "ofx/frame_mapping.h"
#include "ofx/ofx_params.h"
#include "ofx/pixel_routes.h"
#include "ofx/suites.h"
#include "render/settings_from_values.h"

namespace qb::ofx {

bool FetchSuites(const OfxHost* host, Suites& out) {
  out = {};
  if (host == nullptr || host->fetchSuite == nullptr) return false;
  out.prop =
      static_cast<const OfxPropertySuiteV1*>(host->fetchSuite(host->host, kOfxPropertySuite, 1));
  out.effect = static_cast<const OfxImageEffectSuiteV1*>(
      host->fetchSuite(host->host, kOfxImageEffectSuite, 1));
  out.param =
      static_cast<const OfxParameterSuiteV1*>(host->fetchSuite(host->host, kOfxParameterSuite, 1));
  const OfxPropertySuiteV1* p = out.prop;
  const OfxImageEffectSuiteV1* e = out.effect;
  const OfxParameterSuiteV1* m = out.param;
  return p != nullptr && e != nullptr && m != nullptr && p->propSetString != nullptr &&
         p->propSetDouble != nullptr && p->propSetInt != nullptr && p->propGetPointer != nullptr &&
         p->propGetString != nullptr && p->propGetDouble != nullptr && p->propGetInt != nullptr &&
         p->propGetIntN != nullptr && p->propGetDoubleN != nullptr &&
         p->propSetDoubleN != nullptr && e->getPropertySet != nullptr &&
         e->getParamSet != nullptr && e->clipDefine != nullptr && e->clipGetHandle != nullptr &&
         e->clipGetImage != nullptr && e->clipReleaseImage != nullptr &&
         e->clipGetRegionOfDefinition != nullptr && m->paramDefine != nullptr &&
         m->paramGetHandle != nullptr && m->paramGetValueAtTime != nullptr;
}

namespace {

constexpr char kGrouping[] = "Blur";

std::atomic<const OfxHost*> g_host{nullptr};

void SetHost(OfxHost* host) {
  g_host.store(host, std::memory_order_release);
}

// A string property compared at once: the host's string is valid only until
// the next call.
bool StringIs(const Suites& s, OfxPropertySetHandle props, const char* name, const char* want) {
  char* value = nullptr;
  if (props == nullptr || s.prop->propGetString(props, name, 0, &value) != kOfxStatOK ||
      value == nullptr) {
    return false;
  }
  return std::strcmp(value, want) == 0;
}

double DoubleOr(const Suites& s, OfxPropertySetHandle props, const char* name, int index,
                double fallback) {
  double v = 0.0;
  if (props == nullptr || s.prop->propGetDouble(props, name, index, &v) != kOfxStatOK) {
    return fallback;
  }
  return v;
}

OfxStatus Describe(const Suites& s, OfxImageEffectHandle effect) {
  OfxPropertySetHandle p = nullptr;
  if (s.effect->getPropertySet(effect, &p) != kOfxStatOK || p == nullptr)
    return kOfxStatErrBadHandle;
  OfxStatus st = kOfxStatOK;
  auto check = [&](OfxStatus r) {
    if (st == kOfxStatOK && r != kOfxStatOK) st = r;
  };
  // What the host must take: the label, contexts and depths. The rest a host
  // that lacks a property may refuse; its default is then the host's.
  auto may = [](OfxStatus) {};
  check(s.prop->propSetString(p, kOfxPropLabel, 0, identity::kDisplayName));
  may(s.prop->propSetString(p, kOfxImageEffectPluginPropGrouping, 0, kGrouping));
  may(s.prop->propSetString(p, kOfxPropPluginDescription, 0, identity::kDescription));
  check(s.prop->propSetString(p, kOfxImageEffectPropSupportedContexts, 0,
                              kOfxImageEffectContextFilter));
  check(s.prop->propSetString(p, kOfxImageEffectPropSupportedContexts, 1,
                              kOfxImageEffectContextGeneral));
  check(s.prop->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthByte));
  check(s.prop->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 1, kOfxBitDepthShort));
  check(s.prop->propSetString(p, kOfxImageEffectPropSupportedPixelDepths, 2, kOfxBitDepthFloat));
  may(s.prop->propSetString(p, kOfxImageEffectPluginRenderThreadSafety, 0,
                            kOfxImageEffectRenderFullySafe));
  may(s.prop->propSetInt(p, kOfxImageEffectPluginPropHostFrameThreading, 0, 0));
  may(s.prop->propSetInt(p, kOfxImageEffectPropSupportsTiles, 0, 0));
  may(s.prop->propSetInt(p, kOfxImageEffectPropSupportsMultiResolution, 0, 0));
  may(s.prop->propSetInt(p, kOfxImageEffectPropTemporalClipAccess, 0, 0));
  may(s.prop->propSetInt(p, kOfxImageEffectPropSupportsMultipleClipDepths, 0, 0));
  may(s.prop->propSetInt(p, kOfxImageEffectPropSupportsMultipleClipPARs, 0, 0));
  may(s.prop->propSetInt(p, kOfxImageEffectPluginPropFieldRenderTwiceAlways, 0, 0));
  return st;
}

OfxStatus DescribeClip(const Suites& s, OfxImageEffectHandle effect, const char* name) {
  OfxPropertySetHandle c = nullptr;
  const OfxStatus defined = s.effect->clipDefine(effect, name, &c);
  if (defined != kOfxStatOK) return defined;
  if (c == nullptr) return kOfxStatErrBadHandle;
  OfxStatus st =
      s.prop->propSetString(c, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  // Hints a host may not know on a clip.
  s.prop->propSetInt(c, kOfxImageEffectPropSupportsTiles, 0, 0);
  s.prop->propSetInt(c, kOfxImageEffectPropTemporalClipAccess, 0, 0);
  return st;
}

OfxStatus DescribeInContext(const Suites& s, OfxImageEffectHandle effect) {
  OfxStatus st = DescribeClip(s, effect, kOfxImageEffectSimpleSourceClipName);
  if (st == kOfxStatOK) st = DescribeClip(s, effect, kOfxImageEffectOutputClipName);
  if (st != kOfxStatOK) return st;
  OfxParamSetHandle set = nullptr;
  if (s.effect->getParamSet(effect, &set) != kOfxStatOK || set == nullptr) {
    return kOfxStatErrBadHandle;
  }
  return DescribeParams(s, set);
}

OfxImageClipHandle Clip(const Suites& s, OfxImageEffectHandle effect, const char* name,
                        OfxPropertySetHandle* props) {
  OfxImageClipHandle clip = nullptr;
  if (s.effect->clipGetHandle(effect, name, &clip, props) != kOfxStatOK) return nullptr;
  return clip;
}

// The output is premultiplied unless the source is straight, in which case
// it stays straight, as the frei0r route gives it back; it changes with time
// whatever the parameters.
OfxStatus GetClipPreferences(const Suites& s, OfxImageEffectHandle effect,
                             OfxPropertySetHandle outArgs) {
  OfxPropertySetHandle source = nullptr;
  Clip(s, effect, kOfxImageEffectSimpleSourceClipName, &source);
  const bool straight =
      StringIs(s, source, kOfxImageEffectPropPreMultiplication, kOfxImageUnPreMultiplied);
  s.prop->propSetString(outArgs, kOfxImageEffectPropPreMultiplication, 0,
                        straight ? kOfxImageUnPreMultiplied : kOfxImagePreMultiplied);
  s.prop->propSetInt(outArgs, kOfxImageEffectFrameVarying, 0, 1);
  return kOfxStatOK;
}

// Region of definition and the region of interest are both the source's
// whole extent: the melt reaches anywhere in the layer.
OfxStatus SourceExtent(const Suites& s, OfxImageEffectHandle effect, OfxPropertySetHandle inArgs,
                       OfxPropertySetHandle outArgs, const char* outName) {
  OfxImageClipHandle source = Clip(s, effect, kOfxImageEffectSimpleSourceClipName, nullptr);
  if (source == nullptr) return kOfxStatReplyDefault;
  const OfxTime time = DoubleOr(s, inArgs, kOfxPropTime, 0, 0.0);
  OfxRectD rod{};
  if (s.effect->clipGetRegionOfDefinition(source, time, &rod) != kOfxStatOK) {
    return kOfxStatReplyDefault;
  }
  const double r[4] = {rod.x1, rod.y1, rod.x2, rod.y2};
  return s.prop->propSetDoubleN(outArgs, outName, 4, r) == kOfxStatOK ? kOfxStatOK
                                                                      : kOfxStatReplyDefault;
}

// An image fetched in Render, released when the action ends.
class FetchedImage {
 public:
  FetchedImage(const Suites& s, OfxImageClipHandle clip, OfxTime time) : s_(s) {
    if (clip != nullptr && s.effect->clipGetImage(clip, time, nullptr, &props_) != kOfxStatOK) {
      props_ = nullptr;
    }
  }
  ~FetchedImage() {
    if (props_ != nullptr) s_.effect->clipReleaseImage(props_);
  }
  FetchedImage(const FetchedImage&) = delete;
  FetchedImage& operator=(const FetchedImage&) = delete;

  OfxPropertySetHandle props() const { return props_; }

 private:
  const Suites& s_;
  OfxPropertySetHandle props_ = nullptr;
};

// A frame buffer from the host's image memory, locked while it lives: the
// host accounts for it and may pool it. A host that does not serve image
// memory gets one of the process's heap instead.
class HostBlock {
 public:
  HostBlock(const Suites& s, OfxImageEffectHandle effect, std::size_t bytes) : s_(s) {
    if (bytes == 0) return;
    const OfxImageEffectSuiteV1& e = *s.effect;
    if (e.imageMemoryAlloc == nullptr || e.imageMemoryFree == nullptr ||
        e.imageMemoryLock == nullptr || e.imageMemoryUnlock == nullptr) {
      own_ = std::make_unique_for_overwrite<float[]>((bytes + sizeof(float) - 1) / sizeof(float));
      data_ = own_.get();
      return;
    }
    if (e.imageMemoryAlloc(effect, bytes, &memory_) != kOfxStatOK) memory_ = nullptr;
    if (memory_ != nullptr && e.imageMemoryLock(memory_, &data_) != kOfxStatOK) data_ = nullptr;
    if (data_ == nullptr) Release();
  }
  ~HostBlock() { Release(); }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;

  // Null when the host had no memory to give.
  void* data() const { return data_; }

 private:
  void Release() {
    if (memory_ == nullptr) return;
    if (data_ != nullptr) s_.effect->imageMemoryUnlock(memory_);
    s_.effect->imageMemoryFree(memory_);
    memory_ = nullptr;
    data_ = nullptr;
  }

  const Suites& s_;
  OfxImageMemoryHandle memory_ = nullptr;
  std::unique_ptr<float[]> own_;
  void* data_ = nullptr;
};

// The image's pixels and layout; false unless it is RGBA of a depth handled
// here with a pixel pointer.
bool ReadImage(const Suites& s, OfxPropertySetHandle img, HostImage& out, Depth& depth) {
  void* data = nullptr;
  int rowBytes = 0;
  int b[4] = {};
  if (s.prop->propGetPointer(img, kOfxImagePropData, 0, &data) != kOfxStatOK || data == nullptr ||
      s.prop->propGetInt(img, kOfxImagePropRowBytes, 0, &rowBytes) != kOfxStatOK ||
      s.prop->propGetIntN(img, kOfxImagePropBounds, 4, b) != kOfxStatOK) {
    return false;
  }
  if (!StringIs(s, img, kOfxImageEffectPropComponents, kOfxImageComponentRGBA)) return false;
  if (StringIs(s, img, kOfxImageEffectPropPixelDepth, kOfxBitDepthByte)) {
    depth = Depth::Byte;
  } else if (StringIs(s, img, kOfxImageEffectPropPixelDepth, kOfxBitDepthShort)) {
    depth = Depth::Short;
  } else if (StringIs(s, img, kOfxImageEffectPropPixelDepth, kOfxBitDepthFloat)) {
    depth = Depth::Float;
  } else {
    return false;
  }
  out.data = static_cast<std::byte*>(data);
  out.rowBytes = rowBytes;
  out.bounds = {b[0], b[1], b[2], b[3]};
  return true;
}

OfxStatus Render(const Suites& s, OfxImageEffectHandle effect, OfxPropertySetHandle inArgs) {
  const OfxTime time = DoubleOr(s, inArgs, kOfxPropTime, 0, 0.0);
  int w[4] = {};
  if (s.prop->propGetIntN(inArgs, kOfxImageEffectPropRenderWindow, 4, w) != kOfxStatOK) {
    return kOfxStatFailed;
  }
  const PixelRect window{w[0], w[1], w[2], w[3]};

  OfxPropertySetHandle outputClipProps = nullptr;
  OfxImageClipHandle outputClip = Clip(s, effect, kOfxImageEffectOutputClipName, &outputClipProps);
  OfxImageClipHandle sourceClip = Clip(s, effect, kOfxImageEffectSimpleSourceClipName, nullptr);
  if (outputClip == nullptr) return kOfxStatFailed;

  FetchedImage outImage(s, outputClip, time);
  if (outImage.props() == nullptr) return kOfxStatFailed;
  HostImage output;
  Depth depth = Depth::Byte;
  if (!ReadImage(s, outImage.props(), output, depth)) return kOfxStatErrImageFormat;

  // No source image: the window is transparent.
  FetchedImage srcImage(s, sourceClip, time);
  HostImage source;
  Depth sourceDepth = depth;
  const bool hasSource = srcImage.props() != nullptr;
  if (hasSource && (!ReadImage(s, srcImage.props(), source, sourceDepth) || sourceDepth != depth)) {
    return kOfxStatErrImageFormat;
  }
  const std::int32_t width = WidthOf(source.bounds), height = HeightOf(source.bounds);
  if (hasSource && (source.bounds.x2 > source.bounds.x1 || source.bounds.y2 > source.bounds.y1) &&
      (width == 0 || height == 0)) {
    return kOfxStatErrImageFormat;  // beyond what 16.16 coordinates hold
  }

  OfxParamSetHandle set = nullptr;
  if (s.effect->getParamSet(effect, &set) != kOfxStatOK || set == nullptr) return kOfxStatFailed;
  ReadValues read;
  if (ReadParams(s, set, time, read) != kOfxStatOK) return kOfxStatFailed;

  RenderSettings settings;
  bool straight = false;
  if (hasSource && width > 0 && height > 0) {
    OfxPropertySetHandle img = srcImage.props();
    straight = StringIs(s, img, kOfxImageEffectPropPreMultiplication, kOfxImageUnPreMultiplied);
    // The image's own scale, as it is the image that is scaled; the action's
    // where the image says none.
    const double argX = DoubleOr(s, inArgs, kOfxImageEffectPropRenderScale, 0, 1.0);
    const double argY = DoubleOr(s, inArgs, kOfxImageEffectPropRenderScale, 1, argX);
    const double scaleX = DoubleOr(s, img, kOfxImageEffectPropRenderScale, 0, argX);
    const double scaleY = DoubleOr(s, img, kOfxImageEffectPropRenderScale, 1, argY);
    double par = DoubleOr(s, img, kOfxImagePropPixelAspectRatio, 0, 1.0);
    if (!(par > 0.0)) par = 1.0;

    FrameFacts frame;
    frame.outputWidth = width;
    frame.outputHeight = height;
    frame.downsampleX = DownsampleOf(scaleX);
    frame.downsampleY = DownsampleOf(scaleY);
    // The full-size layer from the clip's extent, or (where the host gives
    // none) the image's size over the scale.
    OfxRectD rod{};
    if (s.effect->clipGetRegionOfDefinition(sourceClip, time, &rod) != kOfxStatOK) rod = {};
    frame.layerWidth = LayerSideOf(rod.x2 - rod.x1, par, width, scaleX);
    frame.layerHeight = LayerSideOf(rod.y2 - rod.y1, 1.0, height, scaleY);
    // The output clip's rate, else the effect's, else the renderer's default.
    OfxPropertySetHandle effectProps = nullptr;
    s.effect->getPropertySet(effect, &effectProps);
    const double rate =
        DoubleOr(s, outputClipProps, kOfxImageEffectPropFrameRate, 0,
                 DoubleOr(s, effectProps, kOfxImageEffectPropFrameRate, 0, kDefaultFrameRate));
    frame.timeSeconds = SecondsOf(time, rate);

    read.values.centerX = PointXFixed(read.centerX, par, frame.downsampleX, source.bounds.x1);
    read.values.centerY = PointYFixed(read.centerY, frame.downsampleY, source.bounds.y2);
    settings = SettingsFromValues(read.values, frame);
  }
  // Both buffers are the host's, so a host that has no memory left may purge
  // its caches and ask again.
  const std::size_t bytes = hasSource ? FrameBufferBytes(depth, source.bounds) : 0;
  const HostBlock in(s, effect, bytes), out(s, effect, bytes);
  if (bytes != 0 && (in.data() == nullptr || out.data() == nullptr)) return kOfxStatErrMemory;
  RenderWindow(depth, straight, hasSource ? &source : nullptr, output, window, settings,
               {in.data(), out.data()});
  return kOfxStatOK;
}

OfxStatus Dispatch(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                   OfxPropertySetHandle outArgs) {
  if (action == nullptr) return kOfxStatReplyDefault;
  Suites s;
  const bool served = FetchSuites(g_host.load(std::memory_order_acquire), s);
  auto is = [action](const char* name) { return std::strcmp(action, name) == 0; };
  if (is(kOfxActionLoad)) return served ? kOfxStatOK : kOfxStatErrMissingHostFeature;
  if (is(kOfxActionUnload)) return kOfxStatOK;
  if (!served) return kOfxStatErrMissingHostFeature;
  auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  if (is(kOfxActionDescribe)) return Describe(s, effect);
  if (is(kOfxImageEffectActionDescribeInContext)) return DescribeInContext(s, effect);
  if (is(kOfxActionCreateInstance) || is(kOfxActionDestroyInstance)) return kOfxStatOK;
  if (is(kOfxImageEffectActionGetClipPreferences)) return GetClipPreferences(s, effect, outArgs);
  if (is(kOfxImageEffectActionGetRegionOfDefinition)) {
    return SourceExtent(s, effect, inArgs, outArgs, kOfxImageEffectPropRegionOfDefinition);
  }
  if (is(kOfxImageEffectActionGetRegionsOfInterest)) {
    return SourceExtent(s, effect, inArgs, outArgs, kOfxImageClipPropRoI_ "Source");
  }
  if (is(kOfxImageEffectActionRender)) return Render(s, effect, inArgs);
  return kOfxStatReplyDefault;
}

OfxStatus MainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                    OfxPropertySetHandle outArgs) {
  try {
    return Dispatch(action, handle, inArgs, outArgs);
  } catch (const std::bad_alloc&) {
    return kOfxStatErrMemory;
  } catch (...) {
    return kOfxStatFailed;
  }
}

// Read-only: hosts read the record and never write it.
constexpr OfxPlugin kPlugin = {kOfxImageEffectPluginApi,
                               kOfxImageEffectPluginApiVersion,
                               kPluginIdentifier,
                               static_cast<unsigned int>(identity::kMajorVersion),
                               static_cast<unsigned int>(identity::kMinorVersion),
                               SetHost,
                               MainEntry};

}  // namespace
}  // namespace qb::ofx

OfxExport int OfxGetNumberOfPlugins(void) {
  return 1;
}

OfxExport OfxPlugin* OfxGetPlugin(int nth) {
  return nth == 0 ? const_cast<OfxPlugin*>(&qb::ofx::kPlugin) : nullptr;
}
