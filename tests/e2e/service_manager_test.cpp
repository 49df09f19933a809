// tavrind under a service manager, as systemd runs it: READY=1 on the socket NOTIFY_SOCKET names
// once the node serves, watchdog pings when WATCHDOG_USEC asks for them, STOPPING=1 when it stops;
// and lines in the journal's form (a priority, no time) when standard error is the stream
// JOURNAL_STREAM names; SIGHUP on a terminal is its hangup and stops the node cleanly. Each node
// here is a tavrind the test runs itself, in the foreground.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "one_node_network.h"
#include "test_network.h"

namespace tavrin::test {
namespace {

using namespace std::chrono_literals;

// The datagram socket a service manager listens on.
class NotifySocket {
 public:
  explicit NotifySocket(std::string path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && path_.size() < sizeof address.sun_path &&
             ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }

  // The next notice, or "" when none came within the bound.
  std::string receive(std::chrono::milliseconds bound = 30000ms) const {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(bound.count())) != 1) return "";
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }
  // Every notice still queued, without waiting.
  std::vector<std::string> drain() const {
    std::vector<std::string> notices;
    for (std::string n; !(n = receive(0ms)).empty();) notices.push_back(n);
    return notices;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

// A network whose node the test starts itself: tavrinctl up proves the file, then the node is
// stopped again.
class ServiceManagerTest : public ::testing::Test {
 protected:
  ServiceManagerTest() : net_(one_node_network("")) {}
  void SetUp() override {
    ASSERT_TRUE(net_.started()) << net_.start_log();
    ASSERT_TRUE(net_.stop_nodes({"NODEA"}));
  }
  pid_t start_node(const std::map<std::string, std::string>& env) {
    RunOptions options;
    options.env = env;
    options.timeout = 60000ms;
    return net_.spawn("", bin_dir() + "/tavrind",
                      {"--config", net_.network_file(), "--node", "NODEA"}, options);
  }
  bool answers() const {
    return net_.ctl({"ping", "PARTNER", "--node", "NODEA", "--count", "1"}).exit_code == 0;
  }

  TestNetwork net_;
};

TEST_F(ServiceManagerTest, HearsReadyOnceTheNodeServesAndStoppingWhenItStops) {
  const NotifySocket manager(net_.runtime_dir() + "/notify");
  ASSERT_TRUE(manager.bound());
  const pid_t node = start_node({{"NOTIFY_SOCKET", manager.path()}});
  ASSERT_GT(node, 0);

  ASSERT_EQ(manager.receive(), "READY=1\nSTATUS=node NODEA of network NET1 ready");
  EXPECT_TRUE(answers());  // ready means a conversation can be had at once
  ASSERT_EQ(::kill(node, SIGTERM), 0);
  EXPECT_EQ(manager.receive(), "STOPPING=1");
  const RunResult end = net_.wait(node);
  EXPECT_EQ(end.exit_code, 0) << end.err;
  // No watchdog was asked for, and nothing else is said.
  EXPECT_TRUE(manager.drain().empty());
}

TEST_F(ServiceManagerTest, IsPingedFromTheLoopWhenTheUnitAsksForAWatchdog) {
  const NotifySocket manager(net_.runtime_dir() + "/notify");
  ASSERT_TRUE(manager.bound());
  const pid_t node = start_node({{"NOTIFY_SOCKET", manager.path()}, {"WATCHDOG_USEC", "40000"}});
  ASSERT_GT(node, 0);

  ASSERT_EQ(manager.receive().rfind("READY=1\n", 0), 0u);
  for (int ping = 0; ping < 3; ++ping) EXPECT_EQ(manager.receive(), "WATCHDOG=1") << ping;
  EXPECT_TRUE(answers());
  ASSERT_EQ(::kill(node, SIGTERM), 0);
  std::string notice;
  while ((notice = manager.receive()) == "WATCHDOG=1") {
  }
  EXPECT_EQ(notice, "STOPPING=1");
  EXPECT_EQ(net_.wait(node).exit_code, 0);
  EXPECT_TRUE(manager.drain().empty());  // no ping after STOPPING=1
}

std::string device_and_inode(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return "";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// A node whose standard error is `log`, with JOURNAL_STREAM as given, and a TP definition that
// makes it log an error (no such command) and a warning (a working folder it cannot make).
pid_t start_node_logging_to(TestNetwork& net, const std::string& log, const std::string& journal) {
  const std::string network = net.runtime_dir() + "/journal.toml";
  std::ofstream(network) << read_file(net.network_file())
                         << "\n[[nodes.NODEA.tps]]\nname = \"BROKEN\"\nstart = \"attach\"\n"
                            "command = \"/nonexistent/tavrin-program\"\n"
                            "directory = \"/proc/tavrin-no-folder\"\n";
  RunOptions options;
  options.env = {{"JOURNAL_STREAM", journal}, {"TAVRIN_TEST_LOG", log}};
  options.timeout = 60000ms;
  return net.spawn("", "/bin/sh",
                   {"-c", "exec \"$@\" 2>>\"$TAVRIN_TEST_LOG\"", "sh", bin_dir() + "/tavrind",
                    "--config", network, "--node", "NODEA", "--log-level", "debug"},
                   options);
}

TEST_F(ServiceManagerTest, WritesForTheJournalWhenStandardErrorIsItsStream) {
  const std::string log = net_.runtime_dir() + "/journal-stream";
  std::ofstream(log).close();
  const pid_t node = start_node_logging_to(net_, log, device_and_inode(log));
  ASSERT_GT(node, 0);
  ASSERT_TRUE(wait_for_text(log, "ready\n")) << read_file(log);
  // systemctl reload: the journal is no file of the node's to reopen, and the node runs on.
  ASSERT_EQ(::kill(node, SIGHUP), 0);
  ASSERT_TRUE(wait_for_text(log, "nothing to reopen\n")) << read_file(log);
  EXPECT_TRUE(answers());
  ASSERT_EQ(::kill(node, SIGTERM), 0);
  EXPECT_EQ(net_.wait(node).exit_code, 0);

  // Every line opens with the priority of its level and goes on with the node, never a time.
  const std::map<std::string, std::string> priority{
      {"debug", "<7>"}, {"info", "<6>"}, {"warning", "<4>"}, {"error", "<3>"}};
  std::map<std::string, int> seen;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const std::string level = line.substr(3, space - 3);
    ASSERT_EQ(priority.count(level), 1u) << line;
    EXPECT_EQ(line.substr(0, 3), priority.at(level)) << line;
    EXPECT_EQ(line.compare(space, 8, " NODEA: "), 0) << line;
    ++seen[level];
  }
  for (const auto& [level, prefix] : priority) EXPECT_GT(seen[level], 0) << level;

  // A failure to start is an error there too.
  const RunResult failed = net_.run(
      "", "/bin/sh", {"-c", "exec \"$@\" 2>>\"$TAVRIN_TEST_LOG\"", "sh", bin_dir() + "/tavrind",
                      "--config", net_.runtime_dir() + "/none.toml", "--node", "NODEA"},
      RunOptions{.env = {{"JOURNAL_STREAM", device_and_inode(log)}, {"TAVRIN_TEST_LOG", log}}});
  EXPECT_EQ(failed.exit_code, 1);
  const std::string text = read_file(log);
  EXPECT_NE(text.find("\n<3>tavrind: " + net_.runtime_dir() + "/none.toml: "), std::string::npos)
      << text;

  // A node started by a program that a service runs inherits the service's JOURNAL_STREAM, with
  // another standard error: its lines keep their times.
  const std::string file = net_.runtime_dir() + "/not-the-journal";
  const pid_t other = start_node_logging_to(net_, file, device_and_inode(log));
  ASSERT_GT(other, 0);
  ASSERT_TRUE(wait_for_text(file, "ready\n")) << read_file(file);
  ASSERT_EQ(::kill(other, SIGTERM), 0);
  EXPECT_EQ(net_.wait(other).exit_code, 0);
  std::istringstream file_lines(read_file(file));
  int count = 0;
  for (std::string line; std::getline(file_lines, line); ++count) {
    EXPECT_EQ(line.rfind("20", 0), 0u) << line;  // its date
  }
  EXPECT_GT(count, 3);
}

TEST_F(ServiceManagerTest, AHangupOfItsTerminalStopsItCleanly) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string side = ::ptsname(terminal);
  RunOptions options;
  options.env = {{"TAVRIN_TEST_TERMINAL", side}};
  const pid_t node = net_.spawn("", "/bin/sh",
                                {"-c", "exec \"$@\" 2>\"$TAVRIN_TEST_TERMINAL\"", "sh",
                                 bin_dir() + "/tavrind", "--config", net_.network_file(),
                                 "--node", "NODEA"},
                                options);
  ASSERT_GT(node, 0);
  std::string shown;  // what the node wrote on its terminal
  char buffer[4096];
  pollfd readable{terminal, POLLIN, 0};
  while (shown.find(" ready") == std::string::npos && ::poll(&readable, 1, 30000) == 1) {
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  ASSERT_NE(shown.find(" ready"), std::string::npos) << shown;
  ASSERT_EQ(::kill(node, SIGHUP), 0);
  EXPECT_EQ(net_.wait(node).exit_code, 0);  // a clean stop, not killed by the signal
  EXPECT_FALSE(std::filesystem::exists(net_.runtime_dir() + "/NODEA.pid"));
  ::close(terminal);
}

}  // namespace
}  // namespace tavrin::test
