// libFuzzer target for a node's link port as a peer sees it: each input is what the far end of a
// link writes to the node's real link code (LinkConnection, LinkManager, RemotePeer and the
// engine behind them), over a socket pair, while the harness reads all the node answers.
//
// The first byte of an input picks the far end's part; the rest is written as it is:
//   0  a stranger: the bytes go to the listening node from the first byte on (handshake fuzzing);
//   1  the partner node: the harness first proves itself with the link's secret, so the bytes are
//      post-handshake frames (bind, attach, items, ...) from an authenticated peer;
//   2  a listener the node connected to: the bytes answer the connecting node's hello.
// Each input ends with the far end closing its side; the harness waits until the node has closed
// the connection and finished with it. A crash, a sanitizer report, or a node that never closes
// is a finding. Built with -DTAVRIN_FUZZ=ON under clang; the normal build runs the same body over
// the seed corpus (link_peer_fuzz_corpus).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "attach/attach_manager.h"
#include "engine/node_engine.h"
#include "wire/link_proof.h"
#include "links/link_connection.h"
#include "links/link_manager.h"
#include "log/node_log.h"
#include "store/state_store.h"
#include "wire/link_protocol.h"
#include "wire/local_protocol.h"

namespace tavrin::node {
namespace {

constexpr const char* kLink = "LINKAB";
constexpr const char* kSecret = "fuzzing secret of the link";
// A node that has not answered or closed by then is a finding (generous: a loaded machine stalls).
constexpr int kCloseWaitMs = 30000;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "link peer fuzz: %s\n", what);
  std::abort();
}

// NODEB (under test, listening) and NODEA (the far end, connecting) on one link.
config::NetworkConfig make_network(const std::string& secret_file) {
  config::NetworkConfig network;
  network.network_id = "NET1";
  for (const char* name : {"NODEA", "NODEB"}) {
    config::NodeConfig node;
    node.name = name;
    node.network_id = "NET1";
    node.lus.push_back(config::LocalLu{name, name, true});
    node.modes.push_back(config::Mode{"#INTER", 2, 1024, 4});
    const std::string other = std::string(name) == "NODEA" ? "NODEB" : "NODEA";
    node.partners.push_back(config::PartnerLu{other, *FqLuName::of("NET1", other), other});
    config::TpDefinition queued;
    queued.name = "QUEUED";
    queued.start = config::TpStart::kQueue;
    queued.queue_timeout_seconds = 1;
    node.tps.push_back(queued);
    network.nodes.push_back(std::move(node));
  }
  config::LinkConfig link;
  link.name = kLink;
  // Never listened on: the harness hands the node its connections itself.
  link.first = config::LinkEnd{"NODEA", "127.0.0.1:1"};
  link.second = config::LinkEnd{"NODEB", "127.0.0.1:2"};
  link.secret_file = secret_file;
  network.links.push_back(link);
  return network;
}

// The engine is built before the links it allocates through: this hands its allocations on.
struct LinksOnceBuilt : RemoteAllocator {
  LinkManager* links = nullptr;
  void allocate(const TpId& tp, const AllocateRequest& request, const PartnerRoute& route,
                Done done) override {
    links->allocate(tp, request, route, std::move(done));
  }
};

// The node under test and the loop it runs on, made once per process.
struct Node {
  std::string folder;
  config::NetworkConfig network;
  StateStore store;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::unique_ptr<AttachManager> attach;
  LinksOnceBuilt links_allocator;
  std::unique_ptr<NodeEngine> engine;
  std::unique_ptr<LinkManager> links;
  std::thread loop;

  Node() {
    set_log_level(LogLevel::kError);
    char pattern[] = "/tmp/link_peer_fuzz.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) finding("no temporary folder");
    folder = pattern;
    const std::string secret_file = folder + "/link.key";
    {
      std::ofstream(secret_file) << kSecret;
    }
    ::chmod(secret_file.c_str(), 0600);
    network = make_network(secret_file);
    std::string error;
    if (!store.open(folder, error)) finding("cannot open the state store");
    const config::NodeConfig& b = network.nodes[1];
    attach = std::make_unique<AttachManager>(
        io, b, [this](std::uint32_t end, std::uint32_t sense) { engine->refuse_incoming(end, sense); });
    engine = std::make_unique<NodeEngine>(io, network, b, *attach, &links_allocator);
    links = std::make_unique<LinkManager>(io, network, b, *engine);
    links_allocator.links = links.get();
    links->load_secrets();
    loop = std::thread([this] { io.run(); });
  }

  // Runs f on the node's loop and waits for it.
  template <typename F>
  void on_loop(F f) {
    std::promise<void> done;
    asio::post(io, [&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  }
};

Node& node() {
  static Node* the_node = new Node();  // lives until the process ends
  return *the_node;
}

// The far end's socket: writes and reads never block the harness for long.
class FarEnd {
 public:
  explicit FarEnd(int fd) : fd_(fd) { ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK); }
  ~FarEnd() { ::close(fd_); }

  // Writes all of bytes while taking in what the node sends; false when the node closed first.
  bool write(const std::uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      pollfd p{fd_, POLLIN | POLLOUT, 0};
      if (::poll(&p, 1, kCloseWaitMs) <= 0) finding("the node neither reads nor writes");
      if ((p.revents & POLLIN) != 0 && !take_in()) return false;
      if ((p.revents & POLLOUT) != 0) {
        const ssize_t n = ::send(fd_, bytes + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN) return false;
        if (n > 0) done += static_cast<std::size_t>(n);
      }
      if ((p.revents & (POLLERR | POLLHUP)) != 0 && (p.revents & POLLIN) == 0) return false;
    }
    return true;
  }

  // The next whole frame from the node (keepalives skipped); nothing once it closed.
  std::optional<wire::LinkMessage> next() {
    for (;;) {
      if (received_.size() >= wire::kFrameHeaderSize) {
        const std::uint32_t length = wire::frame_payload_length(received_.data());
        if (length == 0 || length > wire::kMaxLinkPayload) return std::nullopt;
        if (received_.size() >= wire::kFrameHeaderSize + length) {
          auto message = wire::decode_link_message(
              {received_.data() + wire::kFrameHeaderSize, length});
          received_.erase(received_.begin(),
                          received_.begin() + static_cast<std::ptrdiff_t>(wire::kFrameHeaderSize + length));
          if (message && std::holds_alternative<wire::LinkKeepalive>(*message)) continue;
          return message;
        }
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, kCloseWaitMs) <= 0) finding("the node does not answer the handshake");
      if (!take_in()) return std::nullopt;
    }
  }

  // Closes the writing side and reads until the node closes.
  void finish() {
    ::shutdown(fd_, SHUT_WR);
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, kCloseWaitMs) <= 0) finding("the node keeps the connection after its peer left");
      if (!take_in()) return;
      received_.clear();
    }
  }

 private:
  // False once the node closed.
  bool take_in() {
    std::uint8_t chunk[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN;
      received_.insert(received_.end(), chunk, chunk + n);
    }
  }

  int fd_;
  std::vector<std::uint8_t> received_;
};

bool write_frame(FarEnd& far, const wire::LinkMessage& message) {
  const auto frame = wire::encode_link_message(message);
  return far.write(frame.data(), frame.size());
}

// The connecting node's side of the handshake; false when the node refused it.
bool prove(FarEnd& far) {
  const auto mine = wire::random_challenge();
  if (!write_frame(far, wire::LinkHello{wire::kLinkProtocolVersion, kLink, "NODEA", mine})) return false;
  auto challenge = far.next();
  if (!challenge || !std::holds_alternative<wire::LinkChallenge>(*challenge)) {
    finding("the node did not answer a right hello with its challenge");
  }
  const auto& theirs = std::get<wire::LinkChallenge>(*challenge);
  const auto expected = wire::make_proof(kSecret, wire::ProofRole::kAcceptor, kLink, "NODEA", "NODEB", mine,
                                   theirs.challenge);
  if (!wire::proofs_equal(expected, theirs.proof)) finding("the node's proof is wrong");
  const auto proof = wire::make_proof(kSecret, wire::ProofRole::kConnector, kLink, "NODEA", "NODEB", mine,
                                theirs.challenge);
  if (!write_frame(far, wire::LinkProof{proof})) return false;
  auto ready = far.next();
  if (!ready || !std::holds_alternative<wire::LinkReady>(*ready)) finding("a right proof was refused");
  return true;
}

asio::ip::tcp::socket adopt(asio::io_context& io, int fd) {
  asio::ip::tcp::socket socket(io);
  std::error_code ec;
  socket.assign(asio::ip::tcp::v4(), fd, ec);
  if (ec) finding("cannot adopt a socket");
  return socket;
}

}  // namespace
}  // namespace tavrin::node

int tavrin_fuzz_link_peer(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin::node;
  if (size == 0) return 0;
  Node& n = node();
  const int part = data[0] % 3;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) finding("no socket pair");
  FarEnd far(pair[0]);
  std::shared_ptr<LinkConnection> connector;
  n.on_loop([&] {
    if (part == 2) {
      // A connection of NODEA's own, to a listener that is the far end.
      LinkConnection::Handlers handlers;
      handlers.ready = [](const std::shared_ptr<LinkConnection>&) {
        finding("the connecting side took a listener that never proved itself");
      };
      handlers.message = [](const std::shared_ptr<LinkConnection>&, tavrin::wire::LinkMessage&&) {};
      handlers.closed = [](const std::shared_ptr<LinkConnection>&) {};
      connector = std::make_shared<LinkConnection>(adopt(n.io, pair[1]), "NODEA", std::move(handlers));
      connector->start_as_connector(kLink, "NODEB", kSecret, nullptr);
    } else {
      n.links->admit(adopt(n.io, pair[1]), nullptr);
    }
  });
  if (part != 1 || prove(far)) far.write(data + 1, size - 1);
  far.finish();
  // Once for the close under way, once for what it left to the loop.
  n.on_loop([] {});
  n.on_loop([&] { connector.reset(); });
  return 0;
}

#ifndef TAVRIN_FUZZ_CORPUS_DRIVER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tavrin_fuzz_link_peer(data, size);
}
#endif
