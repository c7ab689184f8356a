#include "host/effect_entry.h"
#include "host/effect_flags.h"

namespace qb {

PF_Err GlobalSetup(PF_OutData* out_data) {
  // Assigned, never combined: whatever the host left in the fields is replaced.
  out_data->my_version = kPackedVersion;
  out_data->out_flags = kGlobalOutFlags;
  out_data->out_flags2 = kGlobalOutFlags2;
  return PF_Err_NONE;
}

}  // namespace qb
