/*
 * Makes the random challenges and keyed proofs of the link handshake and compares proofs. A proof
 * can be checked only by computing it again with make_proof from the same inputs and handing both
 * to proofs_equal.
 */
#include "link_proof.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace tavrin::wire {

Challenge random_challenge() {
  Challenge challenge{};
  RAND_bytes(challenge.data(), static_cast<int>(challenge.size()));
  return challenge;
}

Proof make_proof(const std::string& secret, ProofRole role, const std::string& link,
                 const std::string& connector_node, const std::string& acceptor_node,
                 const Challenge& connector_challenge, const Challenge& acceptor_challenge) {
  std::string message;
  message.push_back(static_cast<char>(role));
  // The NUL after each name marks where it ends: without it the names "AB", "C" and "A", "BC"
  // would give the same message and so the same proof.
  for (const std::string* part : {&link, &connector_node, &acceptor_node}) {
    message += *part;
    message.push_back('\0');
  }
  // The challenges need no separator, as their size is fixed.
  message.append(reinterpret_cast<const char*>(connector_challenge.data()), connector_challenge.size());
  message.append(reinterpret_cast<const char*>(acceptor_challenge.data()), acceptor_challenge.size());
  Proof proof{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), proof.data(),
       &length);
  return proof;
}

bool proofs_equal(const Proof& a, const Proof& b) {
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tavrin::wire
