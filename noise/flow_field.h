// Direction of the flow field at a normalised image position.
#pragma once

#include "core/render_settings.h"

namespace qb {

void FlowVector(float x, float y, const RenderSettings& settings, float* vx, float* vy);

}  // namespace qb
