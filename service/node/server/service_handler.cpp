/*
 * Answers service calls from programs, either at once or through a callback kept until an event or
 * timer comes. handle switches on the call number, reads the generic request fields as that call
 * needs them, and fills one reply. Queries and start or stop requests go to the component
 * services, and the event wait goes to the X.25 adapter when there is one. Each path through
 * handle gives the reply callback one answer or hands it on to be called later.
 */
#include "service_handler.h"

#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstring>
#include <memory>

#include "log/node_log.h"
#include "server/component_services.h"
#include "server/node_services.h"
#include "tavrin/byte_order.h"
#include "tavrin/remote_query.h"
#include "tavrin/x25.h"
#include "x25/x25_adapter.h"
#include "wire/service_calls.h"

namespace tavrin::node {
namespace {

namespace rq = remote_query;

// Zero fills the field and keeps its last byte zero, so a long name is cut: "TAVRIN" in a field of
// 4 becomes "TAV" and a zero. The width must be at least 1, since width - 1 would wrap.
void put_name(std::uint8_t* field, std::size_t width, const std::string& name) {
  std::memset(field, 0, width);
  std::memcpy(field, name.data(), std::min(width - 1, name.size()));
}

}  // namespace

void ServiceHandler::session_closed(std::uint64_t session) {
  if (X25Adapter* adapter = services_.x25()) adapter->forget_program(session);
}

void ServiceHandler::handle(std::uint64_t session, const wire::CallRequest& request, Reply reply) {
  wire::CallReply out;
  // Moves the reply away, so it may be called once per request, after the other fields are set. It
  // captures locals by reference and must not be kept for later.
  auto answer = [&](std::uint32_t code) {
    out.return_code = static_cast<std::int32_t>(code);
    reply(std::move(out));
  };
  ComponentServices& components = services_.components();
  const auto service = static_cast<std::uint32_t>(request.service);

  switch (static_cast<wire::ServiceCall>(request.call)) {
    case wire::ServiceCall::kQueryServices: {
      const auto kind = static_cast<std::uint32_t>(request.value);
      const auto selector = static_cast<std::uint32_t>(request.selector);
      const auto room = static_cast<std::uint32_t>(request.count);
      std::vector<std::uint8_t> records;
      std::uint32_t count = 0;
      if (kind == rq::kQueryProduct && selector == rq::kSelectProduct) {
        records.assign(rq::product_record::kSize, 0);
        put_name(records.data() + rq::product_record::kName, rq::product_record::kNameWidth, "TAVRIN");
        put_name(records.data() + rq::product_record::kVersion, rq::product_record::kVersionWidth, "1.0");
        put_host32(records.data() + rq::product_record::kKind, rq::kProductEndNode);
        count = 1;
      } else if (kind == rq::kQueryServiceList && selector == rq::kSelectAllServices) {
        // While the kernel stops the list is not settled.
        if (components.kernel_stopping()) return answer(rq::kInTransition);
        for (const auto& s : components.list()) {
          std::vector<std::uint8_t> entry(rq::service_entry::kSize, 0);
          put_name(entry.data() + rq::service_entry::kName, rq::service_entry::kNameWidth, s.name);
          put_host32(entry.data() + rq::service_entry::kNumber, s.number);
          records.insert(records.end(), entry.begin(), entry.end());
          ++count;
        }
      } else {
        return answer(rq::kBadParameter);
      }
      // Set before the room is checked, so a caller with too little room still learns how many
      // records there are: with 3 services and room for 2, it gets the count 3, kMoreData and no
      // records.
      out.value = static_cast<std::int32_t>(count);
      if (count > room || records.size() > request.out_capacity) return answer(rq::kMoreData);
      out.data_out = std::move(records);
      return answer(rq::kOk);
    }
    case wire::ServiceCall::kQueryServiceState: {
      std::uint32_t state = 0;
      const std::uint32_t code = components.state(service, state);
      // The state is passed back whatever the code says; it stays 0 if the components do not set
      // it.
      out.value = static_cast<std::int32_t>(state);
      return answer(code);
    }
    case wire::ServiceCall::kStartService:
      return answer(components.start(service));
    case wire::ServiceCall::kStartKernel:
      // The kernel is this node: it runs, unless it is stopping.
      return answer(components.kernel_stopping() ? rq::kInTransition : rq::kOk);
    case wire::ServiceCall::kStopService: {
      // The answer leaves before a kernel stopped at once closes the connection.
      const auto mode = static_cast<std::uint32_t>(request.value);
      if (service == rq::kServiceKernel || service == rq::kServiceAll) {
        // Checked before the answer, because the result of the stop below is not told to the
        // program.
        if (mode != rq::kStopNormal && mode != rq::kStopImmediate) return answer(rq::kBadParameter);
        // A second normal stop is refused while one is under way, but an immediate stop still goes
        // through.
        if (components.kernel_stopping() && mode == rq::kStopNormal) return answer(rq::kInTransition);
        answer(rq::kOk);
        components.stop(service, mode);
        return;
      }
      return answer(components.stop(service, mode));
    }
    case wire::ServiceCall::kX25WaitEvent: {
      if (X25Adapter* adapter = services_.x25()) {
        // The record may come after handle has returned, so the callback holds its own copy of
        // reply and builds a fresh answer.
        adapter->wait_event(session, [reply](std::vector<std::uint8_t> record) {
          wire::CallReply answered;
          answered.return_code = x25::kOk;
          answered.data_out = std::move(record);
          reply(std::move(answered));
        });
        return;
      }
      // No X.25 adapter: the wait ends empty after its time.
      auto timer = std::make_shared<asio::steady_timer>(
          services_.io(), std::chrono::milliseconds(x25::kEmptyWaitMilliseconds));
      // The handler holds the timer, since destroying it would cancel the wait. The error is
      // ignored, so a cancelled wait is answered as well.
      timer->async_wait([timer, reply](const std::error_code&) {
        wire::CallReply empty;
        empty.return_code = x25::kOk;
        reply(std::move(empty));
      });
      return;
    }
  }
  // The call number comes from the request as a plain integer, so a value that matches no case
  // ends here.
  answer(rq::kBadParameter);
}

}  // namespace tavrin::node
