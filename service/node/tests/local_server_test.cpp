// The node's local socket in this process, at the open-file limit: a connection the server has
// no descriptor for is closed (the program learns at once) and the server does not spin trying to
// accept it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/network_config.h"
#include "server/local_server.h"
#include "server/node_services.h"
#include "store/state_store.h"

namespace tavrin::node {
namespace {

// The name NODEA is relied on elsewhere: SetUp looks the node up by it and connect_client builds
// the socket path from it.
constexpr const char* kNetwork = R"([network]
id = "NET1"

[nodes.NODEA]

[[nodes.NODEA.lus]]
alias = "NODEA"
name = "NODEA"
default = true
)";

// User plus system time of the calling thread alone, with the microseconds scaled to seconds: 1 s
// and 250000 us give 1.25.
double thread_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The server's handlers run only while a test runs io_, on the test's own thread. That lets a test
// take descriptors away between steps and charge the server's work to its own processor time.
class LocalServerAtTheLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/local_server_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::setenv("TAVRIN_RUNTIME_DIR", dir_.c_str(), 1);
    const std::string file = dir_ + "/net.toml";
    // The temporary stream is closed at the end of the statement, so the text is on disk before it
    // is loaded.
    std::ofstream(file) << kNetwork;
    config::ConfigError error;
    ASSERT_TRUE(config::load_network_config(file, network_, error)) << error.message;
    const config::NodeConfig* node = network_.find_node("NODEA");
    ASSERT_NE(node, nullptr);
    std::filesystem::create_directories(node->state_dir);
    std::string reason;
    ASSERT_TRUE(store_.open(node->state_dir, reason)) << reason;
    // The attach manager and the engine need each other. The callback reads engine_ only when
    // called, so it may be built while engine_ is still null.
    attach_ = std::make_unique<AttachManager>(
        io_, *node, [this](std::uint32_t end, std::uint32_t sense) { engine_->refuse_incoming(end, sense); });
    engine_ = std::make_unique<NodeEngine>(io_, network_, *node, *attach_, nullptr);
    services_ = std::make_unique<NodeServices>(io_, *engine_, *attach_, store_);
    server_ = std::make_unique<LocalServer>(io_, *services_);
    ASSERT_TRUE(server_->open(dir_, "NODEA", reason)) << reason;
    ::getrlimit(RLIMIT_NOFILE, &saved_limit_);
  }

  void TearDown() override {
    // The descriptors go back first, since removing the folder below has to open it.
    for (const int fd : fillers_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_limit_);
    // Reverse order of construction: each object was given references to those reset after it.
    server_.reset();
    services_.reset();
    engine_.reset();
    attach_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Lowers the limit and opens descriptors until none is left but `spare`.
  void use_every_descriptor_but(int spare) {
    // Only the soft limit changes. The hard one is kept, so TearDown may raise the soft limit
    // again without privileges.
    rlimit low = saved_limit_;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (;;) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      fillers_.push_back(fd);
    }
    ASSERT_GE(fillers_.size(), static_cast<std::size_t>(spare));
    for (int i = 0; i < spare; ++i) {
      ::close(fillers_.back());
      fillers_.pop_back();
    }
  }

  // A connect on a Unix stream socket completes once it is queued at the listener, before any
  // accept, so this works while io_ is not running.
  int connect_client() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir_ + "/NODEA.sock";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  std::string dir_;
  asio::io_context io_;
  config::NetworkConfig network_;
  StateStore store_;
  std::unique_ptr<AttachManager> attach_;
  std::unique_ptr<NodeEngine> engine_;
  std::unique_ptr<NodeServices> services_;
  std::unique_ptr<LocalServer> server_;
  rlimit saved_limit_{};
  std::vector<int> fillers_;
};

TEST_F(LocalServerAtTheLimit, AConnectionWithNoDescriptorLeftIsClosedAndAcceptingWaits) {
  // The client's own socket takes the one spare descriptor, leaving none for the server's accept.
  use_every_descriptor_but(1);
  const int client = connect_client();
  ASSERT_GE(client, 0);

  // The server runs until the client is closed by it (or a generous bound passes).
  pollfd entry{client, POLLIN, 0};
  // poll with a zero timeout only looks, and io_ runs between looks: at most 100 rounds of 100 ms,
  // about 10 s.
  for (int round = 0; round < 100 && ::poll(&entry, 1, 0) == 0; ++round) {
    io_.run_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(::poll(&entry, 1, 0), 1) << "the connection was left waiting";
  char byte;
  // A read of 0 is end of stream: the connection was closed with no data sent.
  EXPECT_EQ(::read(client, &byte, 1), 0);

  // Another connection waits unaccepted; the server takes it the same way instead of retrying
  // at once for as long as the descriptors are gone.
  ::close(client);
  // Closing the first client freed exactly the descriptor this one takes, so the server again has
  // none.
  const int second = connect_client();
  ASSERT_GE(second, 0);
  const double before = thread_cpu_seconds();
  // A loop retrying without pause would use close to the full second, while a waiting one uses
  // almost nothing; 0.25 separates the two.
  io_.run_for(std::chrono::seconds(1));
  const double used = thread_cpu_seconds() - before;
  EXPECT_LT(used, 0.25) << "seconds of processor time in one second";
  entry.fd = second;
  ASSERT_EQ(::poll(&entry, 1, 0), 1) << "the connection was left waiting";
  EXPECT_EQ(::read(second, &byte, 1), 0);
  ::close(second);
}

}  // namespace
}  // namespace tavrin::node
