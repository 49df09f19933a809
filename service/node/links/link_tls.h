// TLS for links marked encrypted: TLS 1.3 with a key derived from the link's secret (a pre-shared
// key, so no certificates), under which the link handshake runs as on any link. The connecting
// node is the TLS client and names the link as its PSK identity; the listening node looks the
// link up by that name. Either side that does not know the link, or holds another secret, fails
// the TLS handshake.
#pragma once

#include <asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <string>

struct ssl_st;

namespace tavrin::node {

// What one connection's TLS callbacks need. The connection owns it; it must outlive the SSL object
// it is set on.
struct TlsKeys {
  std::string link;    // the client's identity: the link name
  std::string secret;  // the client's secret
  // The server's lookup: the secret of an encrypted link of this name.
  std::function<bool(const std::string& link, std::string& secret)> find;
};

std::unique_ptr<asio::ssl::context> make_tls_client_context();
std::unique_ptr<asio::ssl::context> make_tls_server_context();
// Hands the keys to the SSL object's callbacks (in a slot of this unit's own, never deleted by
// the TLS stream). False when OpenSSL gives no slot: the caller must not start TLS then.
bool set_tls_keys(ssl_st* ssl, TlsKeys* keys);

}  // namespace tavrin::node
