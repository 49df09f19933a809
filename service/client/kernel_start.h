// Starting a node that is down again, for TvkStartKernel: from what it last ran with, as the node
// keeps it in the runtime folder (<runtime>/<node>.restart: the tavrind executable, the network
// file and the node's name, a line each; see daemon/node.h). The node is TAVRIN_NODE, or else the
// only node with such a file there.
//
// The file is read only from a runtime folder that is this user's, never through a symbolic link,
// and only when it is this user's regular file (private_folder/private_folder.h); what it names is
// run with the user's own rights, as `tavrinctl up` runs it: in a session of its own, its output
// appended to <runtime>/logs/<node>.log. It does not decide whether the node is running: the
// caller asks first.
#pragma once

#include <cstdint>

namespace tavrin::client {

// Starts the node and waits until it answers on its socket (true), or until it ended or did not
// answer within the time a node start takes (false; the node's log says why). False, too, when
// there is nothing to start it from. Writes nothing to the caller's streams.
bool start_node_again();

}  // namespace tavrin::client
