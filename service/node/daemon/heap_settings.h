// How the node's heap keeps memory it has freed. Not a memory limit: what the node holds is bounded
// by its windows and backlogs (engine/conversation_end.h, wire/local_protocol.h).
//
// Records pass through the node in buffers of up to a frame's size, allocated and freed for each
// record. Left to its defaults the heap gives freed memory back to the system as soon as a few of
// them are free at its top, and takes it again (with a page fault for every page) for the next
// record; buffers of a frame's size would each be a mapping of their own. The node keeps a few
// frames' worth instead, so that a stream of records reuses the same pages.
#pragma once

namespace tavrin::node {

// Call once, before the node allocates its buffers.
void keep_freed_memory();

}  // namespace tavrin::node
