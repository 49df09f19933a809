// The demo end to end: config/demo.sh run as `./run demo` runs it, on a runtime folder of the
// test's own and loopback ports leased for it (TAVRIN_DEMO_PORTS), with no terminal. The demo
// checks each step's exit code itself; these tests check that it ends as it says it does and
// leaves no node behind, and that the copy of the demo network it writes starts elsewhere.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "test_network.h"
#include "test_ports.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr int kDemoPorts = 6;  // the listening ports of config/demo.toml
constexpr int kDemoTcpPorts = 4;  // the first four; the last two each begin five UDP ports
constexpr int kHprPorts = 5;

// A scratch folder for one test, removed afterwards; the demo's runtime folder goes inside it.
class DemoRun {
 public:
  DemoRun() {
    char pattern[] = "/tmp/tvdemo-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    folder_ = dir != nullptr ? dir : "";
    for (int i = 0; i < kDemoPorts; ++i) {
      const int port = i < kDemoTcpPorts ? ports_.take() : ports_.take_run(kHprPorts);
      ports_text_ += (i ? " " : "") + std::to_string(port);
      if (port != 0) firsts_.push_back(port);
    }
  }
  ~DemoRun() {
    stop_every_node(runtime(), runtime() + "/demo.toml");
    std::error_code ec;
    if (!folder_.empty() && std::getenv("TAVRIN_TEST_KEEP") == nullptr) fs::remove_all(folder_, ec);
  }

  const std::string& folder() const { return folder_; }
  const std::string& ports_text() const { return ports_text_; }
  std::string runtime() const { return folder_ + "/demo-runtime"; }
  int first_port() const { return ports_.ports().front(); }
  // The i-th port of TAVRIN_DEMO_PORTS.
  int port(std::size_t i) const { return firsts_.at(i); }
  bool ready() const {
    return !folder_.empty() && static_cast<int>(firsts_.size()) == kDemoPorts;
  }

  // The tour, NODEA's X.25 connect given up after 1 s in place of 5 (the LINKMEND step waits for
  // one to fail), and `env` added.
  RunResult run(std::map<std::string, std::string> env = {}) const {
    env.emplace("TAVRIN_DEMO_X25_CONNECT", "1s");
    return demo_sh({bin_dir() + "/..", runtime()}, env);
  }

  // config/demo.sh with these arguments, the leased ports in TAVRIN_DEMO_PORTS, from the folder.
  RunResult demo_sh(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {}) const {
    RunOptions options;
    options.env = env;
    options.env["TAVRIN_DEMO_PORTS"] = ports_text_;
    options.env["CI"] = "true";
    options.directory = folder_;
    options.timeout = std::chrono::seconds(300);
    return run_program(config_dir() + "/demo.sh", args, options);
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
  std::vector<int> firsts_;  // the six ports TAVRIN_DEMO_PORTS names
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
  // The closing status shows every link back, LINKEC (ENLU-NODEC) after NODEC's restart too.
  const std::size_t closing = r.out.rfind("== The nodes, their links and sessions");
  ASSERT_NE(closing, std::string::npos) << r.out;
  const std::string status = r.out.substr(closing);
  for (const char* link : {"link LINKAE to ENLU: active", "link LINKAE to NODEA: active",
                           "link LINKAC to NODEC: active", "link LINKAC to NODEA: active",
                           "link LINKEC to NODEC: active", "link LINKEC to ENLU: active"}) {
    EXPECT_NE(status.find(link), std::string::npos) << link << "\n" << status;
  }
  EXPECT_EQ(demo.nodes_left(), 0);
  EXPECT_TRUE(fs::exists(demo.runtime() + "/.made-by-tavrin-demo"));
}

// A link that does not come back ends the tour with a failed step that names it: here NODEC,
// restarted by the tour, reads a network file that puts ENLU's end of LINKEC (hpr-ip) on another
// address, so that neither takes the other's datagrams. The closing step waits 2 s for it here
// (20 s by default).
TEST(Demo, FailsWhenALinkStaysDown) {
  DemoRun demo;
  ASSERT_TRUE(demo.ready());
  RunResult r;
  std::thread tour([&] { r = demo.run({{"TAVRIN_DEMO_LINK_WAIT", "2"}}); });
  // Once NODEC has read the file for its first start (the tour restarts it later).
  const bool linked = wait_for_text(demo.runtime() + "/logs/NODEC.log",
                                    "node NODEC of network NET1 ready", std::chrono::seconds(120));
  if (linked) {
    const std::string file = demo.runtime() + "/demo.toml";
    std::string text = read_file(file);
    const std::string port = std::to_string(demo.port(4)) + "\"";
    const std::string enlu_end = "\"127.0.0.1:" + port;
    const auto at = text.find(enlu_end);
    if (at != std::string::npos) text.replace(at, enlu_end.size(), "\"127.0.0.9:" + port);
    std::ofstream(file) << text;
  }
  tour.join();
  ASSERT_TRUE(linked) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("demo: not every link is active after 2 seconds:\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("ENLU: link LINKEC to NODEC: inactive"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("FAILED at the step \"The nodes, their links and sessions\""),
            std::string::npos)
      << r.err;
  EXPECT_EQ(demo.nodes_left(), 0);
}

// The demo network's listening ports lie outside the range the kernel takes ports for outgoing
// connections from (Linux's default 32768-60999), where any connection may hold one.
TEST(Demo, NetworkPortsLieOutsideTheEphemeralRange) {
  const std::string text = read_file(config_dir() + "/demo.toml");
  static const std::regex kAddress(R"re("127\.0\.0\.1:(\d+)")re");
  int count = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), kAddress), end; it != end; ++it, ++count) {
    const int port = std::stoi((*it)[1].str());
    EXPECT_TRUE(port >= 1024 && port < 32768) << port;
  }
  EXPECT_EQ(count, kDemoPorts);
}

// --write-network writes the demo network with absolute paths and the ports asked for: started
// from another folder, its nodes run the programs and seed their working folders. An existing
// file is not replaced, and ports that are not six distinct ones, or that fall in LINKEC's runs
// of five, are refused.
TEST(Demo, WrittenNetworkStartsFromAnotherFolder) {
  DemoRun demo;
  ASSERT_TRUE(demo.ready());
  const std::string elsewhere = demo.folder() + "/elsewhere";
  fs::create_directory(elsewhere);
  const std::string file = elsewhere + "/net.toml";
  std::string ports = demo.ports_text();
  for (char& c : ports) c = c == ' ' ? ',' : c;
  const auto written = demo.demo_sh({"--write-network", file, "--ports", ports,
                                     "--build", bin_dir() + "/.."});
  ASSERT_EQ(written.exit_code, 0) << written.out << written.err;
  const std::string text = read_file(file);
  EXPECT_EQ(text.find("\"../"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"samples/"), std::string::npos) << text;
  std::stringstream leased(demo.ports_text());
  for (int port; leased >> port;) {
    EXPECT_NE(text.find("\"127.0.0.1:" + std::to_string(port) + "\""), std::string::npos) << text;
  }

  const struct {
    std::vector<std::string> args;
    const char* said;
  } kRefused[] = {
      {{"--write-network", file}, "exists; remove it or name another file"},
      {{"--write-network", elsewhere + "/b.toml", "--ports", "1 2 3"}, "names 3 ports"},
      {{"--write-network", elsewhere + "/b.toml", "--ports", "1 2 3 4 5 70000"}, "is not a port"},
      {{"--write-network", elsewhere + "/b.toml", "--ports", "1 2 3 4 5 5"}, "a port twice"},
      // The last two begin LINKEC's runs of five UDP ports.
      {{"--write-network", elsewhere + "/b.toml", "--ports", "1 2 3 4 10 12"},
       "port 12 falls in LINKEC's ports 10-14"},
      {{"--write-network", elsewhere + "/b.toml", "--ports", "1 2 3 4 65532 9"},
       "port 65532 is the first of five (LINKEC's), so at most 65531"},
  };
  for (const auto& refused : kRefused) {
    const auto r = demo.demo_sh(refused.args);
    EXPECT_EQ(r.exit_code, 1) << refused.said << "\n" << r.err;
    EXPECT_NE(r.err.find(refused.said), std::string::npos) << r.err;
  }
  EXPECT_EQ(read_file(file), text);
  EXPECT_FALSE(fs::exists(elsewhere + "/b.toml"));

  // Started and used from a third folder, on a runtime folder of its own.
  const std::string runtime = demo.folder() + "/runtime";
  const std::string scratch = demo.folder() + "/scratch";
  fs::create_directory(scratch);
  RunOptions options;
  options.env["TAVRIN_RUNTIME_DIR"] = runtime;
  options.env["TAVRIN_NODE"] = "NODEA";
  options.directory = scratch;
  const auto up = run_program(bin_dir() + "/tavrinctl", {"up", file}, options);
  EXPECT_EQ(up.exit_code, 0) << up.out << up.err;
  EXPECT_NE(up.out.find("ENLU: started"), std::string::npos) << up.out << up.err;
  const auto copy = run_program(bin_dir() + "/PULLDOC", {"sample.txt"}, options);
  EXPECT_EQ(copy.exit_code, 0) << copy.out << copy.err;
  EXPECT_EQ(read_file(scratch + "/sample.txt"), read_file(config_dir() + "/samples/ENLU/sample.txt"));
  stop_every_node(runtime, file);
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

// The waits a test may shorten are checked before anything is made or started.
TEST(Demo, RefusesWaitsThatAreNotWaits) {
  DemoRun demo;
  ASSERT_TRUE(demo.ready());
  const struct {
    const char* variable;
    const char* value;
    const char* said;
  } kRefused[] = {
      {"TAVRIN_DEMO_LINK_WAIT", "0", "TAVRIN_DEMO_LINK_WAIT: \"0\" is not a number of seconds"},
      {"TAVRIN_DEMO_LINK_WAIT", "2s", "TAVRIN_DEMO_LINK_WAIT: \"2s\" is not a number of seconds"},
      {"TAVRIN_DEMO_X25_CONNECT", "1", "TAVRIN_DEMO_X25_CONNECT: \"1\" is not a wait"},
      {"TAVRIN_DEMO_X25_CONNECT", "1s\"", "TAVRIN_DEMO_X25_CONNECT: \"1s\"\" is not a wait"},
  };
  for (const auto& refused : kRefused) {
    const RunResult r = demo.demo_sh({bin_dir() + "/..", demo.runtime()},
                                     {{refused.variable, refused.value}});
    EXPECT_EQ(r.exit_code, 1) << refused.value << "\n" << r.err;
    EXPECT_NE(r.err.find(refused.said), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(demo.runtime()));
  }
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
  EXPECT_NE(r.err.find("a port of the demo network is taken"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("TAVRIN_DEMO_PORTS="), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("== NOTEPOST"), std::string::npos) << r.out;
  EXPECT_EQ(demo.nodes_left(), 0);
}

}  // namespace
}  // namespace tavrin::test
