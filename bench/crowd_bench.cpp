// crowd_bench: many conversations at once. A crowd of DOCFETCH processes, let go together, each
// copies a 2 KiB file from DOCVAULT on NODEA: 1000 on NODEA itself (a conversation on one node,
// to its second LU), and 200 on NODEB across the link to NODEA (the mode allows 200 sessions, so
// every one has a session of its own). Each crowd runs twice, idle and then under a CPU load of
// one busy process per processor. Reported for each: whether every copy completed, the time for
// the whole crowd, the most descriptors the serving node held open at once (about two per
// connected program, sampled from /proc) and the nodes' peak resident memory during the crowd.
//
// A copy still running after kCrowdTimeLimit is killed and counted as failed, so the benchmark
// ends and leaves no process behind.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_processes.h"
#include "bench_summary.h"
#include "process_figures.h"
#include "test_network.h"
#include "two_node_network.h"
#include "two_passes.h"

namespace {

using tavrin::bench::node_pid;
using tavrin::bench::status_kib;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kFileSize = 2048;
constexpr auto kCrowdTimeLimit = std::chrono::seconds(240);

struct CrowdFigures {
  int programs = 0;
  int failed = -1;
  double seconds = -1;
  long serving_most_descriptors = 0;
  long nodea_peak_kib = -1;
  long nodeb_peak_kib = -1;
};
struct PassFigures {
  CrowdFigures one_node;
  CrowdFigures across_link;
};
PassFigures g_idle;
PassFigures g_loaded;
PassFigures* g_figures = &g_idle;

// NODEA serves DOCVAULT and reaches it on its own LU LUB through CPICSVR; NODEB reaches it on
// NODEA through its CPICSVR, across LINKAB.
std::string crowd_network() {
  using namespace tavrin::test;
  const std::string mode = "session_limit = 2\n";
  const std::string docvault =
      "\n[[nodes.NODEA.tps]]\nname = \"DOCVAULT\"\ncommand = \"../build/bin/DOCVAULT\"\n"
      "directory = \"${TAVRIN_RUNTIME_DIR}/work/NODEA\"\n";
  const std::string side_info_a =
      "\n[[nodes.NODEA.side_info]]\nsym_dest_name = \"CPICSVR\"\npartner_lu = \"NET1.LUB\"\n"
      "mode = \"#INTER\"\ntp_name = \"DOCVAULT\"\n";
  const std::string side_info_b =
      "\n[[nodes.NODEB.side_info]]\nsym_dest_name = \"CPICSVR\"\npartner_lu = \"NET1.NODEA\"\n"
      "mode = \"#INTER\"\ntp_name = \"DOCVAULT\"\n";
  std::string text =
      "[network]\nid = \"NET1\"\n" +
      linked_node("NODEA",
                  partner("NODEA", "B", "NET1.NODEB") + partner("NODEA", "LOCALB", "NET1.LUB") +
                      "\n[[nodes.NODEA.lus]]\nalias = \"LUB\"\nname = \"LUB\"\n" + side_info_a,
                  docvault) +
      linked_node("NODEB", partner("NODEB", "A", "NET1.NODEA") + side_info_b, "") +
      link("LINKAB", "NODEA", "NODEB", 40001, 40002);
  // Room for every conversation of the crowd across the link to have a session of its own.
  const std::string wide_mode = "session_limit = 200\n";
  for (std::size_t at = text.find(mode); at != std::string::npos;
       at = text.find(mode, at + wide_mode.size())) {
    text.replace(at, mode.size(), wide_mode);
  }
  return text;
}

tavrin::test::TestNetwork& network() {
  static std::unique_ptr<tavrin::test::TestNetwork> net;
  if (!net) {
    net = std::make_unique<tavrin::test::TestNetwork>(crowd_network());
    const std::string folder = net->work_dir("NODEA");
    ::mkdir((net->runtime_dir() + "/work").c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    std::ofstream out(folder + "/small.txt", std::ios::binary);
    for (std::size_t i = 0; i < kFileSize; ++i) out.put(static_cast<char>('a' + i % 26));
    ::mkdir((net->runtime_dir() + "/crowd").c_str(), 0700);
  }
  return *net;
}

long descriptor_count(pid_t pid) {
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return -1;
  long count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count;
}

// Starts count DOCFETCH processes on node, each behind a gate (bench_peer gate) that waits for one
// pipe to end, then lets them go at once by closing it.
std::vector<pid_t> start_crowd(const tavrin::test::TestNetwork& net, const std::string& node,
                               int count) {
  int gate[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) return {};
  tavrin::spawn::Environment environment = tavrin::spawn::current_environment();
  environment["TAVRIN_RUNTIME_DIR"] = net.runtime_dir();
  environment["TAVRIN_NODE"] = node;
  const std::string docfetch = tavrin::test::bin_dir() + "/DOCFETCH";
  const std::string folder = net.runtime_dir() + "/crowd";
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    const std::string copy = folder + "/" + node + "-" + std::to_string(i) + ".txt";
    const pid_t pid = tavrin::bench::start_program(
        tavrin::bench::program("bench_peer", {"gate", docfetch, "small.txt", copy}), gate[0],
        tavrin::spawn::kNullDevice, tavrin::bench::Session::kBenchmarks, environment);
    if (pid > 0) pids.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  return pids;
}

// Collects the crowd as its copies end, looking at the serving node's descriptors between
// collections; kills what is left at the time limit.
void collect_crowd(std::vector<pid_t> pids, pid_t serving, CrowdFigures& figures) {
  const auto deadline = Clock::now() + kCrowdTimeLimit;
  while (!pids.empty()) {
    figures.serving_most_descriptors =
        std::max(figures.serving_most_descriptors, descriptor_count(serving));
    int status = 0;
    const pid_t done = ::waitpid(-1, &status, WNOHANG);
    if (done > 0) {
      const auto it = std::find(pids.begin(), pids.end(), done);
      if (it == pids.end()) continue;
      pids.erase(it);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++figures.failed;
      continue;
    }
    if (done < 0) break;
    if (Clock::now() >= deadline) {
      for (const pid_t pid : pids) ::kill(pid, SIGKILL);
      for (const pid_t pid : pids) ::waitpid(pid, nullptr, 0);
      figures.failed += static_cast<int>(pids.size());
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void run_crowd(benchmark::State& state, const std::string& node, int count,
               CrowdFigures PassFigures::*which) {
  auto& net = network();
  if (!net.started()) return state.SkipWithError("the network did not start");
  CrowdFigures& figures = g_figures->*which;
  const pid_t nodea = node_pid(net, "NODEA");
  const pid_t nodeb = node_pid(net, "NODEB");
  tavrin::bench::reset_peak(nodea);
  tavrin::bench::reset_peak(nodeb);
  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<pid_t> pids = start_crowd(net, node, count);
    figures.programs = count;
    figures.failed = count - static_cast<int>(pids.size());
    collect_crowd(std::move(pids), nodea, figures);
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(figures.seconds);
  }
  figures.nodea_peak_kib = status_kib(nodea, "VmHWM");
  figures.nodeb_peak_kib = status_kib(nodeb, "VmHWM");
}

void BM_ThousandOnOneNode(benchmark::State& state) {
  run_crowd(state, "NODEA", 1000, &PassFigures::one_node);
}
void BM_TwoHundredAcrossLink(benchmark::State& state) {
  run_crowd(state, "NODEB", 200, &PassFigures::across_link);
}

BENCHMARK(BM_ThousandOnOneNode)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_TwoHundredAcrossLink)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

std::string outcome_text(const CrowdFigures& f) {
  if (f.failed < 0) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%d/%d,%.1fs", f.programs - f.failed, f.programs, f.seconds);
  return text;
}

void print_figures(const char* pass, const char* crowd, const CrowdFigures& f) {
  std::printf("%s, %s: %d DOCFETCH of %zu bytes at once, %.1f s, %d failed; NODEA held at most %ld "
              "descriptors; peak memory NODEA %ld KiB, NODEB %ld KiB\n",
              pass, crowd, f.programs, kFileSize, f.seconds, f.failed, f.serving_most_descriptors,
              f.nodea_peak_kib, f.nodeb_peak_kib);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter idle;
  benchmark::ConsoleReporter loaded;
  tavrin::bench::run_idle_and_loaded(idle, loaded, [] { g_figures = &g_loaded; });
  std::printf("\n");
  print_figures("idle", "one node", g_idle.one_node);
  print_figures("idle", "across the link", g_idle.across_link);
  print_figures("loaded", "one node", g_loaded.one_node);
  print_figures("loaded", "across the link", g_loaded.across_link);
  std::printf("\n");
  using tavrin::bench::add_summary_row;
  add_summary_row("1000 conversations at once on one node", outcome_text(g_idle.one_node),
                  outcome_text(g_loaded.one_node), "all complete");
  add_summary_row("200 conversations at once across a link", outcome_text(g_idle.across_link),
                  outcome_text(g_loaded.across_link), "all complete");
  benchmark::Shutdown();
  return 0;
}
