// The shared area a program passes with its hello, against a real tavrind: the node maps a
// sealed memory file and lets it go when the program's connection ends; a file that is not
// sealed as the area must be, or a pipe, is answered without an area and the program is served
// inline; a frame that names data outside the area ends that program's session only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "one_node_network.h"
#include "test_network.h"
#include "wire/blocking_socket.h"
#include "wire/local_protocol.h"
#include "wire/shared_area.h"

namespace tavrin::test {
namespace {

// A program's connection made by hand: the hello goes with the file fd (when fd >= 0).
class RawProgram {
 public:
  RawProgram(const TestNetwork& net, int fd) {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = net.runtime_dir() + "/NODEA.sock";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    wire::Hello hello;
    hello.pid = static_cast<std::uint32_t>(::getpid());
    hello.program = "rawprog";
    hello.area = fd >= 0;
    const auto frame = wire::encode(hello);
    iovec part{const_cast<std::uint8_t*>(frame.data()), frame.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (fd >= 0) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    if (::sendmsg(socket_, &message, MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) return;
    std::vector<std::uint8_t> payload;
    answered_ = next_payload(payload) && wire::decode(payload, reply_);
  }
  ~RawProgram() {
    if (socket_ >= 0) ::close(socket_);
  }
  RawProgram(const RawProgram&) = delete;
  RawProgram& operator=(const RawProgram&) = delete;

  bool answered() const { return answered_; }
  bool area() const { return reply_.area; }
  bool send(const std::vector<std::uint8_t>& frame) {
    return wire::write_all(socket_, frame.data(), frame.size());
  }
  // The node closed the connection within the time.
  bool closed_by_node() {
    pollfd entry{socket_, POLLIN, 0};
    if (::poll(&entry, 1, 10000) != 1) return false;
    char byte;
    return ::recv(socket_, &byte, 1, 0) == 0;
  }

 private:
  bool next_payload(std::vector<std::uint8_t>& payload) {
    pollfd entry{socket_, POLLIN, 0};
    std::uint8_t header[wire::kFrameHeaderSize];
    if (::poll(&entry, 1, 10000) != 1 || !wire::read_all(socket_, header, sizeof header)) {
      return false;
    }
    payload.resize(wire::frame_payload_length(header));
    return wire::read_all(socket_, payload.data(), payload.size());
  }

  int socket_ = -1;
  bool answered_ = false;
  wire::HelloReply reply_;
};

// How many shared areas the node has mapped now.
int areas_mapped(const TestNetwork& net) {
  const std::string pid = read_file(net.runtime_dir() + "/NODEA.pid");
  const std::string maps = read_file("/proc/" + std::to_string(std::stoi(pid)) + "/maps");
  int count = 0;
  for (std::size_t at = maps.find("tavrin-area"); at != std::string::npos;
       at = maps.find("tavrin-area", at + 1)) {
    ++count;
  }
  return count;
}

bool eventually_mapped(const TestNetwork& net, int count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (areas_mapped(net) != count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int memory_file(int seals) {
  const int fd = ::memfd_create("tavrin-area", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(wire::shared_area::kAreaSize)) != 0) return -1;
  if (seals != 0 && ::fcntl(fd, F_ADD_SEALS, seals) != 0) return -1;
  return fd;
}

TEST(SharedArea, TheNodeMapsASealedAreaWhileTheProgramIsConnectedOnly) {
  TestNetwork net(one_node_network(""));
  ASSERT_TRUE(net.started()) << net.start_log();
  int fd = -1;
  auto area = wire::SharedArea::create(fd);
  ASSERT_NE(area, nullptr);
  {
    RawProgram program(net, fd);
    ::close(fd);
    ASSERT_TRUE(program.answered());
    EXPECT_TRUE(program.area());
    EXPECT_TRUE(eventually_mapped(net, 1));
  }
  EXPECT_TRUE(eventually_mapped(net, 0));
}

TEST(SharedArea, AFileNotSealedAsTheAreaMustBeIsAnsweredWithoutAnArea) {
  TestNetwork net(one_node_network(""));
  ASSERT_TRUE(net.started()) << net.start_log();
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  struct Case {
    const char* what;
    int fd;
  };
  const Case cases[] = {
      {"a memory file that may shrink", memory_file(F_SEAL_SEAL)},
      {"a memory file that may take more seals", memory_file(F_SEAL_SHRINK)},
      {"a pipe", pipe_ends[0]},
      {"no file with a hello that offers one", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<RawProgram> program;
    if (c.fd == -2) {
      // The hello says an area comes, but nothing is passed.
      program = std::make_unique<RawProgram>(net, -1);
    } else {
      ASSERT_GE(c.fd, 0);
      program = std::make_unique<RawProgram>(net, c.fd);
      ::close(c.fd);
    }
    ASSERT_TRUE(program->answered());
    EXPECT_FALSE(program->area());
    EXPECT_EQ(areas_mapped(net), 0);
  }
  ::close(pipe_ends[1]);
  // Programs of the library still get the area and run.
  const auto r = net.ctl({"status"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(SharedArea, AFrameNamingDataOutsideTheAreaEndsThatSessionOnly) {
  TestNetwork net(one_node_network(""));
  ASSERT_TRUE(net.started()) << net.start_log();
  int fd = -1;
  auto area = wire::SharedArea::create(fd);
  ASSERT_NE(area, nullptr);
  RawProgram bad(net, fd);
  ::close(fd);
  ASSERT_TRUE(bad.answered());
  ASSERT_TRUE(bad.area());
  wire::CallRequest request;
  request.call = 1;
  const auto head = wire::encode_head(request, 100);
  ASSERT_TRUE(bad.send(wire::area_frame(head, wire::shared_area::kToNodeSize - 10)));
  EXPECT_TRUE(bad.closed_by_node());
  EXPECT_TRUE(wait_for_text(net.runtime_dir() + "/logs/NODEA.log", "malformed call request"));
  EXPECT_TRUE(eventually_mapped(net, 0));
  const auto r = net.ctl({"status"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
}  // namespace tavrin::test
