// A stand-in for a node at the far end of a link, for the end-to-end tests of the link port: a
// blocking loopback TCP connection that writes and reads link frames, and can prove itself with
// the link's secret as the connecting node would. Every read is bounded by a time limit.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "wire/link_proof.h"
#include "wire/link_protocol.h"
#include "wire/local_protocol.h"

namespace tavrin::test {

// The loopback ports of the first link of a network file, in the order of its addresses.
inline std::vector<int> link_ports(const std::string& network_text) {
  std::smatch match;
  static const std::regex addresses(
      R"re(addresses = \["127\.0\.0\.1:(\d+)", "127\.0\.0\.1:(\d+)"\])re");
  if (!std::regex_search(network_text, match, addresses)) return {};
  return {std::stoi(match[1]), std::stoi(match[2])};
}

inline std::vector<std::uint8_t> frame_of(const wire::LinkMessage& message) {
  return wire::encode_link_message(message);
}

class FakeLinkPeer {
 public:
  enum class Read { kFrame, kClosed, kTimeout };

  // Connects to 127.0.0.1:port; or takes a connected socket.
  explicit FakeLinkPeer(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  static FakeLinkPeer adopt(int fd) { return FakeLinkPeer(fd, 0); }
  FakeLinkPeer(FakeLinkPeer&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FakeLinkPeer(const FakeLinkPeer&) = delete;
  FakeLinkPeer& operator=(const FakeLinkPeer&) = delete;
  ~FakeLinkPeer() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connected() const { return fd_ >= 0; }

  bool write(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool write(const std::string& bytes) { return write(std::vector<std::uint8_t>(bytes.begin(), bytes.end())); }

  // One frame's payload.
  Read read(std::vector<std::uint8_t>& payload,
            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::uint8_t header[wire::kFrameHeaderSize];
    if (const Read r = read_exactly(header, sizeof header, until); r != Read::kFrame) return r;
    const std::uint32_t length = wire::frame_payload_length(header);
    if (length > wire::kMaxLinkPayload) return Read::kClosed;
    payload.resize(length);
    return read_exactly(payload.data(), length, until);
  }

  // The next message that is not a keepalive; nothing when the connection closed, the time ran
  // out or the frame is malformed.
  std::optional<wire::LinkMessage> next(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::vector<std::uint8_t> payload;
    while (read(payload, timeout) == Read::kFrame) {
      auto message = wire::decode_link_message(payload);
      if (!message || !std::holds_alternative<wire::LinkKeepalive>(*message)) return message;
    }
    return std::nullopt;
  }

  // Reads and drops frames until the far end closes; false when the time runs out first.
  bool closed_by_peer(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::uint8_t sink[4096];
    for (;;) {
      const Read r = wait_readable(until);
      if (r != Read::kFrame) return r == Read::kClosed;
      const ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
      if (n <= 0) return true;
    }
  }

  // The connecting node's side of the handshake, up to the acceptor's kReady.
  bool prove(const std::string& link, const std::string& node, const std::string& partner,
             const std::string& secret) {
    const wire::Challenge mine = wire::random_challenge();
    if (!write(frame_of(wire::LinkHello{wire::kLinkProtocolVersion, link, node, mine}))) return false;
    auto challenge = next();
    if (!challenge || !std::holds_alternative<wire::LinkChallenge>(*challenge)) return false;
    const auto& theirs = std::get<wire::LinkChallenge>(*challenge).challenge;
    const auto proof = wire::make_proof(secret, wire::ProofRole::kConnector, link, node, partner,
                                        mine, theirs);
    if (!write(frame_of(wire::LinkProof{proof}))) return false;
    auto ready = next();
    return ready && std::holds_alternative<wire::LinkReady>(*ready);
  }

 private:
  FakeLinkPeer(int fd, int) : fd_(fd) {}

  Read wait_readable(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Read::kTimeout;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready == 0) return Read::kTimeout;
    if (ready < 0) return Read::kClosed;
    return Read::kFrame;
  }

  Read read_exactly(std::uint8_t* into, std::size_t size, std::chrono::steady_clock::time_point until) {
    std::size_t done = 0;
    while (done < size) {
      if (const Read r = wait_readable(until); r != Read::kFrame) return r;
      const ssize_t n = ::recv(fd_, into + done, size - done, 0);
      if (n <= 0) return Read::kClosed;
      done += static_cast<std::size_t>(n);
    }
    return Read::kFrame;
  }

  int fd_ = -1;
};

// The link secret in a secret file, as a node reads it: the file's text without the blanks and
// line ends that close it. Empty when the file cannot be read.
inline std::string read_link_secret(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string secret{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' ')) {
    secret.pop_back();
  }
  return secret;
}

}  // namespace tavrin::test
