// What DISPLAY is shown of one session, copied from the session pool at one moment
// (SessionPool::snapshots): plain values the links part fills and the display part reads, so that
// display sees neither a live Session nor anything else of the links part. It holds no pointer
// into the pool and stays valid after the session is gone.
#pragma once

#include <cstdint>
#include <string>

#include "names/fq_lu_name.h"
#include "wire/link_protocol.h"

namespace tavrin::node {

struct SessionSnapshot {
  wire::SessionId id{};
  std::string link;
  FqLuName local_lu;
  FqLuName partner_lu;
  std::string mode;
  bool bound_here = false;            // this node bound it
  bool bound = false;                 // the partner accepted the bind
  bool in_use = false;                // a conversation runs on it now
  std::uint64_t conversations = 0;    // that have run on it
  std::uint32_t conversation_id = 0;  // of the conversation running on it now; 0 when none
  std::uint32_t max_ru_size = 0;
  std::uint32_t pacing_window = 0;
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  std::uint64_t data_items_sent = 0;      // data items that crossed the link, each way
  std::uint64_t data_items_received = 0;
  std::uint64_t acks_sent = 0;            // pacing acknowledgements, each way
  std::uint64_t acks_received = 0;
};

}  // namespace tavrin::node
