// The remote query entries and the X.25 event wait: each asks the node over the local socket.
// With no node running, the remote query entries answer kNotStarted (but TvkStartKernel, which
// starts the node again: client/kernel_start.h) and the event wait answers kNotStarted after its
// empty wait.

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "cpic_exchange.h"
#include "kernel_start.h"
#include "no_node_notice.h"
#include "tavrin/byte_order.h"
#include "tavrin/cpic/values.h"
#include "tavrin/remote_query.h"
#include "tavrin/x25.h"
#include "wire/service_calls.h"

namespace {

using tavrin::wire::ServiceCall;
namespace rq = tavrin::remote_query;

// One request; false when no node answered.
bool ask(ServiceCall call, tavrin::wire::CallRequest& request, tavrin::wire::CallReply& reply) {
  // Lives until the function returns, past call_node, so a connection that fails there adds no
  // line to standard error; the caller reports it by return code alone.
  const tavrin::client::NoNodeNoticeHeld quiet;
  request.call = static_cast<std::uint16_t>(call);
  // A reply of CM_PRODUCT_SPECIFIC_ERROR counts as no answer, so callers have one failure path,
  // which they turn into kNotStarted.
  return tavrin::client::call_node(request, reply) == tavrin::client::CallReach::kReached &&
         reply.return_code != CM_PRODUCT_SPECIFIC_ERROR;
}

}  // namespace

// Past the null check entry_count is overwritten on every path: with 0 when no node answers, else
// with the node's value whatever the return code. answer is written only on kOk.
std::uint32_t TvkQueryServices(std::uint32_t query_kind, std::uint32_t selector, void* answer,
                               std::uint32_t* entry_count) {
  if (answer == nullptr || entry_count == nullptr) return rq::kBadParameter;
  const std::size_t record = query_kind == rq::kQueryProduct ? rq::product_record::kSize
                                                              : rq::service_entry::kSize;
  tavrin::wire::CallRequest request;
  request.value = static_cast<std::int32_t>(query_kind);
  request.selector = static_cast<std::int32_t>(selector);
  request.count = static_cast<std::int32_t>(*entry_count);
  // Multiplied in size_t so that, where that is 64 bits, a large count does not wrap before the
  // cap applies: 0x10000000 entries of 16 bytes would come to 0 in 32 bits.
  request.out_capacity = static_cast<std::uint32_t>(std::min<std::size_t>(
      std::size_t{*entry_count} * record, tavrin::wire::kMaxCallData));
  tavrin::wire::CallReply reply;
  if (!ask(ServiceCall::kQueryServices, request, reply)) {
    *entry_count = 0;
    return rq::kNotStarted;
  }
  const auto code = static_cast<std::uint32_t>(reply.return_code);
  // A reply larger than out_capacity is not copied, since it could run past the caller's memory.
  if (code == rq::kOk && reply.data_out.size() <= request.out_capacity) {
    std::memcpy(answer, reply.data_out.data(), reply.data_out.size());
  }
  *entry_count = static_cast<std::uint32_t>(reply.value);
  return code;
}

// detail needs room for kStateDetailSize bytes. It is cleared before the node is asked and gets
// nothing else here, so it reads zero after any outcome but kBadParameter. state keeps the
// caller's value unless the code is kOk or kInTransition.
std::uint32_t TvkQueryServiceState(std::uint32_t service_number, std::uint32_t* state,
                                   std::uint8_t* detail) {
  if (state == nullptr || detail == nullptr) return rq::kBadParameter;
  std::memset(detail, 0, rq::kStateDetailSize);
  tavrin::wire::CallRequest request;
  request.service = static_cast<std::int32_t>(service_number);
  tavrin::wire::CallReply reply;
  if (!ask(ServiceCall::kQueryServiceState, request, reply)) return rq::kNotStarted;
  const auto code = static_cast<std::uint32_t>(reply.return_code);
  if (code == rq::kOk || code == rq::kInTransition) *state = static_cast<std::uint32_t>(reply.value);
  return code;
}

std::uint32_t TvkStartService(std::uint32_t service_number) {
  tavrin::wire::CallRequest request;
  request.service = static_cast<std::int32_t>(service_number);
  tavrin::wire::CallReply reply;
  if (!ask(ServiceCall::kStartService, request, reply)) return rq::kNotStarted;
  return static_cast<std::uint32_t>(reply.return_code);
}

// Uses call_node directly because ask folds an unreached node and a CM_PRODUCT_SPECIFIC_ERROR
// reply into one false. Only an unreached node may lead to start_node_again; that reply came from
// a node that is there, so it gives kNotStarted without a start.
std::uint32_t TvkStartKernel(std::uint32_t reserved1, std::uint32_t reserved2) {
  if (reserved1 != 0 || reserved2 != 0) return rq::kBadParameter;
  tavrin::wire::CallRequest request;
  tavrin::wire::CallReply reply;
  // The kernel is the node itself: a running node answers that it is started (or kInTransition
  // while it stops); one that is down is started again from what it last ran with.
  request.call = static_cast<std::uint16_t>(ServiceCall::kStartKernel);
  const tavrin::client::NoNodeNoticeHeld quiet;
  if (tavrin::client::call_node(request, reply) != tavrin::client::CallReach::kReached) {
    return tavrin::client::start_node_again() ? rq::kOk : rq::kNotStarted;
  }
  if (reply.return_code == CM_PRODUCT_SPECIFIC_ERROR) return rq::kNotStarted;
  return static_cast<std::uint32_t>(reply.return_code);
}

std::uint32_t TvkStopService(std::uint32_t stop_mode, std::uint32_t service_number) {
  tavrin::wire::CallRequest request;
  request.value = static_cast<std::int32_t>(stop_mode);
  request.service = static_cast<std::int32_t>(service_number);
  tavrin::wire::CallReply reply;
  if (!ask(ServiceCall::kStopService, request, reply)) return rq::kNotStarted;
  return static_cast<std::uint32_t>(reply.return_code);
}

// The list expands to one comparison per entry, and a number that matches none gives nullptr. The
// address has lost its function type, so a caller must cast it back to the entry's own type before
// calling it.
tavrin::remote_query::EntryAddress tavrin::remote_query::entry_address(std::uint32_t number) {
#define TAVRIN_ENTRY_BY_NUMBER(entry_number, entry) \
  if (number == (entry_number)) return reinterpret_cast<EntryAddress>(&::entry);
  TAVRIN_REMOTE_QUERY_ENTRIES(TAVRIN_ENTRY_BY_NUMBER)
#undef TAVRIN_ENTRY_BY_NUMBER
  return nullptr;
}

std::uint16_t X25WaitEvent(std::uint16_t wait_type, zolvane::FarPtr event_area,
                           zolvane::FarPtr result) {
  namespace x25 = tavrin::x25;
  std::uint8_t* result_field = zolvane::resolve_far_ptr(result, 4);
  const std::size_t room = zolvane::far_ptr_room(event_area);
  // The same cap of 65535 bytes applies here and to out_capacity below, so a reply that passes the
  // size check fits the length the area was resolved for.
  std::uint8_t* area = zolvane::resolve_far_ptr(event_area, std::min(room, std::size_t{65535}));
  if (wait_type != x25::kWaitForEvent || result_field == nullptr || area == nullptr ||
      room < x25::kMinAreaSize) {
    return x25::kBadParameter;
  }
  // Cleared before the node is asked, so the caller reads length 0 when no node answers or the
  // reply brings no data. A bad parameter returns earlier and writes nothing.
  tavrin::put_host32(result_field, 0);
  tavrin::wire::CallRequest request;
  request.out_capacity = static_cast<std::uint32_t>(std::min(room, std::size_t{65535}));
  tavrin::wire::CallReply reply;
  if (!ask(ServiceCall::kX25WaitEvent, request, reply)) {
    ::usleep(x25::kEmptyWaitMilliseconds * 1000);  // a caller that loops does not spin
    return x25::kNotStarted;
  }
  if (!reply.data_out.empty() && reply.data_out.size() <= request.out_capacity) {
    std::memcpy(area, reply.data_out.data(), reply.data_out.size());
    tavrin::put_host32(result_field, static_cast<std::uint32_t>(reply.data_out.size()));
  }
  return static_cast<std::uint16_t>(reply.return_code);
}
