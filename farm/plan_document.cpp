#include "farm/plan_document.h"

#include <nlohmann/json.hpp>

namespace qb::farm {

using Json = nlohmann::json;

namespace {

constexpr char kDigestKey[] = "settings_digest";
constexpr char kFramesKey[] = "frames";
constexpr char kFrameKey[] = "frame";
constexpr char kOutputKey[] = "output";
constexpr char kCurrentKey[] = "current";

}  // namespace

std::string PlanText(const PlanDocument& plan) {
  Json frames = Json::array();
  for (const PlannedFrame& f : plan.frames) {
    frames.push_back({{kFrameKey, f.frame}, {kOutputKey, f.output}, {kCurrentKey, f.current}});
  }
  return Json{{kDigestKey, plan.settings_digest}, {kFramesKey, frames}}.dump(2);
}

std::optional<PlanDocument> ReadPlan(const std::string& text) {
  const Json j = Json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains(kFramesKey) || !j[kFramesKey].is_array() ||
      !j.contains(kDigestKey) || !j[kDigestKey].is_string()) {
    return std::nullopt;
  }
  PlanDocument plan;
  plan.settings_digest = j[kDigestKey].get<std::string>();
  for (const Json& f : j[kFramesKey]) {
    if (!f.is_object() || !f.contains(kFrameKey) || !f[kFrameKey].is_number_integer() ||
        !f.contains(kOutputKey) || !f[kOutputKey].is_string() || !f.contains(kCurrentKey) ||
        !f[kCurrentKey].is_boolean()) {
      return std::nullopt;
    }
    plan.frames.push_back({f[kFrameKey].get<std::int64_t>(), f[kOutputKey].get<std::string>(),
                           f[kCurrentKey].get<bool>()});
  }
  return plan;
}

}  // namespace qb::farm
