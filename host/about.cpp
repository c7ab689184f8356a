#include "core/identity.h"
#include "host/effect_entry.h"
#include "host/scoped_suite.h"

namespace qb {

PF_Err About(PF_InData* in_data, PF_OutData* out_data) {
  // The video editor host shows its own About box; leave return_msg alone.
  if (in_data->appl_id == PF_ApplId_PREMIERE) {
    return PF_Err_NONE;
  }
  const ScopedSuite<PF_ANSICallbacksSuite1> ansi(in_data->pica_basicP, kPFANSISuite,
                                                 kPFANSISuiteVersion1);
  // The host shows a carriage return as the line break between the two lines.
  ansi->sprintf(out_data->return_msg, "%s, v%d.%d\r%s", identity::kDisplayName,
                identity::kMajorVersion, identity::kMinorVersion, identity::kDescription);
  return PF_Err_NONE;
}

}  // namespace qb
