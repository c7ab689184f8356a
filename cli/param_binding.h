// Parameters by the names the module declares, resolved at run time from its
// parameter setup: "Amount", "Type", or "Flow/Strength" where a name is shared.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/params.h"

namespace qb::cli {

// A name, value or range the user got wrong (exit class: usage).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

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

  void LoadPreset(const std::string& path);
  // Every declared value, chosen or default (a point only when chosen).
  nlohmann::json ToJson() const;
  void SavePreset(const std::string& path) const;

  // The parameter array values for one render.
  standin::ParamValues Apply() const;

  // The unique display name of a declaration: its name, or "Group/Name" when
  // another parameter shares the name.
  std::string DisplayName(std::size_t index) const;

 private:
  struct Value {
    double number = 0.0;  // float slider, int slider, popup item, checkbox, angle degrees
    double x = 0.0, y = 0.0;  // point
  };
  std::size_t Find(const std::string& name) const;

  const std::vector<standin::DeclaredParam>* declared_;
  std::map<std::size_t, Value> chosen_;  // by index into declared_
};

// One line per declaration for `quenvale params`.
std::string DescribeParams(const std::vector<standin::DeclaredParam>& declared);
nlohmann::json ParamsToJson(const std::vector<standin::DeclaredParam>& declared);

}  // namespace qb::cli
