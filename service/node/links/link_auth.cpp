/*
 * Loads a link's shared secret from disk and computes the keyed proofs by which two nodes show
 * each other they hold it. LinkConnection draws one challenge per connection, rebuilds the proof
 * it expects from its own copy of the inputs, and compares that with what arrived. No state is
 * kept between calls.
 */
#include "link_auth.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrin::node {

bool load_link_secret(const std::string& path, std::string& secret, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info{};
  // Checks the open descriptor rather than the path, so a file swapped in under the same name
  // cannot pass in place of the one read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    error = path + ": not a regular file";
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    ::close(fd);
    error = path + ": belongs to another user; the link secret must be the node's user's own";
    return false;
  }
  // Any group or other bit fails: 0640 leaves 040, while 0400 leaves 0.
  if ((info.st_mode & 077) != 0) {
    ::close(fd);
    error = path + ": readable by others; the link secret must have mode 0600";
    return false;
  }
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) {
    error = path + ": empty";
    return false;
  }
  secret.assign(buffer, static_cast<std::size_t>(n));
  // An editor's final newline must not change the key: "abc \r\n" becomes "abc".
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' ')) {
    secret.pop_back();
  }
  if (secret.empty()) {
    error = path + ": empty";
    return false;
  }
  return true;
}

wire::Challenge random_challenge() {
  wire::Challenge challenge{};
  RAND_bytes(challenge.data(), static_cast<int>(challenge.size()));
  return challenge;
}

wire::Proof make_proof(const std::string& secret, ProofRole role, const std::string& link,
                       const std::string& connector_node, const std::string& acceptor_node,
                       const wire::Challenge& connector_challenge,
                       const wire::Challenge& acceptor_challenge) {
  std::string message;
  message.push_back(static_cast<char>(role));
  // The zero byte keeps names apart; otherwise "ab", "c" and "a", "bc" would give the same
  // message.
  for (const std::string* part : {&link, &connector_node, &acceptor_node}) {
    message += *part;
    message.push_back('\0');
  }
  // Both ends must put the connector's challenge first, or their proofs differ.
  message.append(reinterpret_cast<const char*>(connector_challenge.data()), connector_challenge.size());
  message.append(reinterpret_cast<const char*>(acceptor_challenge.data()), acceptor_challenge.size());
  wire::Proof proof{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), proof.data(),
       &length);
  return proof;
}

bool proofs_equal(const wire::Proof& a, const wire::Proof& b) {
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tavrin::node
