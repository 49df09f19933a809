// SVCPROBE's view of REMAPI: the five remote query entries it uses, each taken from the library by
// its number and called through its own type. This unit only looks the entries up; what they
// answer is the node's, and what SVCPROBE makes of it is in the other units.
#pragma once

#include "tavrin/remote_query.h"

namespace svcprobe {

struct RemoteEntries {
  tavrin::remote_query::QueryServicesEntry query_services = nullptr;           // 42
  tavrin::remote_query::StopServiceEntry stop_service = nullptr;               // 43
  tavrin::remote_query::QueryServiceStateEntry query_service_state = nullptr;  // 45
  tavrin::remote_query::StartServiceEntry start_service = nullptr;             // 46
  tavrin::remote_query::StartKernelEntry start_kernel = nullptr;               // 48
};

// Fills every member from the library's entries by number. Returns false, leaving the members
// that were not found null, when the library lacks one of them.
bool bind_remote_entries(RemoteEntries* entries);

}  // namespace svcprobe
