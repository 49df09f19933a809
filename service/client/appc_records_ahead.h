// The records a node sends ahead on the program's APPC conversations (wire/local_protocol.h,
// kRecordAhead), kept by conversation in the order they came, in front of what the node still
// holds; a mapped RECEIVE_AND_WAIT of a record already here is answered from them. Whether one may
// be is what the last reply on the conversation said (kReplyReceiving, kReplyAnswerHere), or the
// node's answer to the receive itself (kReplyTakeAhead). Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/local_protocol.h"

namespace tavrin::client::appc_ahead {

// From the program's first verb on, the records the node sends ahead are kept here.
void read_records();

// The conversation a block names: its tp_id (at 10) and conv_id (at 18).
wire::AheadRef conversation_of(const std::uint8_t* block);

// Answers a mapped RECEIVE_AND_WAIT from the records here into block and data (at most capacity
// bytes), as the node would have: false when none here may answer it. told: the node said so.
bool receive(std::uint8_t* block, std::uint8_t* data, std::size_t capacity, bool told);

// How many records of the conversation the program took whole (VerbRequest::ahead_taken).
std::uint32_t taken(const wire::AheadRef& conversation);

// After a reply to a conversation verb that was waited for: what it says of the conversation.
void note_reply(const wire::AheadRef& conversation, std::uint32_t flags);
// After TP_ENDED: the program's conversations are gone.
void forget_program(const std::uint8_t* tp_id);

}  // namespace tavrin::client::appc_ahead
