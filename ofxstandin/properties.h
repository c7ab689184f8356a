// The stand-in OFX host's property sets: typed, dimensioned values under a
// name, served to the plug-in through the property suite. Every set belongs
// to one session, which the suite's functions reach through the handle.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ofxapi/ofx_api.h"

namespace qb::ofxstandin {

class Session;

enum class PropType { kPointer, kString, kDouble, kInt };

struct Property {
  PropType type = PropType::kInt;
  std::vector<void*> pointers;
  std::vector<std::string> strings;
  std::vector<double> doubles;
  std::vector<int> ints;

  int Dimension() const;
};

class PropertySet {
 public:
  PropertySet(Session* session, std::string what) : session_(session), what_(std::move(what)) {}
  PropertySet(const PropertySet&) = delete;
  PropertySet& operator=(const PropertySet&) = delete;

  Session* session() const { return session_; }
  const std::string& what() const { return what_; }

  // An empty property of the type, replacing any before.
  Property& Define(std::string_view name, PropType type);
  // The host's side: values of the given type, replacing any before.
  void SetInts(std::string_view name, std::vector<int> values);
  void SetDoubles(std::string_view name, std::vector<double> values);
  void SetStrings(std::string_view name, std::vector<std::string> values);
  void SetPointer(std::string_view name, void* value);

  const Property* Find(std::string_view name) const;
  Property* Find(std::string_view name);
  int Int(std::string_view name, int index = 0, int fallback = 0) const;
  double Double(std::string_view name, int index = 0, double fallback = 0) const;
  std::string String(std::string_view name, int index = 0, std::string fallback = {}) const;
  std::vector<double> Doubles(std::string_view name) const;
  std::vector<std::string> Strings(std::string_view name) const;
  const std::map<std::string, Property, std::less<>>& all() const { return props_; }

  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  // The set behind a handle, or null when the handle is not one of ours.
  static PropertySet* From(OfxPropertySetHandle handle);

 private:
  static constexpr std::uint32_t kMagic = 0x50725374;  // "PrSt"
  std::uint32_t magic_ = kMagic;
  Session* session_;
  std::string what_;
  std::map<std::string, Property, std::less<>> props_;
};

const OfxPropertySuiteV1* PropertySuite();

}  // namespace qb::ofxstandin
