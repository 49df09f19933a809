// The program's one connection to its node's local socket, opened on first use.
//
// Requests are synchronous: send one frame, wait for its reply. When no node is reachable the
// exchange fails and the entries answer as a service that is not started; when the node goes away
// in the middle of a request, that request fails as an abnormal end and the next one tries to
// connect again. The connection is process-wide and lives until the process ends; the node treats
// the process's end as the end of all its transaction programs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tavrin::client {

enum class ExchangeResult {
  kOk,
  kNoNode,    // nothing to connect to: the service is not started
  kNodeLost,  // the connection broke while the request was in flight
};

// Sends a whole frame and reads the reply; reply views its payload until the next exchange.
ExchangeResult exchange(const std::vector<std::uint8_t>& frame,
                        std::span<const std::uint8_t>& reply);
// The same for a frame made of a head and the data that ends it (see wire::encode_head): the data
// is sent from where it lies.
ExchangeResult exchange(const std::vector<std::uint8_t>& head, const std::uint8_t* data,
                        std::size_t data_size, std::span<const std::uint8_t>& reply);

}  // namespace tavrin::client
