// What the module passes to the host's registration callback.
#pragma once

#include <string>

#include "hostapi/host_api.h"

namespace qb::standin {

struct RegistrationArgs {
  PF_PluginDataPtr context = nullptr;  // argument 1, as received
  std::string name;
  std::string match_name;
  std::string category;
  std::string entry_point;
  A_long kind = 0;
  A_long api_version = 0;
  A_long api_subversion = 0;
  A_long reserved_info = 0;
};

}  // namespace qb::standin
