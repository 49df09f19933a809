// The demo end to end: config/demo.sh run as `./run demo` runs it, on a runtime folder of the
// test's own and loopback ports leased for it (TAVRIN_DEMO_PORTS), with no terminal. The demo
// checks each step's exit code itself; these tests check that it ends as it says it does and
// leaves no node behind.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_network.h"
#include "test_ports.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr int kDemoPorts = 6;  // the listening ports of config/demo.toml

// A scratch folder for one test, removed afterwards; the demo's runtime folder goes inside it.
class DemoRun {
 public:
  DemoRun() {
    char pattern[] = "/tmp/tvdemo-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    folder_ = dir != nullptr ? dir : "";
    for (int i = 0; i < kDemoPorts; ++i) ports_text_ += (i ? " " : "") + std::to_string(ports_.take());
  }
  ~DemoRun() {
    stop_every_node(runtime(), runtime() + "/demo.toml");
    std::error_code ec;
    if (!folder_.empty() && std::getenv("TAVRIN_TEST_KEEP") == nullptr) fs::remove_all(folder_, ec);
  }

  std::string runtime() const { return folder_ + "/demo-runtime"; }
  int first_port() const { return ports_.ports().front(); }
  bool ready() const { return !folder_.empty() && ports_.ports().size() == kDemoPorts; }

  RunResult run() const {
    RunOptions options;
    options.env["TAVRIN_DEMO_PORTS"] = ports_text_;
    options.env["CI"] = "true";
    options.directory = folder_;
    options.timeout = std::chrono::seconds(300);
    return run_program(config_dir() + "/demo.sh", {bin_dir() + "/..", runtime()}, options);
  }

  // The nodes whose pid files are left in the runtime folder and whose process still runs.
  int nodes_left() const {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(runtime(), ec)) {
      if (entry.path().extension() != ".pid") continue;
      long pid = 0;
      std::ifstream(entry.path()) >> pid;
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0) ++count;
    }
    return count;
  }

 private:
  std::string folder_;
  PortLease ports_;
  std::string ports_text_;
};

// The tour: it ends with 0, and each of the twelve programs shows it did its part.
TEST(Demo, Tour) {
  DemoRun demo;
  ASSERT_TRUE(demo.ready());
  const RunResult r = demo.run();
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const struct {
    const char* program;
    const char* evidence;
  } kShown[] = {
      {"NOTEPOST", "Lunch at noon?"},
      {"PULLDOC", "APPC Sample Program Function Complete."},
      {"DOCFETCH", "File Not Found."},
      {"DOCVAULT", "DOCVAULT  APC0004E"},
      {"destadd", "PROGRAM: DESTADD EXECUTION COMPLETE"},
      {"ordentry", "ORDENTRY PROGRAM - ALLOCATION PROCESSING TERMINATED"},
      {"acctchk", "PROGRAM: ACCTCHK EXECUTION COMPLETE"},
      {"destrem", "PROGRAM: DELETE SIDE EXECUTION COMPLETE"},
      {"HUBWATCH", "GATEWAY                                      NET1.NODEC"},
      {"SVCPROBE", "Attach manager (ATTACH) ......... Stopped"},
      {"LINKMEND", "Sleeping 45 seconds"},
      {"LINKCTRL", "Link deactivated, type(SOFT)"},
  };
  for (const auto& shown : kShown) {
    EXPECT_NE(r.out.find(shown.evidence), std::string::npos) << shown.program << "\n" << r.out;
  }
  EXPECT_EQ(demo.nodes_left(), 0);
  EXPECT_TRUE(fs::exists(demo.runtime() + "/.made-by-tavrin-demo"));
}

// A folder the demo did not make is left as it is, whatever it holds.
TEST(Demo, RefusesAFolderItDidNotMake) {
  DemoRun demo;
  ASSERT_TRUE(demo.ready());
  fs::create_directory(demo.runtime());
  std::ofstream(demo.runtime() + "/keep.txt") << "mine\n";
  const RunResult r = demo.run();
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("was not made by the demo"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(demo.runtime() + "/keep.txt"), "mine\n");
  EXPECT_FALSE(fs::exists(demo.runtime() + "/demo.toml"));
}

// A step that fails (here NODEA cannot listen on its first port) ends the demo nonzero, names the
// step and stops the nodes that did start.
TEST(Demo, FailedStepStopsTheNetwork) {
  DemoRun demo;
  ASSERT_TRUE(demo.ready());
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(demo.first_port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  const RunResult r = demo.run();
  ::close(taken);
  EXPECT_NE(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("FAILED at the step \"Starting the demo network NET1\""), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("== NOTEPOST"), std::string::npos) << r.out;
  EXPECT_EQ(demo.nodes_left(), 0);
}

}  // namespace
}  // namespace tavrin::test
