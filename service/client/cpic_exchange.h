// One CPI-C call to the node, shared by both call forms. With no node running, or when the node
// goes away during the call, the call answers CM_PRODUCT_SPECIFIC_ERROR and the out parameters
// stay as they were.
#pragma once

#include "wire/cpic_calls.h"
#include "wire/local_protocol.h"

namespace tavrin::client {

enum class CallReach { kReached, kNoNode };

// Fills reply (return_code included) and says whether the node was reached at all.
CallReach call_node(wire::CallRequest& request, wire::CallReply& reply);

}  // namespace tavrin::client
