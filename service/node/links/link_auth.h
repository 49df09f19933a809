// Link secrets. A secret lives in a file of its own that only the node's user owns and may read
// (mode 0600 or stricter); it is never logged or sent. The proofs made with it are the link
// protocol's (wire/link_proof.h).
#pragma once

#include <string>

namespace tavrin::node {

// Reads a secret file. False with a reason when it is missing, empty, a link, another user's, or
// readable by others.
bool load_link_secret(const std::string& path, std::string& secret, std::string& error);

}  // namespace tavrin::node
