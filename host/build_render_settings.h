// Derives the per-frame RenderSettings from the host's parameter values and a
// few facts about the frame. Pure: reads only the named fields, calls nothing.
#pragma once

#include <cstdint>

#include "core/render_settings.h"
#include "hostapi/host_api.h"

namespace qb {

// Truncation of a double toward zero to a signed 32-bit integer. NaN and values
// outside [-2^31, 2^31) give INT32_MIN, the same total rule as TruncToInt32.
std::int32_t TruncDoubleToInt32(double v);

// params is indexed by ParamId; every entry that carries a value must be non-null.
RenderSettings BuildRenderSettings(PF_ParamDef* const params[], const PF_EffectWorld& output,
                                   const PF_InData& in_data);

}  // namespace qb
