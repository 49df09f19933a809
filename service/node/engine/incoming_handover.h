// What the engine asks of whatever decides who takes an incoming conversation (the node's attach
// manager, attach/attach_manager.h): be offered one, hand one to a program that asks, forget a
// process that ended. The engine does not know how the choice is made or what gets started.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/incoming_conversation.h"

namespace tavrin::node {

class IncomingHandover {
 public:
  using Taken = std::function<void(std::optional<IncomingConversation>)>;

  virtual ~IncomingHandover() = default;
  // A new incoming conversation; one that nobody will take is refused through the engine's
  // refuse_incoming.
  virtual void incoming(IncomingConversation conversation) = 0;
  // A program asks for a conversation. attach_id is what was given to a process started for one
  // (empty for one started by hand); tp_name may be empty when the program cannot say it. With
  // wait false, taken is called at once, with nothing when no conversation is there.
  virtual void take(std::uint64_t session, const std::string& attach_id,
                    const std::string& tp_name, bool wait, Taken taken) = 0;
  // The session ended: its waits are dropped, the conversation kept for it is refused.
  virtual void session_ended(std::uint64_t session, const std::string& attach_id) = 0;
};

}  // namespace tavrin::node
