// What a program asks for when it allocates a conversation: the partner, mode, TP, the
// conversation's type and sync level, and its conversation security, as the verb or call gave
// them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/conversation_end.h"

namespace tavrin::node {

// Conversation security: none; the same user the allocating program runs for, which its node
// vouches for ("already verified": the engine fills user_id); or a user ID and password the
// program gave, which the partner's node checks. The password is never logged or shown.
enum class SecurityKind : std::uint8_t { kNone, kSame, kProgram };
struct ConversationSecurity {
  SecurityKind kind = SecurityKind::kNone;
  std::string user_id;
  std::string password;  // kProgram only
};

struct AllocateRequest {
  std::string partner;   // an alias, or a fully qualified name (with a period)
  std::string mode;
  std::string tp_name;
  ConversationType type = ConversationType::kMapped;
  SyncLevel sync = SyncLevel::kNone;
  ConversationSecurity security;
};

}  // namespace tavrin::node
