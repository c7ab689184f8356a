// Version and capability flags that global setup reports. The resource
// description carries the same values, so both read them from here.
#pragma once

#include "core/identity.h"
#include "hostapi/host_api.h"

namespace qb {

inline constexpr A_u_long kPackedVersion =
    PF_VERSION(identity::kMajorVersion, identity::kMinorVersion, identity::kBugVersion,
               PF_Stage_DEVELOP, identity::kBuildVersion);

inline constexpr PF_OutFlags kGlobalOutFlags =
    PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI;

inline constexpr PF_OutFlags2 kGlobalOutFlags2 = PF_OutFlag2_SUPPORTS_THREADED_RENDERING;

}  // namespace qb
