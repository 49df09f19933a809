// A node started with a low open-file limit and filled with connected programs: the program
// beyond its share is refused at once instead of being left waiting, tavrinctl still answers, the
// attach manager still starts a transaction program for an incoming conversation, and the node
// does not spin. Once the reserve kept for tavrinctl is spent too, tavrinctl says that the node
// refuses connections rather than that it is not running.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_network.h"
#include "two_node_network.h"
#include "wire/blocking_socket.h"
#include "wire/local_protocol.h"

namespace tavrin::test {
namespace {

constexpr rlim_t kNodeFileLimit = 128;
constexpr int kMostConnections = 400;

// Lowers this process's open-file limit while it lives (the nodes started meanwhile inherit it).
class LowFileLimit {
 public:
  explicit LowFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &low);
  }
  ~LowFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  LowFileLimit(const LowFileLimit&) = delete;
  LowFileLimit& operator=(const LowFileLimit&) = delete;

 private:
  rlimit saved_{};
};

enum class Greeting { kAnswered, kRefused, kUnanswered };

// Connects to the node's socket as a program does and sends the hello; fd stays open when the
// node answered.
Greeting greet(const TestNetwork& net, const std::string& node, int& fd,
               const std::string& program = "filler") {
  fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Greeting::kRefused;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = net.runtime_dir() + "/" + node + ".sock";
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  wire::Hello hello;
  hello.pid = static_cast<std::uint32_t>(::getpid());
  hello.program = program;
  const auto frame = wire::encode(hello);
  Greeting result = Greeting::kRefused;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      wire::write_all(fd, frame.data(), frame.size())) {
    pollfd entry{fd, POLLIN, 0};
    std::uint8_t header[wire::kFrameHeaderSize];
    if (::poll(&entry, 1, 10000) == 0) {
      result = Greeting::kUnanswered;
    } else if (wire::read_all(fd, header, sizeof header)) {
      result = Greeting::kAnswered;
    }
  }
  if (result != Greeting::kAnswered) {
    ::close(fd);
    fd = -1;
  }
  return result;
}

// Processor time the process has used, in clock ticks (user and system).
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return -1;
  std::istringstream fields(text.substr(close_paren + 2));
  std::string field;
  long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST(DescriptorLimit, AFullNodeRefusesTheNextProgramAndStillAnswersAndStartsTps) {
  std::unique_ptr<TestNetwork> net;
  {
    LowFileLimit low(kNodeFileLimit);
    net = std::make_unique<TestNetwork>(two_nodes(
        node_tp("NODEB", "ECHO", "appc_script", R"("ralloc:ECHO", "recv", "send:pong:6", "end")")));
  }
  ASSERT_TRUE(net->started()) << net->start_log();

  std::vector<int> held;
  Greeting last = Greeting::kAnswered;
  while (held.size() < static_cast<std::size_t>(kMostConnections)) {
    int fd = -1;
    last = greet(*net, "NODEB", fd);
    if (last != Greeting::kAnswered) break;
    held.push_back(fd);
  }
  EXPECT_EQ(last, Greeting::kRefused) << "connection " << held.size() + 1 << " was left waiting";
  EXPECT_GT(held.size(), 16u);
  EXPECT_LT(held.size(), kNodeFileLimit);

  const auto status = net->ctl({"status", net->network_file(), "--node", "NODEB"});
  EXPECT_FALSE(status.timed_out);
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_NE(status.out.find("link LINKAB"), std::string::npos) << status.out;

  // The attach manager's program gets in from the reserve.
  RunOptions options;
  options.timeout = std::chrono::milliseconds(60000);
  const auto r = net->run("NODEA", "appc_script",
                          {"start", "alloc:B:ECHO:mapped:none", "send:ping:4", "recv"}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("data=pong"), std::string::npos) << r.out;

  // Quiet and full, the node waits: over a pause it uses a small part of the processor.
  const pid_t node = static_cast<pid_t>(
      std::stol(read_file(net->runtime_dir() + "/NODEB.pid")));
  const long before = cpu_ticks(node);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long used = cpu_ticks(node) - before;
  EXPECT_LT(used, ::sysconf(_SC_CLK_TCK) / 8) << "ticks used in 1 s";

  // Connections that say they are tavrinctl take the reserve until it is spent.
  std::size_t reserve = 0;
  for (last = Greeting::kAnswered; last == Greeting::kAnswered && reserve < kNodeFileLimit;) {
    int fd = -1;
    last = greet(*net, "NODEB", fd, "tavrinctl");
    if (last != Greeting::kAnswered) break;
    held.push_back(fd);
    ++reserve;
  }
  EXPECT_EQ(last, Greeting::kRefused);
  const std::string refused =
      "node NODEB refused the connection unanswered: it has no room for another (its open-file "
      "limit is reached; its log says more)";
  const auto ping = net->ctl({"ping", "NODEA", "--node", "NODEB", "--count", "1"});
  EXPECT_EQ(ping.exit_code, 1);
  EXPECT_EQ(ping.err, "tavrinctl: " + refused + "\n");
  const auto full = net->ctl({"status", net->network_file(), "--node", "NODEB"});
  EXPECT_EQ(full.exit_code, 3);
  EXPECT_EQ(full.out, "NODEB: refusing connections (pid " + std::to_string(node) +
                          "): it has no room for another connection (its open-file limit is "
                          "reached; its log says more)\n");

  for (const int fd : held) ::close(fd);
}

}  // namespace
}  // namespace tavrin::test
