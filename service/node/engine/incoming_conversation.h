// An incoming conversation waiting for a program to take it: its unattached end on this node and
// what the allocating side said about it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/allocate_request.h"
#include "engine/conversation_end.h"
#include "names/fq_lu_name.h"

namespace tavrin::node {

struct IncomingConversation {
  std::uint32_t end_id = 0;        // the unattached end on this node
  std::string tp_name;             // ASCII, trimmed
  FqLuName partner_fq_name;        // the allocating LU
  std::string mode;                // ASCII, trimmed
  ConversationType type = ConversationType::kMapped;
  SyncLevel sync = SyncLevel::kNone;
  std::string local_lu_name;       // the LU on this node it was allocated to
  // The security the allocation came with. The attach manager checks it, then drops the
  // password and keeps the user it verified (empty: none).
  ConversationSecurity security;
  std::string verified_user;
  bool from_link = false;          // the allocating LU is on another node
};

}  // namespace tavrin::node
