// Parameters by the names the module declares, resolved at run time from its
// parameter setup: "Amount", "Type", or "Flow/Strength" where a name is shared.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "media/errors.h"
#include "standin/params.h"

namespace qb::cli {

// " (did you mean A or B?)" with the names nearest to `typed` (any case), or
// nothing when none is near: a third of the typed letters may be wrong.
std::string NearestNames(const std::string& typed, const std::vector<std::string>& names);

// The values the user chose, by declared parameter, as they are shown to
// users: percentages as percent, angles in degrees, points in layer pixels.
class ParamSettings {
 public:
  explicit ParamSettings(const std::vector<standin::DeclaredParam>& declared);

  // "Name=value" from the command line.
  void SetFromAssignment(const std::string& assignment);
  // One value by name; `text` as typed.
  void Set(const std::string& name, const std::string& text);
  void SetJson(const std::string& name, const nlohmann::json& value);

  // A preset: {"parameters": {"Amount": 300, "Type": "Cellular", ...}} or the
  // bare object, a regular file of at most 1 MB nested at most three levels.
  // Unreadable or oversized files throw media::InputOutputError, wrong names or
  // values media::UsageError.
  void LoadPreset(const std::string& path);
  // Every declared value, chosen or default (a point only when chosen).
  nlohmann::json ToJson() const;
  // The preset file's text for every value as ToJson gives it.
  std::string PresetText() const;

  // The parameter array values for one render of a layer of the given
  // full size (points given in percent are taken of it).
  standin::ParamValues Apply(std::int32_t layer_width, std::int32_t layer_height) const;

  // The unique display name of a declaration: its name, or "Group/Name" when
  // another parameter shares the name.
  std::string DisplayName(std::size_t index) const;

 private:
  struct Value {
    double number = 0.0;      // float slider, int slider, popup item, checkbox, angle degrees
    double x = 0.0, y = 0.0;  // point
    bool x_percent = false, y_percent = false;
  };
  std::size_t Find(const std::string& name) const;

  const std::vector<standin::DeclaredParam>* declared_;
  std::map<std::size_t, Value> chosen_;  // by index into declared_
};

// One line per declaration for `quenvale params`.
std::string DescribeParams(const std::vector<standin::DeclaredParam>& declared);
nlohmann::json ParamsToJson(const std::vector<standin::DeclaredParam>& declared);

}  // namespace qb::cli
