// `tavrinctl up` reports what failed while a node started (an address it cannot listen on, a link
// secret it refuses, a partner address that does not resolve), node by node, and fails; a node
// that started as its network file says is reported started.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "test_network.h"
#include "two_node_network.h"

namespace tavrin::test {
namespace {

// NODEB listens for LINKAB and connects to NODEC (over LINKBC, whose secret is readable by
// others) and to NODEZ (whose address does not resolve).
std::string troubled_network() {
  return two_nodes("") + linked_node("NODEC", "", "") + linked_node("NODEZ", "", "") +
         link("LINKBC", "NODEB", "NODEC", 40011, 40012, "${TAVRIN_RUNTIME_DIR}/open.key") +
         "\n[[links]]\nname = \"LINKBZ\"\nnodes = [\"NODEB\", \"NODEZ\"]\n"
         "addresses = [\"127.0.0.1:40013\", \"no-such-host.invalid:40014\"]\n"
         "secret_file = \"${TAVRIN_RUNTIME_DIR}/secrets/LINKBZ.key\"\n";
}

// The port the harness gave NODEB's end of LINKAB.
int listen_port_of_nodeb(const std::string& network_file) {
  static const std::regex addresses(R"re(nodes = \["NODEA", "NODEB"\]\naddresses = \["127\.0\.0\.1:\d+", "127\.0\.0\.1:(\d+)"\])re");
  std::smatch match;
  const std::string text = read_file(network_file);
  if (!std::regex_search(text, match, addresses)) return 0;
  return std::stoi(match[1].str());
}

class PortHolder {
 public:
  explicit PortHolder(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    held_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 1) == 0;
  }
  ~PortHolder() { ::close(fd_); }
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

TEST(Startup, UpReportsEveryProblemOfEachNodeAndFails) {
  TestNetwork net(troubled_network(), {"NODEA"});
  ASSERT_TRUE(net.started()) << net.start_log();
  EXPECT_NE(net.start_log().find("NODEA: started"), std::string::npos) << net.start_log();
  const int port = listen_port_of_nodeb(net.network_file());
  ASSERT_NE(port, 0) << read_file(net.network_file());
  PortHolder taken(port);
  ASSERT_TRUE(taken.held());
  const std::string open_key = net.runtime_dir() + "/open.key";
  std::ofstream(open_key) << "a secret others may read\n";
  ASSERT_EQ(::chmod(open_key.c_str(), 0644), 0);

  const auto up = net.ctl({"up", net.network_file(), "--node", "NODEB"});
  EXPECT_EQ(up.exit_code, 1) << up.out << up.err;
  EXPECT_EQ(up.out.find("NODEB: started"), std::string::npos) << up.out;
  const std::string port_text = std::to_string(port);
  EXPECT_NE(up.err.find("tavrinctl: NODEB: links: cannot listen on 127.0.0.1:" + port_text + ": "),
            std::string::npos)
      << up.err;
  EXPECT_NE(up.err.find("tavrinctl: NODEB: link LINKBC: not started: " + open_key +
                        ": readable by others"),
            std::string::npos)
      << up.err;
  EXPECT_NE(up.err.find("tavrinctl: NODEB: link LINKBZ: cannot resolve the address of NODEZ, "
                        "no-such-host.invalid:40014: "),
            std::string::npos)
      << up.err;
  // The node runs on, and its log has each problem too.
  EXPECT_EQ(net.ctl({"status", net.network_file(), "--node", "NODEB"}).out.rfind("NODEB: running", 0),
            0u);
  const std::string log = read_file(net.runtime_dir() + "/logs/NODEB.log");
  EXPECT_NE(log.find("cannot listen on 127.0.0.1:" + port_text), std::string::npos) << log;
  EXPECT_NE(log.find("link LINKBC: not started"), std::string::npos) << log;
}

}  // namespace
}  // namespace tavrin::test
