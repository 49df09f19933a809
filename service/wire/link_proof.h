// The proofs of the link handshake: what each end of a link computes to show it holds the link's
// secret. A proof is HMAC-SHA-256 keyed with the secret over the role, the link name, both node
// names and both challenges, so a proof for one direction, link or pair of challenges is worth
// nothing for another. Where the secret comes from is not this unit's business: it is given.
#pragma once

#include <string>

#include "wire/link_protocol.h"

namespace tavrin::wire {

Challenge random_challenge();

enum class ProofRole : char { kAcceptor = 'A', kConnector = 'C' };

Proof make_proof(const std::string& secret, ProofRole role, const std::string& link,
                 const std::string& connector_node, const std::string& acceptor_node,
                 const Challenge& connector_challenge, const Challenge& acceptor_challenge);

// Compares in constant time.
bool proofs_equal(const Proof& a, const Proof& b);

}  // namespace tavrin::wire
