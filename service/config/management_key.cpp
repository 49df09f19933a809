/*
 * Pads and upper-cases typed text to the 8 key bytes, hashes those bytes to text, and checks a
 * verb's key field by hashing it the same way and comparing the result with the node's stored
 * hash.
 */
#include "management_key.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

namespace tavrin::config {

ManagementKey management_key_of(std::string_view text) {
  ManagementKey key;
  // Blanks go in first, so a short text needs no padding step: "ab" gives A, B and six blanks.
  key.fill(' ');
  const std::size_t count = std::min(text.size(), key.size());
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[i];
    key[i] = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return key;
}

std::string management_key_hash(const ManagementKey& key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr);
  std::string text = "sha256:";
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    text += pair;
  }
  OPENSSL_cleanse(digest, sizeof digest);
  return text;
}

bool management_key_accepted(const NodeConfig& node, const std::uint8_t* field) {
  if (node.management_key_hash.empty()) return true;
  ManagementKey key;
  std::copy(field, field + key.size(), key.begin());
  if (std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; })) return false;
  const std::string hash = management_key_hash(key);
  OPENSSL_cleanse(key.data(), key.size());
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must be equal
  // first; its time does not depend on where the bytes differ.
  return hash.size() == node.management_key_hash.size() &&
         CRYPTO_memcmp(hash.data(), node.management_key_hash.data(), hash.size()) == 0;
}

}  // namespace tavrin::config
