// One CPI-C call to the node, shared by both call forms. With no node running, or when the node
// goes away during the call, the call answers CM_PRODUCT_SPECIFIC_ERROR and the out parameters
// stay as they were. A call on a conversation the entries mirror (cpic_mirror.h) carries the
// characteristics the set calls changed here, and its reply renews the mirror.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpic_mirror.h"
#include "tavrin/cpic/values.h"
#include "wire/cpic_calls.h"
#include "wire/local_protocol.h"

namespace tavrin::client {

enum class CallReach { kReached, kNoNode };

// Fills reply (return_code included) and says whether the node was reached at all. A call on a
// conversation whose send written behind was refused answers that code and is not performed.
CallReach call_node(wire::CallRequest& request, wire::CallReply& reply);

// A CMSEND whose answer is known before the node sees it: the conversation is mapped and in Send
// or Send-Pending state, the send type is buffer data or send and flush, the node said the next
// send may go behind and the length is one the node takes. Then it is written behind and answers
// CM_OK with no request to send (the next call that goes to the node tells one).
enum class Behind { kWritten, kNotBehind, kNodeLost };
Behind send_behind(wire::CallRequest& request, const std::uint8_t* data, std::size_t length);

// A CMRCV answered from the records the node sent ahead (cpic_mirror.h): a mapped conversation in
// Receive state with a record here takes it, or as much of it as requested, exactly as the node
// would have; with none here a receive that waits (CM_RECEIVE_AND_WAIT) waits for one here, unless
// the node said the receive is for it. told: the node answered the receive with kReplyTakeAhead.
// kNotHere when no record here answers it; kNodeLost when the connection broke as it waited.
struct ReceivedAhead {
  CM_INT32 data_received = CM_NO_DATA_RECEIVED;
  CM_INT32 received_length = 0;
  CM_INT32 status_received = CM_NO_STATUS_RECEIVED;
};
enum class AheadAnswer { kNotHere, kAnswered, kNodeLost };
AheadAnswer receive_ahead(const ConversationId& id, bool told, unsigned char* buffer,
                          std::size_t requested, ReceivedAhead& out);
// How many records ahead of the conversation the program took whole (CallRequest::ahead_taken).
std::uint32_t records_ahead_taken(const ConversationId& id);

// The mirror of the conversation when the set and extract calls may be answered here.
ConversationMirror* local_mirror(const unsigned char* conversation_id);

}  // namespace tavrin::client
