#include "ofxstandin/report.h"

#include <cstdio>

namespace qb::ofxstandin {

namespace {

std::string Number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// The property's values, or "-" when the set has none of that name.
std::string Value(const PropertySet& set, const char* name) {
  const Property* p = set.Find(name);
  return p ? FormatValues(*p) : "-";
}

void Lines(std::string& out, const char* title, const std::vector<std::string>& lines) {
  out += std::string(title) + ": " + std::to_string(lines.size()) + "\n";
  for (const std::string& l : lines) out += "  " + l + "\n";
}

}  // namespace

std::string FormatValues(const Property& p) {
  std::string s;
  const auto add = [&](const std::string& v, const char* sep) { s += (s.empty() ? "" : sep) + v; };
  switch (p.type) {
    case PropType::kString:
      for (const auto& v : p.strings) add(v, ", ");
      break;
    case PropType::kDouble:
      for (double v : p.doubles) add(Number(v), " ");
      break;
    case PropType::kInt:
      for (int v : p.ints) add(std::to_string(v), " ");
      break;
    case PropType::kPointer:
      for (std::size_t i = 0; i < p.pointers.size(); ++i) add("(pointer)", " ");
      break;
  }
  return s;
}

std::string FormatDeclarations(const Session& session) {
  std::string out;
  const PropertySet* d = session.descriptor();
  if (d == nullptr) return "not described\n";
  for (const char* name :
       {kOfxPropLabel, kOfxImageEffectPluginPropGrouping, kOfxImageEffectPropSupportedContexts,
        kOfxImageEffectPropSupportedPixelDepths, kOfxImageEffectPluginRenderThreadSafety,
        kOfxImageEffectPluginPropHostFrameThreading, kOfxImageEffectPropSupportsTiles,
        kOfxImageEffectPropSupportsMultiResolution, kOfxImageEffectPropTemporalClipAccess}) {
    out += std::string(name) + ": " + Value(*d, name) + "\n";
  }
  for (const std::string& clip : session.clips()) {
    const PropertySet& c = *session.clip(clip);
    out += "clip " + clip + ": components " + Value(c, kOfxImageEffectPropSupportedComponents) +
           "; optional " + Value(c, kOfxImageClipPropOptional) + "\n";
  }
  for (const DeclaredParam& p : session.params()) {
    const PropertySet& s = *p.props;
    out += p.name + "  " + p.type + "  parent " + Value(s, kOfxParamPropParent) + "  label \"" +
           Value(s, kOfxPropLabel) + "\"  default " + Value(s, kOfxParamPropDefault) + "  range " +
           Value(s, kOfxParamPropMin) + " .. " + Value(s, kOfxParamPropMax) + "  slider " +
           Value(s, kOfxParamPropDisplayMin) + " .. " + Value(s, kOfxParamPropDisplayMax);
    if (s.Find(kOfxParamPropDoubleType)) out += "  " + Value(s, kOfxParamPropDoubleType);
    if (s.Find(kOfxParamPropChoiceOption)) {
      out += "  options " + Value(s, kOfxParamPropChoiceOption);
    }
    out += "\n";
  }
  return out;
}

std::string FormatReport(const Report& report) {
  std::string out;
  Lines(out, "actions", report.actions);
  Lines(out, "suites fetched", report.suites_fetched);
  Lines(out, "suites refused", report.suites_refused);
  Lines(out, "messages", report.messages);
  Lines(out, "faults", report.faults);
  return out;
}

}  // namespace qb::ofxstandin
