// A transaction program as the node knows it: started by TP_STARTED or RECEIVE_ALLOCATE (APPC),
// or implicitly by a process's first CPI-C call. It belongs to one process (a local-socket
// session) and owns the conversation ends it allocated or accepted.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::node {

using TpId = std::array<std::uint8_t, 8>;

struct TransactionProgram {
  TpId id{};
  std::uint64_t session = 0;    // the process's session
  std::string tp_name;          // ASCII, trimmed
  std::string lu_alias;         // the local LU it runs on
  std::string lu_name;          // that LU's name without the network ID
  bool cpic = false;            // the implicit program of a process's CPI-C calls
  // On the node's first event loop: a program of another loop, standing in for it while the
  // links allocate a conversation for it (the conversation then goes to the program's loop).
  bool stand_in = false;
  std::vector<std::uint32_t> conversations;
};

}  // namespace tavrin::node
