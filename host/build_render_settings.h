// Derives the per-frame RenderSettings from the host's parameter values and a
// few facts about the frame. Pure: reads only the named fields, calls nothing.
#pragma once

#include <cstdint>

#include "core/render_settings.h"
#include "hostapi/host_api.h"
#include "render/settings_from_values.h"  // TruncDoubleToInt32

namespace qb {

// params is indexed by ParamId; every entry that carries a value must be non-null.
RenderSettings BuildRenderSettings(PF_ParamDef* const params[], const PF_EffectWorld& output,
                                   const PF_InData& in_data);

}  // namespace qb
