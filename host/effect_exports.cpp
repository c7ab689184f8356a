// The module's only two exported symbols.
#include <cstdint>

#include "core/identity.h"
#include "host/effect_entry.h"

namespace {

// Changes only the pointer type; the callback receives the address of the original string, not of
// a copy.
const A_u_char* AsHostString(const char* text) {
  return reinterpret_cast<const A_u_char*>(text);
}

PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                PF_LayerDef* output) {
  // Compared unsigned, so negative selectors fall out with the large ones.
  if (static_cast<std::uint32_t>(cmd) > static_cast<std::uint32_t>(PF_Cmd_RENDER)) {
    // A selector of -1 becomes 4294967295 and PF_Cmd_EVENT is 15; both exceed 11 and count as
    // success.
    return PF_Err_NONE;
  }
  switch (cmd) {
    case PF_Cmd_ABOUT:
      return qb::About(in_data, out_data);
    case PF_Cmd_GLOBAL_SETUP:
      return qb::GlobalSetup(out_data);
    case PF_Cmd_PARAMS_SETUP:
      return qb::ParamsSetup(in_data, out_data, params, output);
    case PF_Cmd_RENDER:
      return qb::RenderFrame(in_data, out_data, params, output);
    default:
      return PF_Err_NONE;  // nothing to do, nothing touched
  }
}

}  // namespace

QB_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                            PF_ParamDef* params[], PF_LayerDef* output, void* /*extra*/) {
  // No exception may cross into the host.
  try {
    return Dispatch(cmd, in_data, out_data, params, output);
  } catch (const PF_Err err) {
    // Handlers must throw PF_Err{...}: a bare enumerator keeps its unnamed enum type, misses this
    // clause and is reported as 512 by the next one.
    return err;
  } catch (...) {
    // Whatever is not a PF_Err, such as std::bad_alloc, loses its identity and becomes 512.
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}

QB_EXPORT PF_Err PluginDataEntryFunction(PF_PluginDataPtr inPtr, PF_PluginDataCB cb,
                                         SPBasicSuite* /*basic*/, const char* /*host_name*/,
                                         const char* /*host_version*/) {
  // The callback's own result goes back unchanged. Argument order matters, since the four strings
  // share one type and a swap would still compile.
  return cb(inPtr, AsHostString(qb::identity::kDisplayName), AsHostString(qb::identity::kMatchName),
            AsHostString(qb::identity::kCategory), AsHostString(qb::identity::kEntryPointName),
            PF_Kind_EFFECT, qb::identity::kApiVersion, qb::identity::kApiSubversion,
            qb::identity::kReservedInfo);
}
