// loops_bench: many conversations doing round trips at once, on a node of one event loop and on
// a node of as many as it may use. K copies of round_tripper (1, 100 and 1000) each hold one
// conversation with an echoing partner (appc_script, started by the attach manager) and, let go
// together, make 100-byte round trips for kSeconds. Reported for each K: the aggregate round
// trips per second of all of them and the mean round-trip time each saw, on one node (to its
// second LU) and across two linked nodes, with `threads = 1` and `threads = N` (N the
// processors this process may use, at most 16). Both nodes' networks are started afresh for
// each thread count, in this run, one after the other, so that the ratios meet the same
// machine; the load averages before and after are printed with them, since the machine may be
// shared, and the processors the nodes kept busy over each run. A copy that fails or does not
// come to its gate in time counts as failed.
//
// Targets: with 1000 active on one node, N loops make at least 6 times the round trips of one;
// the round trip at 1000 active on N loops takes no longer than at 100 on one; a lone
// conversation's round trip on N loops takes no longer than on one.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_processes.h"
#include "bench_summary.h"
#include "process_figures.h"
#include "test_network.h"
#include "two_node_network.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 3.0;
constexpr auto kReadyTimeLimit = std::chrono::seconds(120);
const int kCounts[] = {1, 100, 1000};

struct Figures {
  int failed = 0;
  double per_second = -1;  // round trips of all copies
  double mean_us = -1;     // the round-trip time the copies saw, on average
  double node_cores = -1;  // processor time the nodes used over the run, per second of it
};

// User and system time of a process so far, from /proc, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string network_text(bool linked, unsigned threads) {
  using namespace tavrin::test;
  const std::string echo = R"("ralloc:ECHO", "echo", "end")";
  const std::string loops = "threads = " + std::to_string(threads) + "\n";
  auto node = [&](const std::string& name, const std::string& partners, const std::string& tps) {
    std::string text = linked_node(name, partners, tps);
    // Room for every conversation to have a session of its own, and the node's loops.
    const std::string mode = "session_limit = 2\n";
    text.replace(text.find(mode), mode.size(), "session_limit = 1000\n");
    const std::string head = "[nodes." + name + "]\n";
    text.replace(text.find(head), head.size(), head + loops);
    return text;
  };
  if (!linked) {
    return "[network]\nid = \"NET1\"\n" +
           node("NODEA",
                partner("NODEA", "PARTNER", "NET1.LUB") +
                    "\n[[nodes.NODEA.lus]]\nalias = \"LUB\"\nname = \"LUB\"\n",
                node_tp("NODEA", "ECHO", "appc_script", echo));
  }
  return "[network]\nid = \"NET1\"\n" +
         node("NODEA", partner("NODEA", "PARTNER", "NET1.NODEB"), "") +
         node("NODEB", partner("NODEB", "A", "NET1.NODEA"),
              node_tp("NODEB", "ECHO", "appc_script", echo)) +
         link("LINKAB", "NODEA", "NODEB", 40001, 40002);
}

// Starts count copies on NODEA behind one gate, lets them go once all are ready, and adds up
// what they wrote.
Figures crowd(const tavrin::test::TestNetwork& net, const std::vector<pid_t>& nodes, int count) {
  Figures figures;
  auto nodes_cpu = [&nodes] {
    double total = 0;
    for (const pid_t pid : nodes) total += cpu_seconds(pid);
    return total;
  };
  double cpu_at_gate = 0;
  Clock::time_point gate_time;
  int gate[2];
  int out[2];
  if (::pipe2(gate, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    figures.failed = count;
    return figures;
  }
  tavrin::spawn::Environment environment = tavrin::spawn::current_environment();
  environment["TAVRIN_RUNTIME_DIR"] = net.runtime_dir();
  environment["TAVRIN_NODE"] = "NODEA";
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = tavrin::bench::start_program(
        tavrin::bench::program("round_tripper", {"PARTNER", "ECHO", std::to_string(kSeconds)}),
        gate[0], out[1], tavrin::bench::Session::kBenchmarks, environment);
    if (pid > 0) pids.push_back(pid);
  }
  ::close(gate[0]);
  ::close(out[1]);
  figures.failed = count - static_cast<int>(pids.size());

  // Lines of at most a few bytes, each written whole: "ready", "failed" or the figures.
  FILE* lines = ::fdopen(out[0], "r");
  int ready = 0;
  int done = 0;
  double per_second = 0;
  double latency_sum = 0;
  const auto deadline = Clock::now() + kReadyTimeLimit;
  char line[128];
  bool gate_open = false;
  while (done + figures.failed < count && std::fgets(line, sizeof line, lines) != nullptr) {
    std::string text(line);
    if (text.rfind("ready", 0) == 0) {
      if (++ready + figures.failed == count) {
        cpu_at_gate = nodes_cpu();
        gate_time = Clock::now();
        ::close(gate[1]);
        gate_open = true;
      }
    } else if (text.rfind("failed", 0) == 0) {
      ++figures.failed;
      if (!gate_open && ready + figures.failed == count) {
        ::close(gate[1]);
        gate_open = true;
      }
    } else {
      long trips = 0;
      long long micros = 0;
      if (std::sscanf(line, "%ld %lld", &trips, &micros) == 2 && trips > 0 && micros > 0) {
        per_second += trips / (micros / 1e6);
        latency_sum += static_cast<double>(micros) / trips;
        ++done;
      } else {
        ++figures.failed;
      }
    }
    if (!gate_open && Clock::now() > deadline) break;
  }
  if (gate_open) {
    const double spent = std::chrono::duration<double>(Clock::now() - gate_time).count();
    if (spent > 0) figures.node_cores = (nodes_cpu() - cpu_at_gate) / spent;
  } else {
    ::close(gate[1]);
  }
  for (const pid_t pid : pids) ::kill(pid, SIGTERM);
  for (const pid_t pid : pids) ::waitpid(pid, nullptr, 0);
  std::fclose(lines);
  figures.failed = count - done;
  if (done > 0) {
    figures.per_second = per_second;
    figures.mean_us = latency_sum / done;
  }
  return figures;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::clamp(static_cast<unsigned>(CPU_COUNT(&set)), 1u, 16u);
}

using Results = std::map<std::pair<bool, unsigned>, std::map<int, Figures>>;

void measure(Results& results, bool linked, unsigned threads) {
  tavrin::test::TestNetwork net(network_text(linked, threads));
  if (!net.started()) {
    std::fprintf(stderr, "loops_bench: the network did not start:\n%s\n", net.start_log().c_str());
    return;
  }
  std::vector<pid_t> nodes{tavrin::bench::node_pid(net, "NODEA")};
  if (linked) nodes.push_back(tavrin::bench::node_pid(net, "NODEB"));
  for (const int count : kCounts) {
    const Figures f = crowd(net, nodes, count);
    results[{linked, threads}][count] = f;
    std::printf("%-10s threads %2u, %4d active: %9.0f round trips/s, %8.1f us each, "
                "nodes busy %.1f processors, %d failed\n",
                linked ? "two nodes" : "one node", threads, count, f.per_second, f.mean_us,
                f.node_cores, f.failed);
    std::fflush(stdout);
  }
}

Results g_results;
unsigned g_processors = 1;

// One benchmark per topology: every count on one loop, then on g_processors loops.
void run_topology(benchmark::State& state, bool linked) {
  for (auto _ : state) {
    const auto start = Clock::now();
    measure(g_results, linked, 1);
    if (g_processors > 1) measure(g_results, linked, g_processors);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  const auto& one = g_results[{linked, 1}];
  const auto& many = g_results[{linked, g_processors}];
  for (const int count : kCounts) {
    const std::string k = std::to_string(count);
    if (auto it = one.find(count); it != one.end()) {
      state.counters["rt_per_s_1_" + k] = it->second.per_second;
      state.counters["us_1_" + k] = it->second.mean_us;
    }
    if (auto it = many.find(count); it != many.end()) {
      state.counters["rt_per_s_n_" + k] = it->second.per_second;
      state.counters["us_n_" + k] = it->second.mean_us;
    }
  }
}
void BM_ManyOnOneNode(benchmark::State& state) { run_topology(state, false); }
void BM_ManyAcrossNodes(benchmark::State& state) { run_topology(state, true); }
BENCHMARK(BM_ManyOnOneNode)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ManyAcrossNodes)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

std::string ratio_text(double a, double b) {
  if (a < 0 || b <= 0) return "-";
  return tavrin::bench::figure_text(a / b, "x");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const unsigned n = g_processors = processors();
  std::printf("load average before: %s; %u processors\n", load_average().c_str(), n);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("load average after: %s\n\n", load_average().c_str());
  Results& results = g_results;

  using tavrin::bench::add_summary_row;
  using tavrin::bench::figure_text;
  for (const bool linked : {false, true}) {
    const auto& one = results[{linked, 1}];
    const auto& many = results[{linked, n}];
    const std::string where = linked ? "across nodes" : "on one node";
    auto at = [](const std::map<int, Figures>& m, int count) {
      auto it = m.find(count);
      return it == m.end() ? Figures{} : it->second;
    };
    add_summary_row("1000 round-tripping " + where + ", " + std::to_string(n) + " loops / 1",
                    ratio_text(at(many, 1000).per_second, at(one, 1000).per_second), "-",
                    ">= 6x");
    add_summary_row("round trip at 1000 " + where + ", " + std::to_string(n) + " loops",
                    figure_text(at(many, 1000).mean_us, "us"), "-",
                    "<= " + figure_text(at(one, 100).mean_us, "us") + " (100 on one loop)");
    add_summary_row("lone round trip " + where + ", " + std::to_string(n) + " loops",
                    figure_text(at(many, 1).mean_us, "us"), "-",
                    "<= " + figure_text(at(one, 1).mean_us, "us") + " (one loop)");
  }
  benchmark::Shutdown();
  return 0;
}
