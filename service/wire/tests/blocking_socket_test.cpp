// The local socket calls with a deadline, against a listener that behaves as a stopped node does:
// it lets connections wait in its queue and never takes or answers them. Reads and connects end
// at the deadline, a connection the far end closes ends at once, and data that comes is read.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "wire/blocking_socket.h"
#include "wire/local_endpoint.h"

namespace {

using tavrin::wire::Deadline;
using tavrin::wire::SocketResult;

Deadline soon() { return std::chrono::steady_clock::now() + std::chrono::milliseconds(100); }

// A listener on NODE.sock in a runtime folder of its own, taking no connection unless asked.
class StoppedNode : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tavrin-socket-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    dir_ = folder;
    ::setenv("TAVRIN_RUNTIME_DIR", dir_.c_str(), 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = tavrin::wire::node_socket_path("NODEZ");
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener_, 1), 0);
  }
  void TearDown() override {
    for (int fd : open_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
    std::filesystem::remove_all(dir_);
    ::unsetenv("TAVRIN_RUNTIME_DIR");
  }
  int connected() {
    int fd = -1;
    EXPECT_EQ(tavrin::wire::connect_node_socket("NODEZ", soon(), fd), SocketResult::kOk);
    open_.push_back(fd);
    return fd;
  }

  std::string dir_;
  int listener_ = -1;
  std::vector<int> open_;
};

TEST_F(StoppedNode, AReadEndsAtTheDeadlineAndAClosedOrAnsweringPeerIsSeen) {
  const int fd = connected();
  const std::uint8_t hello[4] = {1, 2, 3, 4};
  EXPECT_EQ(tavrin::wire::write_all(fd, hello, sizeof hello, soon()), SocketResult::kOk);
  std::uint8_t got[4] = {};
  EXPECT_EQ(tavrin::wire::read_all(fd, got, sizeof got, soon()), SocketResult::kTimedOut);

  const int far = ::accept(listener_, nullptr, nullptr);
  ASSERT_GE(far, 0);
  EXPECT_EQ(::send(far, hello, 2, 0), 2);
  EXPECT_EQ(tavrin::wire::read_all(fd, got, 2, soon()), SocketResult::kOk);
  EXPECT_EQ(got[1], 2);
  ::close(far);
  EXPECT_EQ(tavrin::wire::read_all(fd, got, sizeof got, soon()), SocketResult::kClosed);
}

TEST_F(StoppedNode, AConnectToAFullQueueEndsAtTheDeadline) {
  SocketResult last = SocketResult::kOk;
  for (int i = 0; i < 16 && last == SocketResult::kOk; ++i) {
    int fd = -1;
    last = tavrin::wire::connect_node_socket("NODEZ", soon(), fd);
    if (fd >= 0) open_.push_back(fd);
  }
  EXPECT_EQ(last, SocketResult::kTimedOut);

  ::close(listener_);
  listener_ = -1;
  int fd = -1;
  EXPECT_EQ(tavrin::wire::connect_node_socket("NODEZ", soon(), fd), SocketResult::kClosed);
  EXPECT_EQ(fd, -1);
}

TEST_F(StoppedNode, AWriteToAPeerThatTakesNothingEndsAtTheDeadline) {
  const int fd = connected();
  std::vector<std::uint8_t> lot(8 * 1024 * 1024, 0x5A);
  EXPECT_EQ(tavrin::wire::write_all(fd, lot.data(), lot.size(), soon()), SocketResult::kTimedOut);
}

}  // namespace
