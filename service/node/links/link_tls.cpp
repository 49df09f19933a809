#include "link_tls.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <cstring>

namespace tavrin::node {
namespace {

// The SSL object's ex_data slot that holds this connection's TlsKeys. A slot of our own: the app
// data slot belongs to the TLS stream, which deletes what it finds there as its own object.
int keys_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

TlsKeys* keys_of(SSL* ssl) {
  const int index = keys_index();
  return index < 0 ? nullptr : static_cast<TlsKeys*>(SSL_get_ex_data(ssl, index));
}

// The PSK is the SHA-256 of the secret, so a secret of any length gives a key of the size TLS 1.3
// uses with its SHA-256 cipher suites.
unsigned int derive_key(const std::string& secret, unsigned char* psk, unsigned int max) {
  if (max < 32) return 0;
  unsigned int length = 0;
  EVP_Digest(secret.data(), secret.size(), psk, &length, EVP_sha256(), nullptr);
  return length;
}

unsigned int client_callback(SSL* ssl, const char* /*hint*/, char* identity,
                             unsigned int max_identity, unsigned char* psk, unsigned int max_psk) {
  auto* keys = keys_of(ssl);
  if (keys == nullptr || keys->link.size() + 1 > max_identity) return 0;
  std::memcpy(identity, keys->link.c_str(), keys->link.size() + 1);
  return derive_key(keys->secret, psk, max_psk);
}

unsigned int server_callback(SSL* ssl, const char* identity, unsigned char* psk,
                             unsigned int max_psk) {
  auto* keys = keys_of(ssl);
  std::string secret;
  if (keys == nullptr || identity == nullptr || !keys->find || !keys->find(identity, secret)) {
    return 0;
  }
  keys->link = identity;
  return derive_key(secret, psk, max_psk);
}

std::unique_ptr<asio::ssl::context> make_context(asio::ssl::context::method method) {
  auto context = std::make_unique<asio::ssl::context>(method);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_3_VERSION);
  SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION);
  SSL_CTX_set_ciphersuites(native, "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256");
  return context;
}

}  // namespace

std::unique_ptr<asio::ssl::context> make_tls_client_context() {
  auto context = make_context(asio::ssl::context::tls_client);
  SSL_CTX_set_psk_client_callback(context->native_handle(), client_callback);
  return context;
}

std::unique_ptr<asio::ssl::context> make_tls_server_context() {
  auto context = make_context(asio::ssl::context::tls_server);
  SSL_CTX_set_psk_server_callback(context->native_handle(), server_callback);
  return context;
}

bool set_tls_keys(ssl_st* ssl, TlsKeys* keys) {
  const int index = keys_index();
  return index >= 0 && SSL_set_ex_data(ssl, index, keys) == 1;
}

}  // namespace tavrin::node
