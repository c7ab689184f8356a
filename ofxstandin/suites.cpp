#include "ofxstandin/suites.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ofxstandin/objects.h"

namespace qb::ofxstandin {

namespace {

template <class T>
T* As(void* handle, Tag tag) {
  auto* object = static_cast<T*>(handle);
  return object != nullptr && object->tag == tag ? object : nullptr;
}

Effect* EffectOf(OfxImageEffectHandle h) {
  return As<Effect>(h, Tag::kEffect);
}
Clip* ClipOf(OfxImageClipHandle h) {
  return As<Clip>(h, Tag::kClip);
}
ParamSet* ParamSetOf(OfxParamSetHandle h) {
  return As<ParamSet>(h, Tag::kParamSet);
}
Param* ParamOf(OfxParamHandle h) {
  return As<Param>(h, Tag::kParam);
}

// The session for a call, after its checks; null when there is none.
Session* Enter(Suite suite, const char* fn) {
  Session* s = Session::Serving();
  if (s != nullptr) s->Enter(suite, fn);
  return s;
}

OfxStatus BadHandle(Session* s, const char* fn) {
  if (s) s->Fault(std::string(fn) + " on a handle of the wrong kind");
  return kOfxStatErrBadHandle;
}

// ---------------------------------------------------------------- image effect suite
OfxStatus GetPropertySet(OfxImageEffectHandle h, OfxPropertySetHandle* props) {
  Session* s = Enter(Suite::kImageEffect, "getPropertySet");
  Effect* e = EffectOf(h);
  if (e == nullptr || props == nullptr) return BadHandle(s, "getPropertySet");
  *props = e->props->handle();
  return kOfxStatOK;
}

OfxStatus GetParamSet(OfxImageEffectHandle h, OfxParamSetHandle* set) {
  Session* s = Enter(Suite::kImageEffect, "getParamSet");
  Effect* e = EffectOf(h);
  if (e == nullptr || set == nullptr) return BadHandle(s, "getParamSet");
  *set = reinterpret_cast<OfxParamSetHandle>(&e->params);
  return kOfxStatOK;
}

OfxStatus ClipDefine(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* props) {
  Session* s = Enter(Suite::kImageEffect, "clipDefine");
  Effect* e = EffectOf(h);
  if (e == nullptr || name == nullptr) return BadHandle(s, "clipDefine");
  if (e->instance || std::strcmp(s->impl().action, kOfxImageEffectActionDescribeInContext) != 0) {
    s->Fault(std::string("clipDefine(") + name + ") outside DescribeInContext");
    return kOfxStatErrUnsupported;
  }
  if (e->FindClip(name) != nullptr) return kOfxStatErrExists;
  auto clip = std::make_unique<Clip>();
  clip->effect = e;
  clip->name = name;
  clip->props = std::make_unique<PropertySet>(s, std::string("clip ") + name);
  clip->props->SetStrings(kOfxPropName, {name});
  clip->props->SetStrings(kOfxPropType, {kOfxTypeClip});
  if (props) *props = clip->props->handle();
  e->clips.push_back(std::move(clip));
  return kOfxStatOK;
}

OfxStatus ClipGetHandle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
  Session* s = Enter(Suite::kImageEffect, "clipGetHandle");
  Effect* e = EffectOf(h);
  if (e == nullptr || name == nullptr || clip == nullptr) return BadHandle(s, "clipGetHandle");
  if (!e->instance) {
    s->Fault(std::string("clipGetHandle(") + name + ") on a descriptor");
    return kOfxStatErrBadHandle;
  }
  Clip* c = e->FindClip(name);
  if (c == nullptr) return kOfxStatErrUnknown;
  *clip = reinterpret_cast<OfxImageClipHandle>(c);
  if (props) *props = c->props->handle();
  return kOfxStatOK;
}

OfxStatus ClipGetPropertySet(OfxImageClipHandle h, OfxPropertySetHandle* props) {
  Session* s = Enter(Suite::kImageEffect, "clipGetPropertySet");
  Clip* c = ClipOf(h);
  if (c == nullptr || props == nullptr) return BadHandle(s, "clipGetPropertySet");
  *props = c->props->handle();
  return kOfxStatOK;
}

OfxStatus ClipGetImage(OfxImageClipHandle h, OfxTime time, const OfxRectD*,
                       OfxPropertySetHandle* image) {
  Session* s = Enter(Suite::kImageEffect, "clipGetImage");
  Clip* c = ClipOf(h);
  if (c == nullptr || image == nullptr) return BadHandle(s, "clipGetImage");
  Session::Impl& m = s->impl();
  if (m.job == nullptr) {
    s->Fault("clipGetImage(" + c->name + ") outside a frame's actions");
    return kOfxStatFailed;
  }
  const FrameJob& job = *m.job;
  if (time != job.time) {
    s->Fault("clipGetImage(" + c->name + ") at time " + std::to_string(time) + " in a render at " +
             std::to_string(job.time));
  }
  const bool output = c->name == kOfxImageEffectOutputClipName;
  PixelBuffer& buffer = output ? *m.output : *m.source;
  auto img = std::make_unique<Image>();
  img->clip = c->name;
  img->props = std::make_unique<PropertySet>(s, "image of clip " + c->name);
  PropertySet& p = *img->props;
  const std::vector<int> bounds = {job.x1, job.y1, job.x1 + job.source.width,
                                   job.y1 + job.source.height};
  p.SetStrings(kOfxPropType, {kOfxTypeImage});
  p.SetPointer(kOfxImagePropData, buffer.data());
  p.SetInts(kOfxImagePropRowBytes, {static_cast<int>(buffer.row_bytes())});
  p.SetInts(kOfxImagePropBounds, bounds);
  p.SetInts(kOfxImagePropRegionOfDefinition, bounds);
  p.SetStrings(kOfxImageEffectPropPixelDepth, {DepthName(job.source.depth)});
  p.SetStrings(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
  p.SetStrings(kOfxImageEffectPropPreMultiplication, {job.premultiplication});
  p.SetDoubles(kOfxImagePropPixelAspectRatio, {1.0});
  p.SetDoubles(kOfxImageEffectPropRenderScale, {job.render_scale, job.render_scale});
  p.SetStrings(kOfxImagePropField, {kOfxImageFieldNone});
  p.SetStrings(kOfxImagePropUniqueIdentifier, {c->name + std::to_string(++m.image_serial)});
  *image = p.handle();
  m.images.push_back(std::move(img));
  return kOfxStatOK;
}

OfxStatus ClipReleaseImage(OfxPropertySetHandle h) {
  Session* s = Enter(Suite::kImageEffect, "clipReleaseImage");
  if (s == nullptr) return kOfxStatErrBadHandle;
  auto& images = s->impl().images;
  for (auto it = images.begin(); it != images.end(); ++it) {
    if ((*it)->props->handle() == h) {
      images.erase(it);
      return kOfxStatOK;
    }
  }
  s->Fault("clipReleaseImage of an image not fetched, or released twice");
  return kOfxStatErrBadHandle;
}

OfxStatus ClipGetRegionOfDefinition(OfxImageClipHandle h, OfxTime, OfxRectD* rod) {
  Session* s = Enter(Suite::kImageEffect, "clipGetRegionOfDefinition");
  Clip* c = ClipOf(h);
  if (c == nullptr || rod == nullptr) return BadHandle(s, "clipGetRegionOfDefinition");
  const FrameJob* job = s->impl().job;
  if (job == nullptr) return kOfxStatFailed;
  const double sc = job->render_scale;
  const double w = job->full_width > 0 ? job->full_width : job->source.width / sc;
  const double hh = job->full_height > 0 ? job->full_height : job->source.height / sc;
  *rod = {job->x1 / sc, job->y1 / sc, job->x1 / sc + w, job->y1 / sc + hh};
  return kOfxStatOK;
}

int Abort(OfxImageEffectHandle) {
  Enter(Suite::kImageEffect, "abort");
  return 0;
}

OfxStatus ImageMemoryAlloc(OfxImageEffectHandle, size_t n, OfxImageMemoryHandle* mem) {
  Session* s = Enter(Suite::kImageEffect, "imageMemoryAlloc");
  if (mem == nullptr || s == nullptr) return kOfxStatErrBadHandle;
  *mem = nullptr;
  std::size_t held = 0;
  for (const auto& block : s->impl().memory) held += block->bytes.size();
  if (n > s->options().image_memory_limit || held > s->options().image_memory_limit - n) {
    return kOfxStatErrMemory;
  }
  s->NoteImageMemory(held + n);
  auto block = std::make_unique<Memory>();
  block->bytes.resize(n);
  *mem = reinterpret_cast<OfxImageMemoryHandle>(block.get());
  s->impl().memory.push_back(std::move(block));
  return kOfxStatOK;
}

OfxStatus ImageMemoryFree(OfxImageMemoryHandle h) {
  Session* s = Enter(Suite::kImageEffect, "imageMemoryFree");
  if (s == nullptr) return kOfxStatErrBadHandle;
  auto& memory = s->impl().memory;
  for (auto it = memory.begin(); it != memory.end(); ++it) {
    if (reinterpret_cast<OfxImageMemoryHandle>(it->get()) == h) {
      memory.erase(it);
      return kOfxStatOK;
    }
  }
  return BadHandle(s, "imageMemoryFree");
}

OfxStatus ImageMemoryLock(OfxImageMemoryHandle h, void** ptr) {
  Session* s = Enter(Suite::kImageEffect, "imageMemoryLock");
  Memory* m = As<Memory>(h, Tag::kMemory);
  if (m == nullptr || ptr == nullptr) return BadHandle(s, "imageMemoryLock");
  ++m->locks;
  *ptr = m->bytes.data();
  return kOfxStatOK;
}

OfxStatus ImageMemoryUnlock(OfxImageMemoryHandle h) {
  Session* s = Enter(Suite::kImageEffect, "imageMemoryUnlock");
  Memory* m = As<Memory>(h, Tag::kMemory);
  if (m == nullptr) return BadHandle(s, "imageMemoryUnlock");
  if (m->locks > 0) --m->locks;
  return kOfxStatOK;
}

constexpr OfxImageEffectSuiteV1 kImageEffectSuite = {GetPropertySet,
                                                     GetParamSet,
                                                     ClipDefine,
                                                     ClipGetHandle,
                                                     ClipGetPropertySet,
                                                     ClipGetImage,
                                                     ClipReleaseImage,
                                                     ClipGetRegionOfDefinition,
                                                     Abort,
                                                     ImageMemoryAlloc,
                                                     ImageMemoryFree,
                                                     ImageMemoryLock,
                                                     ImageMemoryUnlock};

// ---------------------------------------------------------------- parameter suite
// Values a parameter type holds: 0 for none, -1 for a string.
int Dimensions(const std::string& type) {
  if (type == kOfxParamTypeDouble || type == kOfxParamTypeInteger || type == kOfxParamTypeBoolean ||
      type == kOfxParamTypeChoice) {
    return 1;
  }
  if (type == kOfxParamTypeDouble2D || type == kOfxParamTypeInteger2D) return 2;
  if (type == kOfxParamTypeDouble3D || type == kOfxParamTypeInteger3D || type == kOfxParamTypeRGB) {
    return 3;
  }
  if (type == kOfxParamTypeRGBA) return 4;
  if (type == kOfxParamTypeString || type == kOfxParamTypeStrChoice ||
      type == kOfxParamTypeCustom) {
    return -1;
  }
  return 0;
}

bool IsDoubleType(const std::string& type) {
  return type == kOfxParamTypeDouble || type == kOfxParamTypeDouble2D ||
         type == kOfxParamTypeDouble3D || type == kOfxParamTypeRGB || type == kOfxParamTypeRGBA;
}

OfxStatus ParamDefine(OfxParamSetHandle h, const char* type, const char* name,
                      OfxPropertySetHandle* props) {
  Session* s = Enter(Suite::kParameter, "paramDefine");
  ParamSet* set = ParamSetOf(h);
  if (set == nullptr || type == nullptr || name == nullptr) return BadHandle(s, "paramDefine");
  if (!set->descriptor) {
    s->Fault(std::string("paramDefine(") + name + ") on an instance");
    return kOfxStatErrUnsupported;
  }
  if (set->Find(name) != nullptr) return kOfxStatErrExists;
  const std::string t = type;
  if (Dimensions(t) == 0 && t != kOfxParamTypeGroup && t != kOfxParamTypePage &&
      t != kOfxParamTypePushButton) {
    s->Fault(std::string("paramDefine(") + name + ") of the unknown type " + t);
    return kOfxStatErrUnknown;
  }
  auto p = std::make_unique<Param>();
  p->name = name;
  p->type = t;
  p->props = std::make_unique<PropertySet>(s, std::string("parameter ") + name);
  p->props->SetStrings(kOfxPropType, {kOfxTypeParameter});
  p->props->SetStrings(kOfxPropName, {name});
  p->props->SetStrings(kOfxPropLabel, {name});
  if (Dimensions(t) > 0) {
    const auto n = static_cast<std::size_t>(Dimensions(t));
    if (IsDoubleType(t)) {
      p->props->SetDoubles(kOfxParamPropDefault, std::vector<double>(n, 0.0));
    } else {
      p->props->SetInts(kOfxParamPropDefault, std::vector<int>(n, 0));
    }
  }
  if (props) *props = p->props->handle();
  set->params.push_back(std::move(p));
  return kOfxStatOK;
}

OfxStatus ParamGetHandle(OfxParamSetHandle h, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
  Session* s = Enter(Suite::kParameter, "paramGetHandle");
  ParamSet* set = ParamSetOf(h);
  if (set == nullptr || name == nullptr || param == nullptr) return BadHandle(s, "paramGetHandle");
  Param* p = set->Find(name);
  if (p == nullptr) return kOfxStatErrUnknown;
  *param = reinterpret_cast<OfxParamHandle>(p);
  if (props) *props = p->props->handle();
  return kOfxStatOK;
}

OfxStatus ParamSetGetPropertySet(OfxParamSetHandle h, OfxPropertySetHandle* props) {
  Session* s = Enter(Suite::kParameter, "paramSetGetPropertySet");
  ParamSet* set = ParamSetOf(h);
  if (set == nullptr || props == nullptr) return BadHandle(s, "paramSetGetPropertySet");
  *props = set->props->handle();
  return kOfxStatOK;
}

OfxStatus ParamGetPropertySet(OfxParamHandle h, OfxPropertySetHandle* props) {
  Session* s = Enter(Suite::kParameter, "paramGetPropertySet");
  Param* p = ParamOf(h);
  if (p == nullptr || props == nullptr) return BadHandle(s, "paramGetPropertySet");
  *props = p->props->handle();
  return kOfxStatOK;
}

OfxStatus WriteValue(Session* s, Param* p, double time, const char* fn, va_list args) {
  const int n = Dimensions(p->type);
  if (n <= 0) {
    s->Fault(std::string(fn) + "(" + p->name + ") on a parameter with no number to get");
    return kOfxStatErrUnsupported;
  }
  const bool is_double = IsDoubleType(p->type);
  const std::vector<double> v = ValueAt(p->value, p->keys, time, !is_double);
  for (int i = 0; i < n; ++i) {
    const double x = static_cast<std::size_t>(i) < v.size() ? v[i] : 0.0;
    if (is_double) {
      double* out = va_arg(args, double*);
      if (out) *out = x;
    } else {
      int* out = va_arg(args, int*);
      if (out) *out = static_cast<int>(x);
    }
  }
  return kOfxStatOK;
}

OfxStatus ParamGetValue(OfxParamHandle h, ...) {
  Session* s = Enter(Suite::kParameter, "paramGetValue");
  Param* p = ParamOf(h);
  if (p == nullptr) return BadHandle(s, "paramGetValue");
  if (s->impl().in_render) s->Fault("paramGetValue(" + p->name + ") inside Render");
  const FrameJob* job = s->impl().job;
  va_list args;
  va_start(args, h);
  const OfxStatus st = WriteValue(s, p, job ? job->time : 0.0, "paramGetValue", args);
  va_end(args);
  return st;
}

OfxStatus ParamGetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  Session* s = Enter(Suite::kParameter, "paramGetValueAtTime");
  Param* p = ParamOf(h);
  if (p == nullptr) return BadHandle(s, "paramGetValueAtTime");
  va_list args;
  va_start(args, time);
  const OfxStatus st = WriteValue(s, p, time, "paramGetValueAtTime", args);
  va_end(args);
  return st;
}

OfxStatus ParamGetDerivative(OfxParamHandle, OfxTime, ...) {
  Enter(Suite::kParameter, "paramGetDerivative");
  return kOfxStatErrUnsupported;
}

OfxStatus ParamGetIntegral(OfxParamHandle, OfxTime, OfxTime, ...) {
  Enter(Suite::kParameter, "paramGetIntegral");
  return kOfxStatErrUnsupported;
}

// Values are set only where the plug-in reacts to a change.
OfxStatus SetValue(Session* s, Param* p, const char* fn, bool keyed, double time, va_list args) {
  const std::string action = s->impl().action;
  if (action != kOfxActionInstanceChanged) {
    s->Fault(std::string(fn) + "(" + p->name + ") in " + (action.empty() ? "no action" : action));
  }
  const int n = Dimensions(p->type);
  if (n <= 0) return kOfxStatErrUnsupported;
  std::vector<double> v(static_cast<std::size_t>(n));
  for (double& x : v) x = IsDoubleType(p->type) ? va_arg(args, double) : va_arg(args, int);
  if (!keyed) {
    p->value = v;
    p->keys.clear();
    return kOfxStatOK;
  }
  auto it = p->keys.begin();
  while (it != p->keys.end() && it->time < time) ++it;
  if (it != p->keys.end() && it->time == time) {
    it->value = v;
  } else {
    p->keys.insert(it, Key{time, v});
  }
  return kOfxStatOK;
}

OfxStatus ParamSetValue(OfxParamHandle h, ...) {
  Session* s = Enter(Suite::kParameter, "paramSetValue");
  Param* p = ParamOf(h);
  if (p == nullptr) return BadHandle(s, "paramSetValue");
  va_list args;
  va_start(args, h);
  const OfxStatus st = SetValue(s, p, "paramSetValue", false, 0, args);
  va_end(args);
  return st;
}

OfxStatus ParamSetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  Session* s = Enter(Suite::kParameter, "paramSetValueAtTime");
  Param* p = ParamOf(h);
  if (p == nullptr) return BadHandle(s, "paramSetValueAtTime");
  va_list args;
  va_start(args, time);
  const OfxStatus st = SetValue(s, p, "paramSetValueAtTime", true, time, args);
  va_end(args);
  return st;
}

OfxStatus ParamGetNumKeys(OfxParamHandle h, unsigned int* n) {
  Session* s = Enter(Suite::kParameter, "paramGetNumKeys");
  Param* p = ParamOf(h);
  if (p == nullptr || n == nullptr) return BadHandle(s, "paramGetNumKeys");
  *n = static_cast<unsigned int>(p->keys.size());
  return kOfxStatOK;
}

OfxStatus ParamGetKeyTime(OfxParamHandle h, unsigned int nth, OfxTime* time) {
  Session* s = Enter(Suite::kParameter, "paramGetKeyTime");
  Param* p = ParamOf(h);
  if (p == nullptr || time == nullptr) return BadHandle(s, "paramGetKeyTime");
  if (nth >= p->keys.size()) return kOfxStatErrBadIndex;
  *time = p->keys[nth].time;
  return kOfxStatOK;
}

OfxStatus ParamGetKeyIndex(OfxParamHandle h, OfxTime time, int direction, int* index) {
  Session* s = Enter(Suite::kParameter, "paramGetKeyIndex");
  Param* p = ParamOf(h);
  if (p == nullptr || index == nullptr) return BadHandle(s, "paramGetKeyIndex");
  const int n = static_cast<int>(p->keys.size());
  for (int i = 0; i < n; ++i) {
    const double k = p->keys[static_cast<std::size_t>(direction < 0 ? n - 1 - i : i)].time;
    if ((direction == 0 && k == time) || (direction > 0 && k > time) ||
        (direction < 0 && k < time)) {
      *index = direction < 0 ? n - 1 - i : i;
      return kOfxStatOK;
    }
  }
  return kOfxStatFailed;
}

OfxStatus ParamDeleteKey(OfxParamHandle h, OfxTime time) {
  Session* s = Enter(Suite::kParameter, "paramDeleteKey");
  Param* p = ParamOf(h);
  if (p == nullptr) return BadHandle(s, "paramDeleteKey");
  for (auto it = p->keys.begin(); it != p->keys.end(); ++it) {
    if (it->time == time) {
      p->keys.erase(it);
      return kOfxStatOK;
    }
  }
  return kOfxStatErrBadIndex;
}

OfxStatus ParamDeleteAllKeys(OfxParamHandle h) {
  Session* s = Enter(Suite::kParameter, "paramDeleteAllKeys");
  Param* p = ParamOf(h);
  if (p == nullptr) return BadHandle(s, "paramDeleteAllKeys");
  p->keys.clear();
  return kOfxStatOK;
}

OfxStatus ParamCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) {
  Enter(Suite::kParameter, "paramCopy");
  return kOfxStatErrUnsupported;
}

OfxStatus ParamEditBegin(OfxParamSetHandle, const char*) {
  Enter(Suite::kParameter, "paramEditBegin");
  return kOfxStatOK;
}

OfxStatus ParamEditEnd(OfxParamSetHandle) {
  Enter(Suite::kParameter, "paramEditEnd");
  return kOfxStatOK;
}

constexpr OfxParameterSuiteV1 kParameterSuite = {
    ParamDefine,      ParamGetHandle,      ParamSetGetPropertySet, ParamGetPropertySet,
    ParamGetValue,    ParamGetValueAtTime, ParamGetDerivative,     ParamGetIntegral,
    ParamSetValue,    ParamSetValueAtTime, ParamGetNumKeys,        ParamGetKeyTime,
    ParamGetKeyIndex, ParamDeleteKey,      ParamDeleteAllKeys,     ParamCopy,
    ParamEditBegin,   ParamEditEnd};

// ---------------------------------------------------------------- memory suite
OfxStatus MemoryAlloc(void*, size_t n, void** ptr) {
  Session* s = Enter(Suite::kMemory, "memoryAlloc");
  if (ptr == nullptr || s == nullptr) return kOfxStatErrBadHandle;
  void* block = std::malloc(n == 0 ? 1 : n);
  if (block == nullptr) return kOfxStatErrMemory;
  s->impl().allocations.push_back(block);
  *ptr = block;
  return kOfxStatOK;
}

OfxStatus MemoryFree(void* ptr) {
  Session* s = Enter(Suite::kMemory, "memoryFree");
  if (s == nullptr) return kOfxStatErrBadHandle;
  auto& a = s->impl().allocations;
  for (auto it = a.begin(); it != a.end(); ++it) {
    if (*it == ptr) {
      std::free(ptr);
      a.erase(it);
      return kOfxStatOK;
    }
  }
  s->Fault("memoryFree of a block the memory suite did not hand out");
  return kOfxStatErrBadHandle;
}

constexpr OfxMemorySuiteV1 kMemorySuite = {MemoryAlloc, MemoryFree};

// ---------------------------------------------------------------- multi-thread suite
thread_local unsigned int t_index = 0;
thread_local bool t_spawned = false;

OfxStatus MultiThread(OfxThreadFunctionV1 func, unsigned int n, void* arg) {
  Session* s = Enter(Suite::kMultiThread, "multiThread");
  if (func == nullptr) return kOfxStatErrBadHandle;
  if (t_spawned) {
    if (s) s->Fault("multiThread called from one of its own threads");
    return kOfxStatErrExists;
  }
  if (n == 0) n = 1;
  if (s) s->NoteThreads(static_cast<int>(n));
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (unsigned int i = 0; i < n; ++i) {
    threads.emplace_back([=] {
      t_index = i;
      t_spawned = true;
      func(i, n, arg);
    });
  }
  for (std::thread& t : threads) t.join();
  return kOfxStatOK;
}

OfxStatus MultiThreadNumCPUs(unsigned int* n) {
  Enter(Suite::kMultiThread, "multiThreadNumCPUs");
  if (n == nullptr) return kOfxStatErrBadHandle;
  *n = std::max(1u, std::thread::hardware_concurrency());
  return kOfxStatOK;
}

OfxStatus MultiThreadIndex(unsigned int* index) {
  Enter(Suite::kMultiThread, "multiThreadIndex");
  if (index == nullptr) return kOfxStatErrBadHandle;
  *index = t_index;
  return kOfxStatOK;
}

int MultiThreadIsSpawnedThread() {
  Enter(Suite::kMultiThread, "multiThreadIsSpawnedThread");
  return t_spawned ? 1 : 0;
}

struct HostMutex {
  std::recursive_mutex m;
};

OfxStatus MutexCreate(OfxMutexHandle* mutex, int count) {
  Enter(Suite::kMultiThread, "mutexCreate");
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  auto* m = new HostMutex;
  for (int i = 0; i < count; ++i) m->m.lock();
  *mutex = reinterpret_cast<OfxMutexHandle>(m);
  return kOfxStatOK;
}

OfxStatus MutexDestroy(const OfxMutexHandle mutex) {
  Enter(Suite::kMultiThread, "mutexDestroy");
  delete reinterpret_cast<HostMutex*>(mutex);
  return kOfxStatOK;
}

OfxStatus MutexLock(const OfxMutexHandle mutex) {
  Enter(Suite::kMultiThread, "mutexLock");
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  reinterpret_cast<HostMutex*>(mutex)->m.lock();
  return kOfxStatOK;
}

OfxStatus MutexUnLock(const OfxMutexHandle mutex) {
  Enter(Suite::kMultiThread, "mutexUnLock");
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  reinterpret_cast<HostMutex*>(mutex)->m.unlock();
  return kOfxStatOK;
}

OfxStatus MutexTryLock(const OfxMutexHandle mutex) {
  Enter(Suite::kMultiThread, "mutexTryLock");
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  return reinterpret_cast<HostMutex*>(mutex)->m.try_lock() ? kOfxStatOK : kOfxStatFailed;
}

constexpr OfxMultiThreadSuiteV1 kMultiThreadSuite = {
    MultiThread, MultiThreadNumCPUs, MultiThreadIndex, MultiThreadIsSpawnedThread,
    MutexCreate, MutexDestroy,       MutexLock,        MutexUnLock,
    MutexTryLock};

// ---------------------------------------------------------------- message suites
OfxStatus Post(const char* fn, const char* type, const char* format, va_list args) {
  Session* s = Enter(Suite::kMessage, fn);
  if (s == nullptr || type == nullptr || format == nullptr) return kOfxStatErrBadHandle;
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  s->NoteMessage(std::string(type) + ": " + text);
  return kOfxStatOK;
}

OfxStatus Message(void*, const char* type, const char*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const OfxStatus st = Post("message", type, format, args);
  va_end(args);
  return st;
}

OfxStatus SetPersistentMessage(void*, const char* type, const char*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const OfxStatus st = Post("setPersistentMessage", type, format, args);
  va_end(args);
  return st;
}

OfxStatus ClearPersistentMessage(void*) {
  Enter(Suite::kMessage, "clearPersistentMessage");
  return kOfxStatOK;
}

constexpr OfxMessageSuiteV1 kMessageSuiteV1 = {Message};
constexpr OfxMessageSuiteV2 kMessageSuiteV2 = {Message, SetPersistentMessage,
                                               ClearPersistentMessage};

}  // namespace

const void* SuiteFor(const char* name, int version) {
  const std::string n = name;
  if (n == kOfxPropertySuite && version == 1) return PropertySuite();
  if (n == kOfxImageEffectSuite && version == 1) return &kImageEffectSuite;
  if (n == kOfxParameterSuite && version == 1) return &kParameterSuite;
  if (n == kOfxMemorySuite && version == 1) return &kMemorySuite;
  if (n == kOfxMultiThreadSuite && version == 1) return &kMultiThreadSuite;
  if (n == kOfxMessageSuite && version == 1) return &kMessageSuiteV1;
  if (n == kOfxMessageSuite && version == 2) return &kMessageSuiteV2;
  return nullptr;
}

Suite SuiteKind(const char* name) {
  const std::string n = name;
  if (n == kOfxPropertySuite) return Suite::kProperty;
  if (n == kOfxImageEffectSuite) return Suite::kImageEffect;
  if (n == kOfxParameterSuite) return Suite::kParameter;
  if (n == kOfxMemorySuite) return Suite::kMemory;
  if (n == kOfxMultiThreadSuite) return Suite::kMultiThread;
  return Suite::kMessage;
}

const void* FetchSuite(OfxPropertySetHandle host, const char* name, int version) {
  PropertySet* set = PropertySet::From(host);
  Session* s = set ? set->session() : Session::Serving();
  if (s == nullptr) return nullptr;
  if (set == nullptr) s->Fault("fetchSuite with a handle that is not the host's");
  return s->Fetch(name, version);
}

}  // namespace qb::ofxstandin
