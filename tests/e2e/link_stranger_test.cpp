// What strangers can do to a link port, with real tavrind processes: connections that never prove
// themselves, in floods from one address or several, while the real partner comes and goes.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "fake_link_peer.h"
#include "test_network.h"
#include "two_node_network.h"
#include "two_node_peer.h"

namespace tavrin::test {
namespace {

std::string node_log(const TestNetwork& net, const std::string& node) {
  return read_file(net.runtime_dir() + "/logs/" + node + ".log");
}

// A connection to the port from a loopback address of the test's choice (127.0.0.0/8 all
// reaches the node's 127.0.0.1), so that strangers can come from several addresses.
FakeLinkPeer connect_from(const std::string& from, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    ::close(fd);
    return FakeLinkPeer::adopt(-1);
  }
  return FakeLinkPeer::adopt(fd);
}

// Whether the node has closed the connection, looked at without waiting.
bool closed_now(FakeLinkPeer& peer) { return peer.closed_by_peer(std::chrono::milliseconds(1)); }

const std::vector<std::uint8_t> kHello =
    frame_of(wire::LinkHello{wire::kLinkProtocolVersion, "LINKAB", "NODEA", {}});

// Strangers that connect to a port and, each time the node closes them, connect again at once,
// until stopped or for `most` at the longest. Each sends the same bytes every time (or nothing),
// the strangers taking the kinds of `firsts` in turn.
class StrangerFlood {
 public:
  StrangerFlood(int port, int strangers, const std::vector<std::string>& firsts,
                std::chrono::seconds most, const std::string& from = "127.0.0.1") {
    const auto until = std::chrono::steady_clock::now() + most;
    for (int i = 0; i < strangers; ++i) {
      const std::string first = firsts[static_cast<std::size_t>(i) % firsts.size()];
      threads_.emplace_back([this, port, first, until, from] {
        while (!stop_ && std::chrono::steady_clock::now() < until) {
          FakeLinkPeer peer = connect_from(from, port);
          if (!peer.connected()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
          }
          if (!first.empty()) peer.write(first);
          while (!stop_ && !peer.closed_by_peer(std::chrono::milliseconds(200))) {
          }
          ++connections_;
        }
      });
    }
  }
  ~StrangerFlood() { stop(); }
  void stop() {
    stop_ = true;
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  std::size_t connections() const { return connections_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> connections_{0};
  std::vector<std::thread> threads_;
};

bool echo_crosses(const TestNetwork& net) {
  const auto r = net.run("NODEA", "appc_script",
                         {"start", "alloc:B:ECHO", "send:ping:4", "recv", "confirmed", "end"});
  return r.out.find("wr=0402 len=4 data=pong") != std::string::npos;
}

const std::string kEcho = R"("ralloc:ECHO", "recv", "send:pong:6", "end")";

TEST(LinkStrangers, APartnerGetsThroughAFloodOfReconnectingStrangers) {
  TestNetwork net(two_nodes(node_tp("NODEB", "ECHO", "appc_script", kEcho)));
  ASSERT_TRUE(net.started()) << net.start_log();
  ASSERT_TRUE(echo_crosses(net));
  const std::string active = "link LINKAB to NODEA active";
  ASSERT_EQ(count_of(node_log(net, "NODEB"), active), 1u) << node_log(net, "NODEB");
  // From the partner's own address, strangers that send nothing, junk or the first bytes of a
  // hello; from another, strangers that send a hello naming the link and never prove it.
  const std::string begun(kHello.begin(), kHello.begin() + 2);
  const std::string hello(kHello.begin(), kHello.end());
  StrangerFlood flood(port_of_b(net), 40, {"", "GET / HTTP/1.0\r\n\r\n", begun},
                      std::chrono::seconds(90));
  StrangerFlood named(port_of_b(net), 20, {hello}, std::chrono::seconds(90), "127.0.0.2");
  for (int i = 0; i < 100 && (flood.connections() < 200 || named.connections() < 200); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GE(flood.connections(), 200u);
  ASSERT_GE(named.connections(), 200u);
  // The partner restarts into the flood, and is back while the flood goes on.
  ASSERT_TRUE(net.stop_nodes({"NODEA"}));
  ASSERT_TRUE(net.start_nodes({"NODEA"}));
  bool back = false;
  for (int i = 0; i < 30 && !back; ++i) {
    back = count_of(node_log(net, "NODEB"), active) == 2;
    if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(back) << node_log(net, "NODEA") << node_log(net, "NODEB");
  EXPECT_TRUE(echo_crosses(net)) << node_log(net, "NODEB");
  const std::size_t during = flood.connections() + named.connections();
  flood.stop();
  named.stop();
  EXPECT_GT(flood.connections() + named.connections(), during);
  // The node's log holds a line about the strangers of each kind, not one per stranger.
  EXPECT_LT(count_of(node_log(net, "NODEB"), "refused"), 10u) << node_log(net, "NODEB");
}

TEST(LinkStrangers, BeyondThePortsBoundANewConnectionDisplacesOneThatHasNotNamedTheLink) {
  TestNetwork net(two_nodes(""), {"NODEB"});
  ASSERT_TRUE(net.started()) << net.start_log();
  const int port = port_of_b(net);
  // A peer that named the link and is between its hello and its proof.
  FakeLinkPeer named(port);
  const wire::Challenge mine = wire::random_challenge();
  ASSERT_TRUE(named.write(
      frame_of(wire::LinkHello{wire::kLinkProtocolVersion, "LINKAB", "NODEA", mine})));
  auto challenge = named.next();
  ASSERT_TRUE(challenge && std::holds_alternative<wire::LinkChallenge>(*challenge));
  // A connection from another address, then a crowd from a third, each with the first bytes of
  // a hello and no more.
  const std::vector<std::uint8_t> begun(kHello.begin(), kHello.begin() + 2);
  const std::vector<std::uint8_t> rest(kHello.begin() + 2, kHello.end());
  FakeLinkPeer elsewhere = connect_from("127.0.0.3", port);
  ASSERT_TRUE(elsewhere.write(begun));
  std::vector<FakeLinkPeer> crowd;
  for (int i = 0; i < 40; ++i) {
    crowd.push_back(connect_from("127.0.0.2", port));
    ASSERT_TRUE(crowd.back().write(begun));
  }
  // The crowd's oldest made room for its newest (well inside the time a handshake may take);
  // the connections from other addresses kept their places.
  EXPECT_TRUE(crowd.front().closed_by_peer(std::chrono::seconds(3)));
  EXPECT_FALSE(closed_now(crowd.back()));
  ASSERT_TRUE(elsewhere.write(rest));
  auto answer = elsewhere.next();
  EXPECT_TRUE(answer && std::holds_alternative<wire::LinkChallenge>(*answer));
  // A newcomer still gets in, and the one that named the link still proves itself.
  FakeLinkPeer newcomer(port);
  ASSERT_TRUE(newcomer.write(kHello));
  answer = newcomer.next();
  EXPECT_TRUE(answer && std::holds_alternative<wire::LinkChallenge>(*answer));
  const auto& theirs = std::get<wire::LinkChallenge>(*challenge).challenge;
  ASSERT_TRUE(named.write(frame_of(wire::LinkProof{wire::make_proof(
      link_secret(net), wire::ProofRole::kConnector, "LINKAB", "NODEA", "NODEB", mine, theirs)})));
  auto ready = named.next();
  EXPECT_TRUE(ready && std::holds_alternative<wire::LinkReady>(*ready)) << node_log(net, "NODEB");
}

TEST(LinkStrangers, AConnectionThatSendsNothingIsClosedFirst) {
  // NODEB gives a connection 500 ms (not 2 s) for its first byte, and 5 s for its handshake.
  TestNetwork net(two_nodes("") + timings("NODEB", "first_byte = \"500ms\"\n"), {"NODEB"});
  ASSERT_TRUE(net.started()) << net.start_log();
  FakeLinkPeer silent(port_of_b(net));
  FakeLinkPeer slow(port_of_b(net));
  ASSERT_TRUE(slow.write(std::vector<std::uint8_t>(kHello.begin(), kHello.begin() + 3)));
  // One that began its hello is given the whole time a handshake may take.
  EXPECT_TRUE(silent.closed_by_peer());
  EXPECT_FALSE(closed_now(slow));
  EXPECT_NE(node_log(net, "NODEB").find("sent nothing in 500 ms"), std::string::npos)
      << node_log(net, "NODEB");
}

TEST(LinkStrangers, ManyJunkConnectionsLeaveOneLineInTheLog) {
  TestNetwork net(two_nodes(""), {"NODEB"});
  ASSERT_TRUE(net.started()) << net.start_log();
  const std::string junk = "GET / HTTP/1.0\r\n\r\n";
  constexpr int kJunk = 300;
  for (int i = 0; i < kJunk; ++i) {
    FakeLinkPeer peer(port_of_b(net));
    ASSERT_TRUE(peer.write(junk));
    ASSERT_TRUE(peer.closed_by_peer());
  }
  // The node still serves its partner, and its log names the first refusal only: the others are
  // counted for a summary at the end of the minute.
  FakeLinkPeer partner(port_of_b(net));
  EXPECT_TRUE(partner.prove("LINKAB", "NODEA", "NODEB", link_secret(net)));
  const std::string log = node_log(net, "NODEB");
  EXPECT_EQ(count_of(log, "refused 127.0.0.1:"), 1u) << log;
  EXPECT_NE(log.find("link ?: refused 127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find(": oversized frame"), std::string::npos) << log;
}

}  // namespace
}  // namespace tavrin::test
