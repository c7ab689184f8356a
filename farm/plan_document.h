// The plan of a render: its frames, the output of each, whether each is
// already complete and current, and the settings digest. `render --plan`
// writes it; the farm reads it from the renderer to count and resubmit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qb::farm {

struct PlannedFrame {
  std::int64_t frame = 0;
  std::string output;
  bool current = false;
};

struct PlanDocument {
  std::string settings_digest;
  std::vector<PlannedFrame> frames;
};

// The document as JSON text, without a final newline.
std::string PlanText(const PlanDocument& plan);

// The document in `text`; nullopt when it is not one.
std::optional<PlanDocument> ReadPlan(const std::string& text);

}  // namespace qb::farm
