// The end-to-end harness: a network of real tavrind processes on a runtime folder of its own, and
// real program binaries run against it, each with a time bound. Whatever a TestNetwork started is
// stopped when it goes out of scope (tavrinctl down, then SIGKILL for anything left), so a test
// leaves no process behind even when it fails.
//
// A network is made from a network file: the demo network (config/demo.toml) or a text of the
// test's own. The harness writes a copy into the runtime folder with every "../build/bin/" made the
// absolute folder of the binaries under test, every "samples/" the absolute config/samples folder,
// and every loopback address "127.0.0.1:PORT" given a port of its own from a PortLease
// (test_ports.h) that the network holds until it is destroyed, so tests can run side by side.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "test_ports.h"

namespace tavrin::test {

// The folder of the binaries under test (build/bin of the build that made the test).
std::string bin_dir();
// The source tree's config folder.
std::string config_dir();

struct RunResult {
  int exit_code = -1;      // the exit status, or 128 + signal; -1 when it did not start (see err)
  bool timed_out = false;  // killed at the time bound
  std::string out;         // standard output
  std::string err;         // standard error
};

struct RunOptions {
  std::map<std::string, std::string> env;  // added to the environment
  std::string input;                       // written to standard input, then closed
  std::string directory;                   // working folder; default: the runtime folder
  std::chrono::milliseconds timeout{30000};
};

// Where nodes run: each node named here is started (and started again) by `tavrinctl up` run under
// its words, such as NamespacePair::exec_prefix, so that the node stays in that network namespace.
// A network made with a placement starts only the nodes placed.
struct NodePlacement {
  std::map<std::string, std::vector<std::string>> prefix;  // node -> the words before tavrinctl
};

class TestNetwork {
 public:
  // Starts every node of the network file text (nodes: only these).
  explicit TestNetwork(const std::string& network_toml, std::vector<std::string> nodes = {});
  TestNetwork(const std::string& network_toml, NodePlacement placement);
  // The demo network, with `extra` (such as timings()) appended to its file.
  static TestNetwork demo(std::vector<std::string> nodes = {}, const std::string& extra = "");
  ~TestNetwork();
  TestNetwork(TestNetwork&&) noexcept;
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  bool started() const { return started_; }  // every node answered; else see start_log()
  const std::string& start_log() const { return start_log_; }
  const std::string& runtime_dir() const { return runtime_dir_; }
  const std::string& network_file() const { return network_file_; }
  // The working folder the network file gives a node's transaction programs.
  std::string work_dir(const std::string& node) const;
  // The node's state folder (its TP logs are tp-<NAME>.log there).
  std::string state_dir(const std::string& node) const;

  // Runs a program (a name in bin_dir(), or a path) with TAVRIN_NODE=node and this network's
  // runtime folder, and waits for it within the time bound.
  RunResult run(const std::string& node, const std::string& program,
                const std::vector<std::string>& args = {}, const RunOptions& options = {}) const;
  // tavrinctl with this network's runtime folder ("up"/"down"/"status" get the network file).
  RunResult ctl(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}) const;

  // Starts a program in the background; wait() collects it (killing it at the time bound).
  pid_t spawn(const std::string& node, const std::string& program,
              const std::vector<std::string>& args = {}, const RunOptions& options = {});
  RunResult wait(pid_t pid, std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

  // Stops or starts nodes (for restart and failure tests).
  bool stop_nodes(const std::vector<std::string>& nodes);
  bool start_nodes(const std::vector<std::string>& nodes);
  // Kills a node with SIGKILL (no clean stop).
  void kill_node(const std::string& node);

 private:
  struct Spawned;
  // Writes the network file; false (start_log_ says why) when it has no ports.
  bool write_network(const std::string& network_toml);
  // tavrinctl up for the nodes (every node when none and nothing is placed).
  RunResult up(const std::vector<std::string>& nodes) const;
  std::string runtime_dir_;
  std::string network_file_;
  std::string start_log_;
  bool started_ = false;
  std::vector<Spawned*> spawned_;
  NodePlacement placement_;
  PortLease ports_;  // released after the nodes are stopped (members go after the destructor body)
};

// The text of the demo network's file (config/demo.toml), for a test that changes it.
std::string demo_network_text();

// A [nodes.NODE.timings] table of these lines ("link_wait = \"1s\"\n"), to append to a network
// file: a test shortens the waits of the node that it goes through, and no other.
std::string timings(const std::string& node, const std::string& lines);

// Runs a program (a path) with this process's environment and options.env added, in a session of
// its own, and waits for it within the time bound (its process group is killed at the bound). For
// scripts that start a network themselves; pair with stop_every_node.
RunResult run_program(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options = {});
// Stops whatever still runs from a runtime folder: `tavrinctl down` with the network file, then
// SIGKILL for each node its pid files name, with the programs of the node's process group.
void stop_every_node(const std::string& runtime_dir, const std::string& network_file);

// Polls until a file holds the text (or the time runs out); for TP logs.
bool wait_for_text(const std::string& path, const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
std::string read_file(const std::string& path);

}  // namespace tavrin::test
