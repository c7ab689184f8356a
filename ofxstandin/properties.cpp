#include "ofxstandin/properties.h"

#include <cstring>
#include <type_traits>

#include "ofxstandin/session.h"

namespace qb::ofxstandin {

int Property::Dimension() const {
  switch (type) {
    case PropType::kPointer:
      return static_cast<int>(pointers.size());
    case PropType::kString:
      return static_cast<int>(strings.size());
    case PropType::kDouble:
      return static_cast<int>(doubles.size());
    case PropType::kInt:
      return static_cast<int>(ints.size());
  }
  return 0;
}

Property& PropertySet::Define(std::string_view name, PropType type) {
  Property& p = props_[std::string(name)];
  p = Property{};
  p.type = type;
  return p;
}

void PropertySet::SetInts(std::string_view name, std::vector<int> values) {
  Property& p = props_[std::string(name)];
  p = Property{};
  p.type = PropType::kInt;
  p.ints = std::move(values);
}

void PropertySet::SetDoubles(std::string_view name, std::vector<double> values) {
  Property& p = props_[std::string(name)];
  p = Property{};
  p.type = PropType::kDouble;
  p.doubles = std::move(values);
}

void PropertySet::SetStrings(std::string_view name, std::vector<std::string> values) {
  Property& p = props_[std::string(name)];
  p = Property{};
  p.type = PropType::kString;
  p.strings = std::move(values);
}

void PropertySet::SetPointer(std::string_view name, void* value) {
  Property& p = props_[std::string(name)];
  p = Property{};
  p.type = PropType::kPointer;
  p.pointers = {value};
}

const Property* PropertySet::Find(std::string_view name) const {
  const auto it = props_.find(name);
  return it == props_.end() ? nullptr : &it->second;
}

Property* PropertySet::Find(std::string_view name) {
  const auto it = props_.find(name);
  return it == props_.end() ? nullptr : &it->second;
}

int PropertySet::Int(std::string_view name, int index, int fallback) const {
  const Property* p = Find(name);
  return p && p->type == PropType::kInt && index < p->Dimension() ? p->ints[index] : fallback;
}

double PropertySet::Double(std::string_view name, int index, double fallback) const {
  const Property* p = Find(name);
  return p && p->type == PropType::kDouble && index < p->Dimension() ? p->doubles[index] : fallback;
}

std::string PropertySet::String(std::string_view name, int index, std::string fallback) const {
  const Property* p = Find(name);
  return p && p->type == PropType::kString && index < p->Dimension() ? p->strings[index] : fallback;
}

std::vector<double> PropertySet::Doubles(std::string_view name) const {
  const Property* p = Find(name);
  if (p == nullptr) return {};
  if (p->type == PropType::kInt) return {p->ints.begin(), p->ints.end()};
  return p->type == PropType::kDouble ? p->doubles : std::vector<double>{};
}

std::vector<std::string> PropertySet::Strings(std::string_view name) const {
  const Property* p = Find(name);
  return p && p->type == PropType::kString ? p->strings : std::vector<std::string>{};
}

PropertySet* PropertySet::From(OfxPropertySetHandle handle) {
  auto* set = reinterpret_cast<PropertySet*>(handle);
  return set != nullptr && set->magic_ == kMagic ? set : nullptr;
}

namespace {

const char* TypeName(PropType t) {
  switch (t) {
    case PropType::kPointer:
      return "pointer";
    case PropType::kString:
      return "string";
    case PropType::kDouble:
      return "double";
    case PropType::kInt:
      return "int";
  }
  return "?";
}

// The set behind a handle, after the session's checks on every call; null
// (with the status to return) when the call cannot go on.
PropertySet* Enter(OfxPropertySetHandle handle, const char* fn, const char* name,
                   OfxStatus& status) {
  PropertySet* set = PropertySet::From(handle);
  Session* session = set ? set->session() : Session::Serving();
  if (session != nullptr) session->Enter(Suite::kProperty, fn);
  if (set == nullptr) {
    if (session) session->Fault(std::string(fn) + " on a handle that is no property set");
    status = kOfxStatErrBadHandle;
    return nullptr;
  }
  if (name == nullptr) {
    session->Fault(std::string(fn) + " without a property name");
    status = kOfxStatErrUnknown;
    return nullptr;
  }
  return set;
}

// The property of the given type for a set call at [index, index + count),
// made when the set has none; null on a type clash.
Property* ForSet(PropertySet* set, const char* fn, const char* name, PropType type) {
  Property* p = set->Find(name);
  if (p == nullptr) {
    return &set->Define(name, type);
  }
  if (p->type != type) {
    set->session()->Fault(std::string(fn) + "(" + name + ") on the " + TypeName(p->type) +
                          " property of the " + set->what());
    return nullptr;
  }
  return p;
}

template <class T>
std::vector<T>& Values(Property& p);
template <>
std::vector<void*>& Values(Property& p) {
  return p.pointers;
}
template <>
std::vector<std::string>& Values(Property& p) {
  return p.strings;
}
template <>
std::vector<double>& Values(Property& p) {
  return p.doubles;
}
template <>
std::vector<int>& Values(Property& p) {
  return p.ints;
}

template <class T>
constexpr PropType TypeOf() {
  if constexpr (std::is_same_v<T, void*>) return PropType::kPointer;
  if constexpr (std::is_same_v<T, std::string>) return PropType::kString;
  if constexpr (std::is_same_v<T, double>) return PropType::kDouble;
  return PropType::kInt;
}

template <class T, class In>
OfxStatus SetOne(OfxPropertySetHandle h, const char* fn, const char* name, int index, In v) {
  OfxStatus status = kOfxStatOK;
  PropertySet* set = Enter(h, fn, name, status);
  if (set == nullptr) return status;
  Property* p = ForSet(set, fn, name, TypeOf<T>());
  if (p == nullptr) return kOfxStatErrValue;
  auto& values = Values<T>(*p);
  if (index < 0 || static_cast<std::size_t>(index) > values.size()) return kOfxStatErrBadIndex;
  if constexpr (std::is_same_v<T, std::string>) {
    if (v == nullptr) return kOfxStatErrValue;
    set->session()->KeepHandedString(v);
  }
  if (static_cast<std::size_t>(index) == values.size()) {
    values.emplace_back(v);
  } else {
    values[index] = T(v);
  }
  return kOfxStatOK;
}

template <class T, class In>
OfxStatus SetN(OfxPropertySetHandle h, const char* fn, const char* name, int count, In values) {
  OfxStatus status = kOfxStatOK;
  PropertySet* set = Enter(h, fn, name, status);
  if (set == nullptr) return status;
  if (count < 0 || (count > 0 && values == nullptr)) return kOfxStatErrValue;
  Property* p = ForSet(set, fn, name, TypeOf<T>());
  if (p == nullptr) return kOfxStatErrValue;
  auto& dst = Values<T>(*p);
  dst.clear();
  for (int i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, std::string>) {
      if (values[i] == nullptr) return kOfxStatErrValue;
      set->session()->KeepHandedString(values[i]);
    }
    dst.emplace_back(values[i]);
  }
  return kOfxStatOK;
}

// The property for a get call, of the given type; null with the status.
Property* ForGet(OfxPropertySetHandle h, const char* fn, const char* name, PropType type,
                 OfxStatus& status) {
  PropertySet* set = Enter(h, fn, name, status);
  if (set == nullptr) return nullptr;
  Property* p = set->Find(name);
  if (p == nullptr) {
    status = kOfxStatErrUnknown;
    return nullptr;
  }
  if (p->type != type) {
    set->session()->Fault(std::string(fn) + "(" + name + ") on the " + TypeName(p->type) +
                          " property of the " + set->what());
    status = kOfxStatErrValue;
    return nullptr;
  }
  return p;
}

template <class T, class Out>
OfxStatus GetOne(OfxPropertySetHandle h, const char* fn, const char* name, int index, Out* out) {
  OfxStatus status = kOfxStatOK;
  Property* p = ForGet(h, fn, name, TypeOf<T>(), status);
  if (p == nullptr) return status;
  if (out == nullptr) return kOfxStatErrValue;
  auto& values = Values<T>(*p);
  if (index < 0 || static_cast<std::size_t>(index) >= values.size()) return kOfxStatErrBadIndex;
  if constexpr (std::is_same_v<T, std::string>) {
    *out = PropertySet::From(h)->session()->HandOut(values[index]);
  } else {
    *out = values[index];
  }
  return kOfxStatOK;
}

template <class T, class Out>
OfxStatus GetN(OfxPropertySetHandle h, const char* fn, const char* name, int count, Out* out) {
  OfxStatus status = kOfxStatOK;
  Property* p = ForGet(h, fn, name, TypeOf<T>(), status);
  if (p == nullptr) return status;
  if (count < 0 || (count > 0 && out == nullptr)) return kOfxStatErrValue;
  auto& values = Values<T>(*p);
  if (static_cast<std::size_t>(count) > values.size()) return kOfxStatErrBadIndex;
  for (int i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, std::string>) {
      out[i] = PropertySet::From(h)->session()->HandOut(values[i]);
    } else {
      out[i] = values[i];
    }
  }
  return kOfxStatOK;
}

OfxStatus PropSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v) {
  return SetOne<void*>(h, "propSetPointer", n, i, v);
}
OfxStatus PropSetString(OfxPropertySetHandle h, const char* n, int i, const char* v) {
  return SetOne<std::string>(h, "propSetString", n, i, v);
}
OfxStatus PropSetDouble(OfxPropertySetHandle h, const char* n, int i, double v) {
  return SetOne<double>(h, "propSetDouble", n, i, v);
}
OfxStatus PropSetInt(OfxPropertySetHandle h, const char* n, int i, int v) {
  return SetOne<int>(h, "propSetInt", n, i, v);
}
OfxStatus PropSetPointerN(OfxPropertySetHandle h, const char* n, int c, void* const* v) {
  return SetN<void*>(h, "propSetPointerN", n, c, v);
}
OfxStatus PropSetStringN(OfxPropertySetHandle h, const char* n, int c, const char* const* v) {
  return SetN<std::string>(h, "propSetStringN", n, c, v);
}
OfxStatus PropSetDoubleN(OfxPropertySetHandle h, const char* n, int c, const double* v) {
  return SetN<double>(h, "propSetDoubleN", n, c, v);
}
OfxStatus PropSetIntN(OfxPropertySetHandle h, const char* n, int c, const int* v) {
  return SetN<int>(h, "propSetIntN", n, c, v);
}
OfxStatus PropGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v) {
  return GetOne<void*>(h, "propGetPointer", n, i, v);
}
OfxStatus PropGetString(OfxPropertySetHandle h, const char* n, int i, char** v) {
  return GetOne<std::string>(h, "propGetString", n, i, v);
}
OfxStatus PropGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v) {
  return GetOne<double>(h, "propGetDouble", n, i, v);
}
OfxStatus PropGetInt(OfxPropertySetHandle h, const char* n, int i, int* v) {
  return GetOne<int>(h, "propGetInt", n, i, v);
}
OfxStatus PropGetPointerN(OfxPropertySetHandle h, const char* n, int c, void** v) {
  return GetN<void*>(h, "propGetPointerN", n, c, v);
}
OfxStatus PropGetStringN(OfxPropertySetHandle h, const char* n, int c, char** v) {
  return GetN<std::string>(h, "propGetStringN", n, c, v);
}
OfxStatus PropGetDoubleN(OfxPropertySetHandle h, const char* n, int c, double* v) {
  return GetN<double>(h, "propGetDoubleN", n, c, v);
}
OfxStatus PropGetIntN(OfxPropertySetHandle h, const char* n, int c, int* v) {
  return GetN<int>(h, "propGetIntN", n, c, v);
}

OfxStatus PropReset(OfxPropertySetHandle h, const char* name) {
  OfxStatus status = kOfxStatOK;
  PropertySet* set = Enter(h, "propReset", name, status);
  if (set == nullptr) return status;
  return set->Find(name) ? kOfxStatOK : kOfxStatErrUnknown;
}

OfxStatus PropGetDimension(OfxPropertySetHandle h, const char* name, int* count) {
  OfxStatus status = kOfxStatOK;
  PropertySet* set = Enter(h, "propGetDimension", name, status);
  if (set == nullptr) return status;
  const Property* p = set->Find(name);
  if (p == nullptr) return kOfxStatErrUnknown;
  if (count == nullptr) return kOfxStatErrValue;
  *count = p->Dimension();
  return kOfxStatOK;
}

constexpr OfxPropertySuiteV1 kPropertySuite = {
    PropSetPointer, PropSetString,  PropSetDouble,   PropSetInt,     PropSetPointerN,
    PropSetStringN, PropSetDoubleN, PropSetIntN,     PropGetPointer, PropGetString,
    PropGetDouble,  PropGetInt,     PropGetPointerN, PropGetStringN, PropGetDoubleN,
    PropGetIntN,    PropReset,      PropGetDimension};

}  // namespace

const OfxPropertySuiteV1* PropertySuite() {
  return &kPropertySuite;
}

}  // namespace qb::ofxstandin
