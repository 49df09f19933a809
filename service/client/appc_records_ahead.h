// The records a node sends ahead on the program's APPC conversations (wire/local_protocol.h,
// kRecordAhead), kept by conversation in the order they came, in front of what the node still
// holds; a mapped RECEIVE_AND_WAIT of a record already here is answered from them, and one that
// finds none waits here for the next, unless the node said the receive is for it
// (kPassReceive). Whether one may be answered here is what the last reply on the conversation
// said (kReplyReceiving, kReplyAnswerHere), or the node's answer to the receive itself
// (kReplyTakeAhead). A record may bring the permission to send (kAheadThenSend): the receive
// that takes it tells the node so with the program's next frame. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/local_protocol.h"

namespace tavrin::client::appc_ahead {

// From the program's first verb on, the records the node sends ahead are kept here.
void read_records();

// The conversation a block names: its tp_id (at 10) and conv_id (at 18).
wire::AheadRef conversation_of(const std::uint8_t* block);

// How a receive went here. kNotHere: it is for the node. kAnswered: block and data hold the
// answer; turn: it brought the permission to send, and send_behind: the next send may go behind.
// kNodeLost: the connection broke while the receive waited here.
struct Received {
  enum class Answer { kNotHere, kAnswered, kNodeLost } answer = Answer::kNotHere;
  bool turn = false;
  bool send_behind = false;
};

// What ends a wait here early, besides what the node sends for the conversation (the caller's
// own word that the receive is to be answered otherwise).
using StopWaiting = bool (*)(const wire::AheadRef& conversation);

// Answers a mapped RECEIVE_AND_WAIT from the records here into block and data (at most capacity
// bytes), as the node would have, waiting here for one when the conversation allows it. told: the
// node said records it sent answer it (no wait: they are on their way).
Received receive(std::uint8_t* block, std::uint8_t* data, std::size_t capacity, bool told,
                 StopWaiting stop);

// How many records of the conversation the program took whole (VerbRequest::ahead_taken).
std::uint32_t taken(const wire::AheadRef& conversation);

// After a reply to a conversation verb that was waited for: what it says of the conversation.
// receive: the reply answers a receive the node performed.
void note_reply(const wire::AheadRef& conversation, std::uint32_t flags, bool receive);
// A send with the permission to send went behind: the conversation is in Receive state.
void note_receiving(const wire::AheadRef& conversation);
// After TP_ENDED: the program's conversations are gone.
void forget_program(const std::uint8_t* tp_id);

}  // namespace tavrin::client::appc_ahead
