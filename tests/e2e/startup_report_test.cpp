// `tavrinctl up` reports what failed while a node started (an address it cannot listen on, a link
// secret it refuses, a partner address that does not resolve, a TP command or seed folder that is
// not there), node by node, and fails; a node that started as its network file says is reported
// started.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "one_node_network.h"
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

// An attach TP whose command cannot be run, or whose seed folder cannot be read, is a problem of
// the node's start; a queue TP names neither, and a sound definition is not reported.
TEST(Startup, UpReportsATpCommandOrSeedFolderThatIsNotThere) {
  const auto attach_tp = [](const std::string& name, const std::string& command,
                            const std::string& seed) {
    std::string text = "\n[[nodes.NODEA.tps]]\nname = \"" + name + "\"\ncommand = \"" + command +
                       "\"\ndirectory = \"${TAVRIN_RUNTIME_DIR}/work/" + name + "\"\n";
    if (!seed.empty()) text += "seed = \"" + seed + "\"\n";
    return text;
  };
  TestNetwork net(one_node_network(
      attach_tp("SOUND", "../build/bin/appc_script", "samples/ENLU") +
      attach_tp("NOCMD", "../build/bin/no_such_program", "") +
      attach_tp("FOLDER", "samples/ENLU", "") +
      attach_tp("NOTEXEC", "samples/ENLU/sample.txt", "") +
      attach_tp("NOSEED", "../build/bin/appc_script", "${TAVRIN_RUNTIME_DIR}/no-seed") +
      attach_tp("FILESEED", "../build/bin/appc_script", "samples/ENLU/sample.txt") +
      tp("HAND", "", "", "queue")));
  EXPECT_FALSE(net.started());
  const std::string& log = net.start_log();
  EXPECT_EQ(log.find("NODEA: started"), std::string::npos) << log;
  const std::string samples = config_dir() + "/samples/ENLU";
  const std::string reported[] = {
      "tavrinctl: NODEA: tp NOCMD: command " + bin_dir() + "/no_such_program: No such file or "
      "directory\n",
      "tavrinctl: NODEA: tp FOLDER: command " + samples + ": not a file\n",
      "tavrinctl: NODEA: tp NOTEXEC: command " + samples + "/sample.txt: not executable: ",
      "tavrinctl: NODEA: tp NOSEED: seed folder " + net.runtime_dir() +
          "/no-seed: No such file or directory\n",
      "tavrinctl: NODEA: tp FILESEED: seed folder " + samples + "/sample.txt: not a folder\n",
      "tavrinctl: NODEA runs, but not as its network file says",
  };
  for (const auto& text : reported) EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  EXPECT_EQ(log.find("tp SOUND"), std::string::npos) << log;
  EXPECT_EQ(log.find("tp HAND"), std::string::npos) << log;
  EXPECT_EQ(net.ctl({"status", net.network_file()}).exit_code, 0);
}

// A working folder made empty by a start whose seed folder was missing is seeded once the seed
// folder is there, at the next start; a folder that holds something is left as it is.
TEST(Startup, AnEmptyWorkingFolderIsSeededAtTheNextStart) {
  TestNetwork net(one_node_network(
      "\n[[nodes.NODEA.tps]]\nname = \"SEEDED\"\ncommand = \"../build/bin/appc_script\"\n"
      "directory = \"${TAVRIN_RUNTIME_DIR}/work/SEEDED\"\nseed = \"${TAVRIN_RUNTIME_DIR}/seed\"\n"
      "\n[[nodes.NODEA.tps]]\nname = \"KEPT\"\ncommand = \"../build/bin/appc_script\"\n"
      "directory = \"${TAVRIN_RUNTIME_DIR}/work/KEPT\"\nseed = \"${TAVRIN_RUNTIME_DIR}/seed\"\n"));
  EXPECT_FALSE(net.started()) << net.start_log();
  const std::string work = net.runtime_dir() + "/work/";
  ASSERT_TRUE(std::filesystem::is_directory(work + "SEEDED")) << net.start_log();
  ASSERT_TRUE(std::filesystem::is_empty(work + "SEEDED"));
  ASSERT_TRUE(net.stop_nodes({"NODEA"}));
  std::filesystem::create_directories(net.runtime_dir() + "/seed");
  std::ofstream(net.runtime_dir() + "/seed/hello.txt") << "seeded\n";
  std::ofstream(work + "KEPT/mine.txt") << "mine\n";

  ASSERT_TRUE(net.start_nodes({"NODEA"}));
  EXPECT_EQ(read_file(work + "SEEDED/hello.txt"), "seeded\n");
  EXPECT_FALSE(std::filesystem::exists(work + "KEPT/hello.txt"));
  EXPECT_EQ(read_file(work + "KEPT/mine.txt"), "mine\n");
}

}  // namespace
}  // namespace tavrin::test
