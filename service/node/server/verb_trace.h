// The trace of one verb (tracer.h): what the program asked, read from its block before the node
// performs it, and what it was answered, read from the reply. It reads only fields the block is
// long enough to hold, and shows no field of a management verb (its key stays out of the trace).
#pragma once

#include <cstdint>

#include "engine/node_engine.h"
#include "server/tracer.h"
#include "server/verb_handler.h"
#include "wire/local_protocol.h"

namespace tavrin::node {

// The reply that records the verb's event, then answers as reply would.
VerbHandler::Reply traced_verb(Tracer& tracer, NodeEngine& engine, std::uint64_t session,
                               const wire::VerbRequest& request, VerbHandler::Reply reply);

}  // namespace tavrin::node
