#include "cpic_exchange.h"

#include "node_connection.h"
#include "tavrin/cpic/values.h"

namespace tavrin::client {

CallReach call_node(wire::CallRequest& request, wire::CallReply& reply) {
  reply = wire::CallReply{};
  reply.conversation_id = request.conversation_id;
  std::span<const std::uint8_t> payload;
  const ExchangeResult result = exchange(wire::encode(request), payload);
  if (result != ExchangeResult::kOk ||
      !wire::decode(payload, reply) ||
      reply.data_out.size() > request.out_capacity) {
    reply = wire::CallReply{};
    reply.return_code = CM_PRODUCT_SPECIFIC_ERROR;
    return result == ExchangeResult::kNoNode ? CallReach::kNoNode : CallReach::kReached;
  }
  return CallReach::kReached;
}

}  // namespace tavrin::client
