#include "remote_entries.h"

namespace svcprobe {
namespace {

namespace rq = tavrin::remote_query;

// The entry of this number, converted to the type it is called with.
template <class Entry>
bool bind(std::uint32_t number, Entry* entry) {
  *entry = reinterpret_cast<Entry>(rq::entry_address(number));
  return *entry != nullptr;
}

}  // namespace

bool bind_remote_entries(RemoteEntries* entries) {
  bool all = bind(rq::kEntryQueryServices, &entries->query_services);
  all = bind(rq::kEntryStopService, &entries->stop_service) && all;
  all = bind(rq::kEntryQueryServiceState, &entries->query_service_state) && all;
  all = bind(rq::kEntryStartService, &entries->start_service) && all;
  all = bind(rq::kEntryStartKernel, &entries->start_kernel) && all;
  return all;
}

}  // namespace svcprobe
