// Link secrets and the proofs of the link handshake. A secret lives in a file of its own that only
// the node's user owns and may read (mode 0600 or stricter); it is never logged or sent. A proof is
// HMAC-SHA-256 keyed with the secret over the role, the link name, both node names and both
// challenges, so a proof for one direction, link or pair of challenges is worth nothing for another.
#pragma once

#include <string>

#include "wire/link_protocol.h"

namespace tavrin::node {

// Reads a secret file. False with a reason when it is missing, empty, a link, another user's, or
// readable by others.
bool load_link_secret(const std::string& path, std::string& secret, std::string& error);

wire::Challenge random_challenge();

enum class ProofRole : char { kAcceptor = 'A', kConnector = 'C' };

wire::Proof make_proof(const std::string& secret, ProofRole role, const std::string& link,
                       const std::string& connector_node, const std::string& acceptor_node,
                       const wire::Challenge& connector_challenge,
                       const wire::Challenge& acceptor_challenge);

// Compares in constant time.
bool proofs_equal(const wire::Proof& a, const wire::Proof& b);

}  // namespace tavrin::node
