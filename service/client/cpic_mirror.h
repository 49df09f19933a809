// What the program's entries know of its CPI-C conversations from the node's replies (the mirror,
// wire/local_protocol.h kReply*): each conversation's characteristics, its state, whether the node
// allows answering set and extract calls here and sending behind. The set calls change the copy
// here and mark it changed; the next call on the conversation that goes to the node carries it.
// Records the node sends ahead wait here, in front of what the node still holds, and answer the
// program's receives while they last.
//
// A mirror holds only for the connection that gave it; it is dropped when the node says the
// conversation is gone. Not thread-safe: the entries are called from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "cpic_rules/conversation_rules.h"
#include "node_connection.h"
#include "wire/local_protocol.h"

namespace tavrin::client {

struct ConversationMirror {
  cpic_rules::Characteristics traits;
  CM_INT32 state = CM_INITIALIZE_STATE;
  bool allocated = false;
  bool answer_here = false;
  bool send_behind = false;
  bool changed = false;  // traits changed by set calls since the node last told them
  // The code a send written behind was answered with, when it was not CM_OK: the next call on
  // the conversation that goes to the node answers it instead of being performed.
  std::optional<CM_INT32> deferred;
  // Records the node sent ahead, oldest first (the front one may be partly taken), how many came
  // in all, and the bytes taken that the node has not been told of. A record may bring the
  // permission to send (wire::kAheadThenSend). pass: the node said the next receive is for it.
  struct Record {
    ReceivedData data;      // kept where it came (node_connection.h)
    std::uint8_t then = 0;  // wire::kAhead*
  };
  std::deque<Record> ahead;
  bool pass = false;
  std::size_t front_taken = 0;
  std::uint32_t ahead_seen = 0;
  std::uint32_t taken_untold = 0;
};

using ConversationId = std::array<std::uint8_t, 8>;

// The mirror of the conversation, or nothing when the entries know nothing of it.
ConversationMirror* find_mirror(const ConversationId& id);

// Before a call on conversation id goes to the node: the characteristics it must carry when they
// changed here (they are then taken as told).
void carry_characteristics(wire::CallRequest& request);

// After a reply that was waited for: what it tells of the conversation it names. receive: it
// answers a CMRCV the node performed.
void note_reply(const wire::CallReply& reply, bool receive);

// Tells the node the bytes of records ahead taken and not yet told. Told in steps of half the
// node's window, so that the node is not woken for every record: the node stops only with its
// whole window on its way here, waiting or taken untold, so a step is always reached; what is
// left is told when the conversation leaves Receive state.
void tell_records_taken(const ConversationId& id, ConversationMirror& mirror);

// Reads replies to sends written behind (set as the connection's reader for call replies).
void note_behind_reply(std::span<const std::uint8_t> payload);
// Reads records the node sends ahead, its word that a receive is for it, and the end of sends
// behind (set as the connection's reader for them).
void note_record_ahead(std::span<const std::uint8_t> payload);

}  // namespace tavrin::client
