// The translation between the engine's conversation items (engine/items.h) and the link
// protocol's (wire/link_protocol.h). The two number their kinds independently: every kind is
// mapped here by name, both ways, so that reordering either enum changes no byte on a link.
// Pure functions; they neither send nor keep anything.
#pragma once

#include "engine/items.h"
#include "wire/link_protocol.h"

namespace tavrin::node {

wire::LinkItem to_link_item(Item&& item);
// The decoder has already refused kinds the protocol does not list, so every item it yields
// maps; false only for a value no decoder produces.
bool from_link_item(wire::LinkItem&& in, Item& out);

}  // namespace tavrin::node
