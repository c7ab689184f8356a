// The module's face toward the host: the two exported entry points and the
// command handlers that EffectMain dispatches to.
//
// Handlers report failure by throwing a PF_Err value; EffectMain catches every
// exception, so none ever reaches the host. Errors that the host itself hands
// back (an add_param refusal) are returned, not thrown, and pass through
// unchanged.
#pragma once

#include "hostapi/host_api.h"

QB_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                            PF_ParamDef* params[], PF_LayerDef* output, void* extra);

QB_EXPORT PF_Err PluginDataEntryFunction(PF_PluginDataPtr inPtr, PF_PluginDataCB cb,
                                         SPBasicSuite* basic, const char* host_name,
                                         const char* host_version);

namespace qb {

// PF_Cmd_GLOBAL_SETUP: version and capability flags, assigned outright.
PF_Err GlobalSetup(PF_OutData* out_data);

// PF_Cmd_ABOUT: the About text in return_msg (nothing under the video editor host).
PF_Err About(PF_InData* in_data, PF_OutData* out_data);

// PF_Cmd_PARAMS_SETUP: declares the 31 parameters in ParamId order.
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                   PF_LayerDef* output);

// PF_Cmd_RENDER: the frame in the output world's depth. Fails with
// PF_Err_BAD_CALLBACK_PARAM, writing no pixel, when the world is deep and its
// pixel format cannot be established.
PF_Err RenderFrame(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                   PF_LayerDef* output);

}  // namespace qb
