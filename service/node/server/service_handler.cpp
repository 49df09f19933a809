#include "service_handler.h"

#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstring>
#include <memory>

#include "log/node_log.h"
#include "server/node_services.h"
#include "tavrin/byte_order.h"
#include "tavrin/remote_query.h"
#include "tavrin/x25.h"
#include "wire/service_calls.h"

namespace tavrin::node {
namespace {

namespace rq = remote_query;

constexpr std::uint32_t kServiceAppc = 2;
constexpr std::uint32_t kServiceCpic = 3;
constexpr std::uint32_t kServiceAttachManager = 4;

struct ServiceName {
  const char* name;
  std::uint32_t number;
};
constexpr ServiceName kServices[] = {{"KERNEL", rq::kServiceKernel},
                                     {"APPC", kServiceAppc},
                                     {"CPIC", kServiceCpic},
                                     {"ATTACH", kServiceAttachManager}};

void put_name(std::uint8_t* field, std::size_t width, const char* name) {
  std::memset(field, 0, width);
  std::memcpy(field, name, std::min(width - 1, std::strlen(name)));
}

}  // namespace

void ServiceHandler::handle(const wire::CallRequest& request, Reply reply) {
  wire::CallReply out;
  auto answer = [&](std::uint32_t code) {
    out.return_code = static_cast<std::int32_t>(code);
    reply(std::move(out));
  };
  AttachManager& attach = services_.attach_manager();
  const auto service = static_cast<std::uint32_t>(request.service);
  const auto known = [](std::uint32_t number) {
    for (const auto& s : kServices) {
      if (s.number == number) return true;
    }
    return number == rq::kServiceAll;
  };

  switch (static_cast<wire::ServiceCall>(request.call)) {
    case wire::ServiceCall::kQueryServices: {
      const auto kind = static_cast<std::uint32_t>(request.value);
      const auto room = static_cast<std::uint32_t>(request.count);
      std::vector<std::uint8_t> records;
      std::uint32_t count = 0;
      if (kind == rq::kQueryProduct) {
        records.assign(rq::product_record::kSize, 0);
        put_name(records.data() + rq::product_record::kName, rq::product_record::kNameWidth, "TAVRIN");
        put_name(records.data() + rq::product_record::kVersion, rq::product_record::kVersionWidth, "1.0");
        put_host32(records.data() + rq::product_record::kKind, rq::kProductEndNode);
        count = 1;
      } else if (kind == rq::kQueryServiceList) {
        for (const auto& s : kServices) {
          std::vector<std::uint8_t> entry(rq::service_entry::kSize, 0);
          put_name(entry.data() + rq::service_entry::kName, rq::service_entry::kNameWidth, s.name);
          put_host32(entry.data() + rq::service_entry::kNumber, s.number);
          records.insert(records.end(), entry.begin(), entry.end());
          ++count;
        }
      } else {
        return answer(rq::kBadParameter);
      }
      out.value = static_cast<std::int32_t>(count);
      if (count > room || records.size() > request.out_capacity) return answer(rq::kMoreData);
      out.data_out = std::move(records);
      return answer(rq::kOk);
    }
    case wire::ServiceCall::kQueryServiceState: {
      if (!known(service) || service == rq::kServiceAll) return answer(rq::kUnknownService);
      const bool running = service != kServiceAttachManager || attach.started();
      out.value = static_cast<std::int32_t>(running ? rq::kStateStarted : rq::kStateStopped);
      return answer(rq::kOk);
    }
    case wire::ServiceCall::kStartService:
      if (!known(service)) return answer(rq::kUnknownService);
      if (service == kServiceAttachManager || service == rq::kServiceAll) attach.start();
      return answer(rq::kOk);
    case wire::ServiceCall::kStartKernel:
      return answer(rq::kOk);
    case wire::ServiceCall::kStopService: {
      const auto target = static_cast<std::uint32_t>(request.service);
      if (!known(target)) return answer(rq::kUnknownService);
      if (target == kServiceAttachManager) {
        attach.stop();
        return answer(rq::kOk);
      }
      if (target == rq::kServiceKernel || target == rq::kServiceAll) {
        log_info("stop requested through the remote query entries");
        answer(rq::kOk);
        services_.request_stop();
        return;
      }
      // APPC and CPI-C run as long as the node does; they stop with the kernel.
      return answer(rq::kBadParameter);
    }
    case wire::ServiceCall::kX25WaitEvent: {
      // No X.25 link: the wait ends empty after its time.
      auto timer = std::make_shared<asio::steady_timer>(
          services_.io(), std::chrono::milliseconds(x25::kEmptyWaitMilliseconds));
      timer->async_wait([timer, reply](const std::error_code&) {
        wire::CallReply empty;
        empty.return_code = x25::kOk;
        reply(std::move(empty));
      });
      return;
    }
  }
  answer(rq::kBadParameter);
}

}  // namespace tavrin::node
