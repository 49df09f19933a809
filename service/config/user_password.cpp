/*
 * Makes and checks salted PBKDF2 password hashes kept as one line of text. Making a hash draws a
 * salt, derives a digest and writes both as hex behind the iteration count; checking one parses
 * that text and derives again with the stored salt and count, then compares the digests. Both ways
 * go through derive and share the same size and iteration limits, so what is written here can be
 * read back here.
 */
#include "user_password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <vector>

namespace tavrin::config {
namespace {

constexpr std::string_view kPrefix = "pbkdf2-sha256:";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kDigestSize = 32;
constexpr std::uint32_t kMinIterations = 1000;
constexpr std::uint32_t kMaxIterations = 10000000;

// Writes two lowercase digits for each byte, high half first, so 0xAF becomes "af" and a leading
// zero is kept.
std::string hex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes digits of either case, "1f" giving 1 * 16 + 15 = 31. After a false return out may hold the
// bytes read before the bad digit.
bool unhex(std::string_view text, std::vector<std::uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_value(text[i]);
    const int low = hex_value(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

struct Parsed {
  std::uint32_t iterations = 0;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> digest;
};

bool parse(std::string_view text, Parsed& out) {
  if (text.substr(0, kPrefix.size()) != kPrefix) return false;
  text.remove_prefix(kPrefix.size());
  const auto first = text.find(':');
  if (first == std::string_view::npos) return false;
  const std::string_view count = text.substr(0, first);
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), out.iterations);
  // The count must be digits up to the colon: "1000x" stops short of the end, and a number too
  // large for 32 bits sets ec. The upper limit also keeps the later cast to int in range.
  if (ec != std::errc() || end != count.data() + count.size() || out.iterations < kMinIterations ||
      out.iterations > kMaxIterations) {
    return false;
  }
  text.remove_prefix(first + 1);
  const auto second = text.find(':');
  if (second == std::string_view::npos) return false;
  // The digest field runs to the end of the text, so a further colon fails as a bad digit. The
  // exact sizes matter because derive and the comparison read fixed lengths from these vectors.
  return unhex(text.substr(0, second), out.salt) && out.salt.size() == kSaltSize &&
         unhex(text.substr(second + 1), out.digest) && out.digest.size() == kDigestSize;
}

bool derive(std::string_view password, const std::uint8_t* salt, std::uint32_t iterations,
            std::array<std::uint8_t, kDigestSize>& digest) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                           static_cast<int>(kSaltSize), static_cast<int>(iterations),
                           EVP_sha256(), static_cast<int>(digest.size()), digest.data()) == 1;
}

}  // namespace

std::string user_password_hash(std::string_view password, std::uint32_t iterations) {
  std::array<std::uint8_t, kSaltSize> salt{};
  std::array<std::uint8_t, kDigestSize> digest{};
  // The order counts: a refused iteration count draws no random bytes, and the salt is filled
  // before derive reads it.
  if (iterations < kMinIterations || iterations > kMaxIterations ||
      RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
      !derive(password, salt.data(), iterations, digest)) {
    return {};
  }
  std::string text = std::string(kPrefix) + std::to_string(iterations) + ":" +
                     hex(salt.data(), salt.size()) + ":" + hex(digest.data(), digest.size());
  // Wipes only the raw digest; its hex form lives on in the returned text.
  OPENSSL_cleanse(digest.data(), digest.size());
  return text;
}

bool is_user_password_hash(std::string_view text) {
  Parsed parsed;
  return parse(text, parsed);
}

bool user_password_matches(std::string_view hash, std::string_view password) {
  Parsed parsed;
  if (!parse(hash, parsed)) return false;
  std::array<std::uint8_t, kDigestSize> digest{};
  if (!derive(password, parsed.salt.data(), parsed.iterations, digest)) return false;
  // The result is taken before the wipe below, and the comparison takes the same time wherever the
  // digests differ.
  const bool same = CRYPTO_memcmp(digest.data(), parsed.digest.data(), kDigestSize) == 0;
  OPENSSL_cleanse(digest.data(), digest.size());
  return same;
}

bool user_password_accepted(const NodeConfig& node, std::string_view user_id,
                            std::string_view password) {
  const NodeUser* user = node.find_user(std::string(user_id));
  if (user == nullptr) {
    // As long as a user that is there, so the time taken does not tell which users are.
    static const std::string kNobody = user_password_hash("");
    // The result is dropped on purpose: an unknown user is refused even with the empty password
    // that kNobody was made from.
    user_password_matches(kNobody, password);
    return false;
  }
  return user_password_matches(user->password_hash, password);
}

}  // namespace tavrin::config
