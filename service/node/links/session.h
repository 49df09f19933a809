// A session between an LU of this node and an LU of the node at the other end of a link, on a
// mode. Conversations run on sessions one at a time; a session outlives its conversations and is
// reused, until its link goes down. The node that bound a session is the only one that starts
// conversations on it.
#pragma once

#include <cstdint>
#include <string>

#include "names/fq_lu_name.h"
#include "wire/link_protocol.h"

namespace tavrin::node {

struct Session {
  wire::SessionId id{};
  std::string link;
  FqLuName local_lu;
  FqLuName partner_lu;
  std::string mode;
  bool bound_here = false;  // this node bound it (and may start conversations on it)
  bool bound = false;       // the partner accepted the bind
  bool busy = false;        // a conversation runs on it
  std::uint32_t conversation_id = 0;  // of the conversation's end on this node; 0 when none
  bool closing = false;     // the partner unbound it while in use: it goes when it is free
  std::uint32_t max_ru_size = 0;
  std::uint32_t pacing_window = 0;
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  std::uint64_t conversations = 0;
  std::uint64_t data_items_sent = 0;      // data items that crossed the link, each way
  std::uint64_t data_items_received = 0;
  std::uint64_t acks_sent = 0;            // pacing acknowledgements, each way
  std::uint64_t acks_received = 0;
};

}  // namespace tavrin::node
