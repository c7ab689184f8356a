#include "cli/param_binding.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

namespace qb::cli {

namespace {

using standin::DeclaredParam;

// The cast is needed because std::tolower is undefined for negative values, which UTF-8 bytes
// become where char is signed. Folding goes byte by byte, so multibyte letters are not matched
// across case.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Text of nothing but whitespace leaves b equal to e and gives an empty string, which callers have
// to expect.
std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Group markers sit in the same list as the parameters. Loops skip them but still count them,
// because chosen_ and DisplayName use positions in the full list.
bool IsValue(const DeclaredParam& p) {
  return p.type() != PF_Param_GROUP_START && p.type() != PF_Param_GROUP_END;
}

// Such a slider holds its value in percent units: "50" and "50%" both store 50, and nothing
// divides by 100.
bool IsPercent(const DeclaredParam& p) {
  return p.type() == PF_Param_FLOAT_SLIDER &&
         p.def.u.fs_d.display_flags == PF_ValueDisplayFlag_PERCENT;
}

// What the user typed, quoted, cut to a short excerpt: a value may be huge.
std::string Quote(const std::string& text) {
  constexpr std::size_t kMax = 40;
  if (text.size() <= kMax) return "\"" + text + "\"";
  // text[cut] is the first byte left out. While it continues a UTF-8 sequence the cut moves back,
  // so a character is dropped whole: one occupying bytes 39 to 41 moves the cut from 40 to 39.
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // UTF-8
  return "\"" + text.substr(0, cut) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

// A whole number or decimal, nothing else; throws media::UsageError naming the parameter.
double ParseNumber(const std::string& who, const std::string& text, bool allow_percent,
                   bool* percent = nullptr) {
  std::string t = Trim(text);
  const bool has_percent = allow_percent && !t.empty() && t.back() == '%';
  if (has_percent) t = Trim(t.substr(0, t.size() - 1));
  if (percent != nullptr) *percent = has_percent;
  std::istringstream in(t);
  in.imbue(std::locale::classic());
  double v = 0.0;
  if (t.empty() || t.size() > 64 || !(in >> v) || !(in >> std::ws).eof() || !std::isfinite(v)) {
    throw media::UsageError(who + ": " + Quote(text) + " is not a number");
  }
  // "-0" is zero to whoever types it; its sign bit would only make one look
  // two (the frei0r mapping gives back +0).
  return v == 0.0 ? 0.0 : v;
}

// A preset holds {"parameters": {"Center": [x, y]}} at most three levels
// deep; deeper nesting is refused before parsing, so nothing recurses on it.
constexpr std::size_t kPresetMaxBytes = 1 << 20;
constexpr int kPresetMaxDepth = 3;

// Counts brackets outside strings without checking that they match, which is left to the parser.
// {"parameters": {"Center": [1, 2]}} gives 3, exactly the limit.
int NestingDepth(const std::string& text) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // early and turn brackets inside it into nesting.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

// Seven significant digits suit limits held in single precision: 0.1f widened to double prints as
// 0.1, not 0.1000000015.
std::string Format(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

// Edit distance (insertions, deletions, substitutions) between two short names.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the distance table is enough: row[j] holds the distance from the letters of a taken
  // so far to the first j letters of b. Before row[j] is overwritten its old value is saved, since
  // the next column needs it as its diagonal.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The candidates nearest to `typed` (any case), " (did you mean A or B?)", or
// nothing when none is near: a third of the typed letters may be wrong.
// Each candidate is {shown, spellings}.
std::string DidYouMean(const std::string& typed,
                       const std::vector<std::pair<std::string, std::vector<std::string>>>& names) {
  const std::string want = Lower(Trim(typed));
  // The length cap bounds the work, which grows with the product of both lengths.
  if (want.empty() || want.size() > 64) return "";
  // Five typed letters allow one error and nine allow three; even a two-letter name may have one
  // wrong.
  const std::size_t limit = std::max<std::size_t>(1, want.size() / 3);
  // Starting just past the limit lets candidates at limit + 1 into the list for a while. A nearer
  // one clears them, and if none comes the check after the loop discards them.
  std::size_t best = limit + 1;
  std::vector<std::string> nearest;
  for (const auto& [shown, spellings] : names) {
    std::size_t d = limit + 1;
    // A candidate is judged by its nearest spelling, so a mistyped bare name and a mistyped group
    // path both lead to it.
    for (const auto& spelling : spellings) d = std::min(d, EditDistance(want, Lower(spelling)));
    if (d > best) continue;
    if (d < best) nearest.clear();
    best = d;
    // Two declarations can show the same text, and a suggestion should name it once.
    if (std::find(nearest.begin(), nearest.end(), shown) == nearest.end()) {
      nearest.push_back(shown);
    }
  }
  if (best > limit || nearest.empty()) return "";
  std::string s;
  for (std::size_t i = 0; i < nearest.size(); ++i) {
    // Three names join as "A, B or C", two as "A or B".
    s += (i == 0 ? "" : i + 1 == nearest.size() ? " or " : ", ") + nearest[i];
  }
  return " (did you mean " + s + "?)";
}

// Largest magnitude of an angle in degrees or a point coordinate in pixels
// that the host's 16.16 fixed point can carry.
constexpr double kFixedLimit = 32767.0;

}  // namespace

std::string NearestNames(const std::string& typed, const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::vector<std::string>>> candidates;
  for (const auto& n : names) candidates.push_back({n, {n}});
  return DidYouMean(typed, candidates);
}

// Stores the address, not a copy: the vector must outlive this object, and its elements must keep
// their positions once values are chosen. Passing a temporary would leave declared_ dangling.
ParamSettings::ParamSettings(const std::vector<DeclaredParam>& declared) : declared_(&declared) {}

// The count includes the declaration itself, so more than one means a real clash, and case is
// ignored just as Find ignores it. Two parameters named Strength in groups Flow and Noise become
// "Flow/Strength" and "Noise/Strength". Without a group there is nothing to add, and the plain
// name is returned even if shared. The index must be a valid position in the declared list.
std::string ParamSettings::DisplayName(std::size_t index) const {
  const DeclaredParam& p = (*declared_)[index];
  const std::string key = Lower(p.name);
  const auto shared = std::count_if(declared_->begin(), declared_->end(), [&](const auto& q) {
    return IsValue(q) && Lower(q.name) == key;
  });
  return shared > 1 && !p.group.empty() ? p.group + "/" + p.name : p.name;
}

std::size_t ParamSettings::Find(const std::string& name) const {
  const std::string want = Lower(Trim(name));
  std::vector<std::size_t> hits;
  for (std::size_t i = 0; i < declared_->size(); ++i) {
    const DeclaredParam& p = (*declared_)[i];
    if (!IsValue(p)) continue;
    if (Lower(p.name) == want || (!p.group.empty() && Lower(p.group + "/" + p.name) == want)) {
      hits.push_back(i);
    }
  }
  if (hits.size() == 1) return hits[0];
  if (hits.empty()) {
    std::vector<std::pair<std::string, std::vector<std::string>>> names;
    for (std::size_t i = 0; i < declared_->size(); ++i) {
      const DeclaredParam& p = (*declared_)[i];
      if (!IsValue(p)) continue;
      names.push_back({DisplayName(i), {p.name}});
      if (!p.group.empty()) names.back().second.push_back(p.group + "/" + p.name);
    }
    throw media::UsageError("unknown parameter " + Quote(name) + DidYouMean(name, names) +
                            "; quenvale params lists them");
  }
  std::string options;
  for (std::size_t i : hits) options += (options.empty() ? "" : " or ") + DisplayName(i);
  throw media::UsageError("parameter " + Quote(name) + " is ambiguous: use " + options);
}

void ParamSettings::SetFromAssignment(const std::string& assignment) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) {
    throw media::UsageError("--set takes Name=value, got " + Quote(assignment));
  }
  Set(assignment.substr(0, eq), assignment.substr(eq + 1));
}

void ParamSettings::Set(const std::string& name, const std::string& text) {
  const std::size_t index = Find(name);
  const DeclaredParam& p = (*declared_)[index];
  const std::string who = DisplayName(index);
  Value value;
  switch (p.type()) {
    case PF_Param_FLOAT_SLIDER: {
      const auto& fs = p.def.u.fs_d;
      value.number = ParseNumber(who, text, IsPercent(p));
      const float f = static_cast<float>(value.number);
      if (!(f >= fs.valid_min && f <= fs.valid_max)) {
        const char* unit = IsPercent(p) ? "%" : "";
        throw media::UsageError(who + ": " + Quote(Trim(text)) + " is outside its range " +
                                Format(fs.valid_min) + unit + " to " + Format(fs.valid_max) + unit);
      }
      break;
    }
    case PF_Param_SLIDER: {
      const auto& sd = p.def.u.sd;
      value.number = ParseNumber(who, text, false);
      if (value.number != std::trunc(value.number)) {
        throw media::UsageError(who + ": " + Quote(text) + " is not a whole number");
      }
      if (value.number < sd.valid_min || value.number > sd.valid_max) {
        throw media::UsageError(who + ": " + Quote(Trim(text)) + " is outside its range " +
                                std::to_string(sd.valid_min) + " to " +
                                std::to_string(sd.valid_max));
      }
      break;
    }
    case PF_Param_POPUP: {
      const std::string want = Lower(Trim(text));
      value.number = 0;
      for (std::size_t k = 0; k < p.items.size(); ++k) {
        if (Lower(p.items[k]) == want || std::to_string(k + 1) == want) {
          value.number = static_cast<double>(k + 1);
        }
      }
      if (value.number == 0) {
        std::string items;
        std::vector<std::pair<std::string, std::vector<std::string>>> names;
        for (const auto& item : p.items) {
          items += (items.empty() ? "" : ", ") + item;
          names.push_back({item, {item}});
        }
        throw media::UsageError(who + ": unknown item " + Quote(text) + DidYouMean(text, names) +
                                "; one of " + items + ", or 1 to " +
                                std::to_string(p.items.size()));
      }
      break;
    }
    case PF_Param_CHECKBOX: {
      const std::string t = Lower(Trim(text));
      if (t == "1" || t == "on" || t == "true" || t == "yes" ||
          (!p.label.empty() && t == Lower(p.label))) {
        value.number = 1;
      } else if (t == "0" || t == "off" || t == "false" || t == "no") {
        value.number = 0;
      } else {
        throw media::UsageError(who + ": " + Quote(text) + " is not on or off" +
                                (p.label.empty() ? "" : " (or \"" + p.label + "\")"));
      }
      break;
    }
    case PF_Param_ANGLE: {
      value.number = ParseNumber(who, text, false);
      if (std::fabs(value.number) > kFixedLimit) {
        throw media::UsageError(who + ": " + Quote(Trim(text)) +
                                " is outside its range -32767 to 32767 degrees");
      }
      break;
    }
    case PF_Param_POINT: {
      const std::size_t comma = text.find(',');
      if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) {
        throw media::UsageError(who + ": a point is x,y in pixels or percent of the layer, got " +
                                Quote(text));
      }
      value.x = ParseNumber(who, text.substr(0, comma), true, &value.x_percent);
      value.y = ParseNumber(who, text.substr(comma + 1), true, &value.y_percent);
      if (std::fabs(value.x) > kFixedLimit || std::fabs(value.y) > kFixedLimit) {
        throw media::UsageError(who + ": " + Quote(Trim(text)) +
                                " is outside its range -32767 to 32767 pixels");
      }
      break;
    }
    default:
      throw media::UsageError(who + ": parameters of type " + standin::ParamTypeName(p.type()) +
                              " cannot be set");
  }
  chosen_[index] = value;
}

void ParamSettings::SetJson(const std::string& name, const nlohmann::json& value) {
  // Numbers with all 17 digits, so a saved preset loads back to the same doubles.
  auto exact = [](double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return std::string(buf);
  };
  if (value.is_string()) return Set(name, value.get<std::string>());
  if (value.is_boolean()) return Set(name, value.get<bool>() ? "on" : "off");
  if (value.is_number()) return Set(name, exact(value.get<double>()));
  if (value.is_array() && value.size() == 2 && value[0].is_number() && value[1].is_number()) {
    return Set(name, exact(value[0].get<double>()) + "," + exact(value[1].get<double>()));
  }
  // The dump is bounded: the preset's size and depth were checked on loading.
  throw media::UsageError(Quote(name) + ": unsupported value " + Quote(value.dump()));
}

void ParamSettings::LoadPreset(const std::string& path) {
  auto fail = [&](const std::string& why) {
    throw media::InputOutputError("cannot read preset \"" + path + "\": " + why);
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    fail(errno == ENOENT ? "no such file" : std::generic_category().message(errno));
  }
  if (S_ISDIR(st.st_mode)) fail("it is a folder");
  if (!S_ISREG(st.st_mode)) fail("not a regular file");
  if (static_cast<std::size_t>(st.st_size) > kPresetMaxBytes) {
    fail("larger than " + std::to_string(kPresetMaxBytes >> 20) + " MB");
  }
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) fail("cannot be read");
  if (text.size() > kPresetMaxBytes) {
    fail("larger than " + std::to_string(kPresetMaxBytes >> 20) + " MB");
  }
  if (NestingDepth(text) > kPresetMaxDepth) {
    fail("nested deeper than " + std::to_string(kPresetMaxDepth) + " levels");
  }
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    fail("not valid JSON");
  }
  // Either the values directly or under "parameters".
  const nlohmann::json& values =
      doc.is_object() && doc.contains("parameters") ? doc["parameters"] : doc;
  if (!values.is_object()) {
    throw media::InputOutputError("cannot read preset \"" + path + "\": no parameter object");
  }
  for (const auto& [name, value] : values.items()) {
    if (value.is_null()) continue;
    try {
      SetJson(name, value);
    } catch (const media::UsageError& e) {
      throw media::UsageError("preset \"" + path + "\": " + e.what());
    }
  }
}

nlohmann::json ParamSettings::ToJson() const {
  nlohmann::json values = nlohmann::json::object();
  for (std::size_t i = 0; i < declared_->size(); ++i) {
    const DeclaredParam& p = (*declared_)[i];
    if (!IsValue(p)) continue;
    const auto it = chosen_.find(i);
    const bool chosen = it != chosen_.end();
    const std::string key = DisplayName(i);
    switch (p.type()) {
      case PF_Param_FLOAT_SLIDER:
        // An unchosen parameter reports the declaration's value field, whereas Default prints its
        // dephault field.
        values[key] = chosen ? it->second.number : p.def.u.fs_d.value;
        break;
      case PF_Param_SLIDER:
        // The cast makes the JSON number an integer, so a slider is written as 5 and not 5.0.
        values[key] = chosen ? static_cast<A_long>(it->second.number) : p.def.u.sd.value;
        break;
      case PF_Param_POPUP: {
        const auto item = chosen ? static_cast<std::size_t>(it->second.number)
                                 : static_cast<std::size_t>(p.def.u.pd.value);
        // Items are written by text rather than number. A number outside the list has no text, and
        // the key is then left out.
        if (item >= 1 && item <= p.items.size()) values[key] = p.items[item - 1];
        break;
      }
      case PF_Param_CHECKBOX:
        values[key] = chosen ? it->second.number != 0 : p.def.u.bd.value != 0;
        break;
      case PF_Param_ANGLE:
        values[key] = chosen ? it->second.number : p.def.u.ad.value / standin::kFixedOne;
        break;
      case PF_Param_POINT:
        // Percentages stay percentages: the layer size is known only at render.
        if (chosen && (it->second.x_percent || it->second.y_percent)) {
          // A JSON number cannot carry a percent sign, so one percentage is enough to write the
          // whole point as text. With x at 50 percent and y at 120 pixels this gives "50%,120",
          // which Set splits at the comma again.
          const auto coordinate = [](double v, bool percent) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.17g%s", v, percent ? "%" : "");
            return std::string(buf);
          };
          values[key] = coordinate(it->second.x, it->second.x_percent) + "," +
                        coordinate(it->second.y, it->second.y_percent);
        } else if (chosen) {
          values[key] = {it->second.x, it->second.y};
        }
        break;
      default:
        break;
    }
  }
  return values;
}

// LoadPreset treats a top-level "parameters" key as the wrapper, so writing the wrapper keeps a
// parameter that happens to have that name from being mistaken for it.
std::string ParamSettings::PresetText() const {
  nlohmann::json doc;
  doc["parameters"] = ToJson();
  return doc.dump(2) + "\n";
}

// Changes nothing in the settings, so one set of choices can serve layers of different sizes. Only
// chosen values are written over what ParamValues builds from the declarations, and they are
// addressed by disk id, not by the list index that keys chosen_.
standin::ParamValues ParamSettings::Apply(std::int32_t layer_width,
                                          std::int32_t layer_height) const {
  standin::ParamValues values(*declared_);
  for (const auto& [index, v] : chosen_) {
    const DeclaredParam& p = (*declared_)[index];
    const PF_ParamIndex id = p.disk_id();
    switch (p.type()) {
      case PF_Param_FLOAT_SLIDER:
        values.SetFloat(id, v.number);
        break;
      case PF_Param_SLIDER:
      case PF_Param_POPUP:
      case PF_Param_CHECKBOX:
        // The cast loses nothing: Set admits only whole numbers within range for sliders, and
        // stores item positions and 0 or 1 for the other two.
        values.SetInt(id, static_cast<A_long>(v.number));
        break;
      case PF_Param_ANGLE:
        values.SetAngleDegrees(id, v.number);
        break;
      case PF_Param_POINT:
        // Percentages become pixels here, x against the width and y against the height: 50% of a
        // 1920 pixel wide layer is 960.
        values.SetPoint(id, v.x_percent ? v.x / 100.0 * layer_width : v.x,
                        v.y_percent ? v.y / 100.0 * layer_height : v.y);
        break;
      default:
        break;
    }
  }
  return values;
}

namespace {

std::string Range(const DeclaredParam& p) {
  switch (p.type()) {
    case PF_Param_FLOAT_SLIDER: {
      const auto& fs = p.def.u.fs_d;
      const char* unit = IsPercent(p) ? "%" : "";
      std::string s = Format(fs.valid_min) + " to " + Format(fs.valid_max) + unit;
      // The slider's travel can be narrower than what may be typed, and is mentioned only when it
      // differs, as in "0 to 1000% (slider 0 to 200)".
      if (fs.slider_min != fs.valid_min || fs.slider_max != fs.valid_max) {
        s += " (slider " + Format(fs.slider_min) + " to " + Format(fs.slider_max) + ")";
      }
      return s;
    }
    case PF_Param_SLIDER:
      return std::to_string(p.def.u.sd.valid_min) + " to " + std::to_string(p.def.u.sd.valid_max);
    case PF_Param_ANGLE:
      return "degrees";
    case PF_Param_POINT:
      return "x,y in pixels or %";
    case PF_Param_CHECKBOX:
      return "on, off";
    case PF_Param_POPUP: {
      std::string s;
      for (const auto& item : p.items) s += (s.empty() ? "" : ", ") + item;
      return s;
    }
    default:
      return "";
  }
}

std::string Default(const DeclaredParam& p) {
  switch (p.type()) {
    case PF_Param_FLOAT_SLIDER:
      return Format(p.def.u.fs_d.dephault) + (IsPercent(p) ? "%" : "");
    case PF_Param_SLIDER:
      return std::to_string(p.def.u.sd.dephault);
    case PF_Param_ANGLE:
      return Format(p.def.u.ad.dephault / standin::kFixedOne);
    case PF_Param_POINT:
      // Point defaults are declared as percentages of the layer, unlike a typed plain coordinate,
      // which is in pixels.
      return Format(p.def.u.td.x_dephault / standin::kFixedOne) + "%, " +
             Format(p.def.u.td.y_dephault / standin::kFixedOne) + "% of the layer";
    case PF_Param_CHECKBOX:
      return p.def.u.bd.dephault ? "on" : "off";
    case PF_Param_POPUP: {
      const auto k = static_cast<std::size_t>(p.def.u.pd.dephault);
      // A default that matches no item is printed as its number instead of indexing past the list.
      return k >= 1 && k <= p.items.size() ? p.items[k - 1] : std::to_string(k);
    }
    default:
      return "";
  }
}

}  // namespace

std::string DescribeParams(const std::vector<DeclaredParam>& declared) {
  std::ostringstream out;
  char line[256];
  // The heading and the rows repeat the same field widths; changing one without the other breaks
  // the alignment.
  std::snprintf(line, sizeof line, "%-4s %-11s %-14s %-13s %-44s %s\n", "ID", "Group", "Name",
                "Type", "Range", "Default");
  out << line;
  for (const DeclaredParam& p : declared) {
    if (!IsValue(p)) continue;
    std::string name = p.name;
    if (p.type() == PF_Param_CHECKBOX && !p.label.empty()) name += " (" + p.label + ")";
    std::snprintf(line, sizeof line, "%-4d %-11s %-14s %-13s %-44s %s\n", p.disk_id(),
                  p.group.c_str(), name.c_str(), standin::ParamTypeName(p.type()).c_str(),
                  Range(p).c_str(), Default(p).c_str());
    out << line;
  }
  return out.str();
}

nlohmann::json ParamsToJson(const std::vector<DeclaredParam>& declared) {
  // Built only to reach DisplayName; no value is ever set on it.
  ParamSettings names(declared);
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < declared.size(); ++i) {
    const DeclaredParam& p = declared[i];
    if (!IsValue(p)) continue;
    // "key" is the name to pass to Set, since the bare "name" may be shared. "range" and "default"
    // are the display texts of the table; numeric limits follow separately for sliders.
    nlohmann::json j{{"id", p.disk_id()},
                     {"group", p.group},
                     {"name", p.name},
                     {"key", names.DisplayName(i)},
                     {"type", standin::ParamTypeName(p.type())},
                     {"range", Range(p)},
                     {"default", Default(p)}};
    if (p.type() == PF_Param_FLOAT_SLIDER) {
      const auto& fs = p.def.u.fs_d;
      j["valid"] = {fs.valid_min, fs.valid_max};
      j["slider"] = {fs.slider_min, fs.slider_max};
      j["percent"] = IsPercent(p);
    } else if (p.type() == PF_Param_SLIDER) {
      j["valid"] = {p.def.u.sd.valid_min, p.def.u.sd.valid_max};
      j["slider"] = {p.def.u.sd.slider_min, p.def.u.sd.slider_max};
    } else if (p.type() == PF_Param_POPUP) {
      // List order matters: the item at position k here is number k + 1 for Set.
      j["items"] = p.items;
    }
    list.push_back(std::move(j));
  }
  return list;
}

}  // namespace qb::cli
