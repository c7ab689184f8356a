// A small OFX binary of several plug-ins, one well-behaved and the others
// each with one deliberate fault, to show that the stand-in OFX host catches
// them (one answers the region of interest by default, which for a melt is
// too small a source once the render window is part of the image). The good
// one copies the source into the render window with its green
// channel replaced by the row's number counted from the bottom (1 for the
// bottom row) and, in float, its blue channel by the parameter "level" at the
// render time.
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "fake_kinds.h"
#include "ofxapi/ofx_api.h"

namespace {

using Kind = qb::ofxtest::FakeKind;
using namespace qb::ofxtest;  // the kinds
constexpr int kKinds = kFakeKinds;

const char* const kIds[kKinds] = {"org.quenvale.fake.Good",
                                  "org.quenvale.fake.WritesOutside",
                                  "org.quenvale.fake.FetchesOnce",
                                  "org.quenvale.fake.KeepsString",
                                  "org.quenvale.fake.KeepsImage",
                                  "org.quenvale.fake.GetValueInRender",
                                  "org.quenvale.fake.LeavesThread",
                                  "org.quenvale.fake.Throws",
                                  "org.quenvale.fake.ChangesString",
                                  "org.quenvale.fake.WritesSource",
                                  "org.quenvale.fake.AsksForTimeline",
                                  "org.quenvale.fake.DefaultRegionOfInterest",
                                  "org.quenvale.fake.KeepsMemory",
                                  "org.quenvale.fake.WrongApiVersion"};

// One set of pointers for the whole binary, as a careless plug-in keeps them.
OfxHost* g_host = nullptr;
const OfxPropertySuiteV1* g_prop = nullptr;
const OfxImageEffectSuiteV1* g_fx = nullptr;
const OfxParameterSuiteV1* g_param = nullptr;
const char* g_kept_context = nullptr;
char g_label[16] = "Fake";
std::thread g_thread;

void SetHost(OfxHost* host) {
  g_host = host;
}

OfxStatus Load(Kind kind) {
  if (kind == kFetchesOnce && g_prop != nullptr) return kOfxStatOK;
  g_prop = static_cast<const OfxPropertySuiteV1*>(
      g_host->fetchSuite(g_host->host, kOfxPropertySuite, 1));
  g_fx = static_cast<const OfxImageEffectSuiteV1*>(
      g_host->fetchSuite(g_host->host, kOfxImageEffectSuite, 1));
  g_param = static_cast<const OfxParameterSuiteV1*>(
      g_host->fetchSuite(g_host->host, kOfxParameterSuite, 1));
  if (kind == kAsksForTimeline &&
      g_host->fetchSuite(g_host->host, kOfxTimeLineSuite, 1) != nullptr) {
    return kOfxStatFailed;
  }
  return g_prop && g_fx && g_param ? kOfxStatOK : kOfxStatErrMissingHostFeature;
}

OfxStatus Describe(Kind kind, OfxImageEffectHandle effect) {
  OfxPropertySetHandle p;
  g_fx->getPropertySet(effect, &p);
  g_prop->propSetString(p, kOfxPropLabel, 0, kind == kChangesString ? g_label : "Fake");
  const char* contexts[] = {kOfxImageEffectContextFilter};
  g_prop->propSetStringN(p, kOfxImageEffectPropSupportedContexts, 1, contexts);
  const char* depths[] = {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat};
  g_prop->propSetStringN(p, kOfxImageEffectPropSupportedPixelDepths, 3, depths);
  g_prop->propSetInt(p, kOfxImageEffectPropSupportsTiles, 0, 0);
  return kOfxStatOK;
}

OfxStatus DescribeInContext(Kind kind, OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  if (kind == kKeepsString) {
    char* context = nullptr;
    g_prop->propGetString(in, kOfxImageEffectPropContext, 0, &context);
    g_kept_context = context;
  }
  OfxPropertySetHandle clip;
  for (const char* name : {kOfxImageEffectOutputClipName, kOfxImageEffectSimpleSourceClipName}) {
    g_fx->clipDefine(effect, name, &clip);
    g_prop->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  }
  OfxParamSetHandle params;
  g_fx->getParamSet(effect, &params);
  OfxPropertySetHandle p;
  g_param->paramDefine(params, kOfxParamTypeDouble, "level", &p);
  g_prop->propSetDouble(p, kOfxParamPropDefault, 0, 0.25);
  return kOfxStatOK;
}

struct View {
  char* data = nullptr;
  int row_bytes = 0;
  OfxRectI bounds{};
  int channel_bytes = 1;

  char* At(int x, int y) const {
    return data + static_cast<std::ptrdiff_t>(y - bounds.y1) * row_bytes +
           static_cast<std::ptrdiff_t>(x - bounds.x1) * 4 * channel_bytes;
  }
};

View ViewOf(OfxPropertySetHandle image) {
  View v;
  void* data = nullptr;
  g_prop->propGetPointer(image, kOfxImagePropData, 0, &data);
  v.data = static_cast<char*>(data);
  g_prop->propGetInt(image, kOfxImagePropRowBytes, 0, &v.row_bytes);
  g_prop->propGetIntN(image, kOfxImagePropBounds, 4, &v.bounds.x1);
  char* depth = nullptr;
  g_prop->propGetString(image, kOfxImageEffectPropPixelDepth, 0, &depth);
  v.channel_bytes = std::strcmp(depth, kOfxBitDepthByte) == 0    ? 1
                    : std::strcmp(depth, kOfxBitDepthShort) == 0 ? 2
                                                                 : 4;
  return v;
}

void SetChannel(char* pixel, int channel, int bytes, double value) {
  char* c = pixel + channel * bytes;
  if (bytes == 1) *reinterpret_cast<unsigned char*>(c) = static_cast<unsigned char>(value);
  if (bytes == 2) {
    const auto s = static_cast<unsigned short>(value);
    std::memcpy(c, &s, 2);
  }
  if (bytes == 4) {
    const auto f = static_cast<float>(value);
    std::memcpy(c, &f, 4);
  }
}

OfxStatus Render(Kind kind, OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  if (kind == kThrows) throw std::runtime_error("fake failure");
  OfxTime time = 0;
  g_prop->propGetDouble(in, kOfxPropTime, 0, &time);
  OfxRectI window;
  g_prop->propGetIntN(in, kOfxImageEffectPropRenderWindow, 4, &window.x1);
  OfxParamSetHandle params;
  g_fx->getParamSet(effect, &params);
  OfxParamHandle level_param;
  g_param->paramGetHandle(params, "level", &level_param, nullptr);
  double level = 0;
  if (kind == kGetValueInRender) {
    g_param->paramGetValue(level_param, &level);
  } else {
    g_param->paramGetValueAtTime(level_param, time, &level);
  }
  OfxImageClipHandle source_clip, output_clip;
  g_fx->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &source_clip, nullptr);
  g_fx->clipGetHandle(effect, kOfxImageEffectOutputClipName, &output_clip, nullptr);
  OfxPropertySetHandle source_image, output_image;
  if (g_fx->clipGetImage(source_clip, time, nullptr, &source_image) != kOfxStatOK) {
    return kOfxStatFailed;
  }
  if (g_fx->clipGetImage(output_clip, time, nullptr, &output_image) != kOfxStatOK) {
    g_fx->clipReleaseImage(source_image);
    return kOfxStatFailed;
  }
  const View src = ViewOf(source_image), dst = ViewOf(output_image);
  const bool keeps_context =
      kind != kKeepsString || std::strcmp(g_kept_context, kOfxImageEffectContextFilter) == 0;
  const OfxRectI area = kind == kWritesOutside ? dst.bounds : window;
  const int pixel = 4 * dst.channel_bytes;
  for (int y = area.y1; y < area.y2; ++y) {
    for (int x = area.x1; x < area.x2; ++x) {
      char* out = dst.At(x, y);
      if (keeps_context) {
        std::memcpy(out, src.At(x, y), static_cast<std::size_t>(pixel));
      } else {
        std::memset(out, 0, static_cast<std::size_t>(pixel));
      }
      SetChannel(out, 1, dst.channel_bytes, y - dst.bounds.y1 + 1);
      if (dst.channel_bytes == 4) SetChannel(out, 2, 4, level);
    }
  }
  if (kind == kWritesOutside) dst.At(dst.bounds.x1, dst.bounds.y2)[0] = 1;  // the row above
  if (kind == kWritesSource) src.At(src.bounds.x1, src.bounds.y1)[0] ^= 1;
  if (kind == kLeavesThread && !g_thread.joinable()) {
    g_thread = std::thread([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
  }
  if (kind == kKeepsMemory) {
    OfxImageMemoryHandle memory = nullptr;
    g_fx->imageMemoryAlloc(effect, 64, &memory);
  }
  if (kind != kKeepsImage) g_fx->clipReleaseImage(source_image);
  g_fx->clipReleaseImage(output_image);
  return kOfxStatOK;
}

template <int K>
OfxStatus Main(const char* action, const void* handle, OfxPropertySetHandle in,
               OfxPropertySetHandle out) {
  constexpr Kind kind = static_cast<Kind>(K);
  auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  const std::string a = action;
  if (a == kOfxActionLoad) return Load(kind);
  if (a == kOfxActionDescribe) return Describe(kind, effect);
  if (a == kOfxImageEffectActionDescribeInContext) return DescribeInContext(kind, effect, in);
  if (a == kOfxActionCreateInstance) {
    if (kind == kChangesString) std::strcpy(g_label, "Changed");
    return kOfxStatOK;
  }
  if (a == kOfxActionDestroyInstance) return kOfxStatOK;
  if (a == kOfxImageEffectActionRender) return Render(kind, effect, in);
  if (a == kOfxImageEffectActionGetRegionsOfInterest && kind != kDefaultRegionOfInterest) {
    // The whole source, whatever the window.
    OfxImageClipHandle source;
    OfxRectD rod;
    g_fx->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &source, nullptr);
    g_fx->clipGetRegionOfDefinition(source, 0, &rod);
    g_prop->propSetDoubleN(out, "OfxImageClipPropRoI_Source", 4, &rod.x1);
    return kOfxStatOK;
  }
  if (a == kOfxActionUnload) {
    if (g_thread.joinable()) g_thread.join();
    return kOfxStatOK;
  }
  return kOfxStatReplyDefault;
}

template <int... K>
struct Table {
  explicit Table(std::integer_sequence<int, K...>) {}
  OfxPlugin plugins[sizeof...(K)] = {{kOfxImageEffectPluginApi, K == kWrongApiVersion ? 2 : 1,
                                      kIds[K], 1, 0, SetHost, Main<K>}...};
};

// One plug-in a kind, so that the table and the kinds cannot part.
Table g_table{std::make_integer_sequence<int, kKinds>{}};
static_assert(sizeof g_table.plugins / sizeof g_table.plugins[0] == kKinds);

}  // namespace

OfxExport int OfxGetNumberOfPlugins(void) {
  return kKinds;
}

OfxExport OfxPlugin* OfxGetPlugin(int nth) {
  return nth >= 0 && nth < kKinds ? &g_table.plugins[nth] : nullptr;
}
