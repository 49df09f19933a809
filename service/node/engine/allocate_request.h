// What a program asks for when it allocates a conversation: the partner, mode, TP and the
// conversation's type and sync level, as the verb or call gave them.
#pragma once

#include <string>

#include "engine/conversation_end.h"

namespace tavrin::node {

struct AllocateRequest {
  std::string partner;   // an alias, or a fully qualified name (with a period)
  std::string mode;
  std::string tp_name;
  ConversationType type = ConversationType::kMapped;
  SyncLevel sync = SyncLevel::kNone;
};

}  // namespace tavrin::node
