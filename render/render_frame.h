// Handler of the render command.
#pragma once

#include "hostapi/host_api.h"

namespace qb {

PF_Err RenderFrame(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                   PF_LayerDef* output);

}  // namespace qb
