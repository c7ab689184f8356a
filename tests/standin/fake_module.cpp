// A tiny effect module with deliberate faults, to show that the stand-in host
// catches them: About leaves the ANSI suite acquired, parameter setup hands
// over strings that it overwrites right after add_param returns, and render
// leaves pixel (0, 0) unwritten and writes one byte past the pixels of the
// row highest in memory. Built a second time without EffectMain, as a module
// lacking an export, and a third time failing global setup. It has no
// resource description.
#include <cstdio>
#include <cstring>

#include "hostapi/host_api.h"

namespace {

const A_u_char* U(const char* s) {
  return reinterpret_cast<const A_u_char*>(s);
}

#if !defined(QB_FAKE_OMIT_EFFECT_MAIN)
PF_Err AddScratchParams(PF_InData* in, PF_OutData* out) {
  char scratch[32];
  PF_ParamDef def{};
  PF_Err err = PF_Err_NONE;

  def.param_type = PF_Param_GROUP_START;
  def.uu.id = 1;
  in->utils->ansi.strcpy(def.name, "G");
  if ((err = in->inter.add_param(in->effect_ref, -1, &def)) != PF_Err_NONE) return err;

  def = PF_ParamDef{};
  def.param_type = PF_Param_POPUP;
  def.uu.id = 2;
  std::strcpy(def.name, "P");
  std::strcpy(scratch, "A|B");
  def.u.pd.u.namesptr = scratch;
  def.u.pd.num_choices = 2;
  def.u.pd.value = def.u.pd.dephault = 2;
  if ((err = in->inter.add_param(in->effect_ref, -1, &def)) != PF_Err_NONE) return err;
  std::memset(scratch, 'x', sizeof scratch - 1);

  def = PF_ParamDef{};
  def.param_type = PF_Param_CHECKBOX;
  def.uu.id = 3;
  std::strcpy(def.name, "C");
  std::strcpy(scratch, "L");
  def.u.bd.u.nameptr = scratch;
  if ((err = in->inter.add_param(in->effect_ref, -1, &def)) != PF_Err_NONE) return err;
  std::memset(scratch, 'y', sizeof scratch - 1);

  def = PF_ParamDef{};
  def.param_type = PF_Param_GROUP_END;
  def.uu.id = 4;
  if ((err = in->inter.add_param(in->effect_ref, -1, &def)) != PF_Err_NONE) return err;
  out->num_params = 5;
  return PF_Err_NONE;
}

PF_Err Render(PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_LayerDef* output) {
  PF_PixelFormat out_format = PF_PixelFormat_INVALID;
  PF_PixelFormat in_format = PF_PixelFormat_INVALID;
  const void* suite = nullptr;
  if (in->pica_basicP->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &suite) == 0 && suite) {
    const auto* world = static_cast<const PF_WorldSuite2*>(suite);
    world->PF_GetPixelFormat(output, &out_format);
    world->PF_GetPixelFormat(&params[0]->u.ld, &in_format);
    in->pica_basicP->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
  }
  std::snprintf(out->return_msg, sizeof out->return_msg, "%08x %08x",
                static_cast<unsigned>(out_format), static_cast<unsigned>(in_format));
  const long pixel = out_format == PF_PixelFormat_ARGB128  ? 16
                     : out_format == PF_PixelFormat_ARGB64 ? 8
                                                           : 4;
  auto* base = static_cast<unsigned char*>(output->data);
  for (long y = 0; y < output->height; ++y) {
    unsigned char* row = base + y * static_cast<long>(output->rowbytes);
    const long skip = y == 0 ? pixel : 0;
    std::memset(row + skip, 0, static_cast<std::size_t>(output->width * pixel - skip));
  }
  if (output->height > 0) {
    // One byte past the pixels of the row highest in memory.
    const long top = output->rowbytes > 0 ? output->height - 1 : 0;
    unsigned char* past = base + top * static_cast<long>(output->rowbytes) + output->width * pixel;
    *past = static_cast<unsigned char>(*past ^ 0xFF);
  }
  return PF_Err_NONE;
}
#endif

}  // namespace

QB_EXPORT PF_Err PluginDataEntryFunction(PF_PluginDataPtr in_ptr, PF_PluginDataCB cb, SPBasicSuite*,
                                         const char*, const char*) {
  return cb(in_ptr, U("Fake"), U("Fake_Match"), U("Fake Category"), U("EffectMain"), PF_Kind_EFFECT,
            13, 28, 8);
}

#if !defined(QB_FAKE_OMIT_EFFECT_MAIN)
QB_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                            PF_LayerDef* output, void*) {
  switch (cmd) {
    case PF_Cmd_GLOBAL_SETUP:
#if defined(QB_FAKE_FAIL_GLOBAL_SETUP)
      return PF_Err_OUT_OF_MEMORY;
#endif
      out->my_version = 7;
      out->out_flags = PF_OutFlag_DEEP_COLOR_AWARE;
      out->out_flags2 = 0;
      return PF_Err_NONE;
    case PF_Cmd_ABOUT: {
      const void* suite = nullptr;
      if (in->pica_basicP->AcquireSuite(kPFANSISuite, kPFANSISuiteVersion1, &suite) != 0 ||
          suite == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
      }
      static_cast<const PF_ANSICallbacksSuite1*>(suite)->sprintf(out->return_msg, "%s %d", "fake",
                                                                 42);
      return PF_Err_NONE;  // the suite is never released
    }
    case PF_Cmd_PARAMS_SETUP:
      return AddScratchParams(in, out);
    case PF_Cmd_RENDER:
      return Render(in, out, params, output);
    default:
      return PF_Err_NONE;
  }
}
#endif
