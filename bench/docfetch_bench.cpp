// docfetch_bench: a 1 GiB file copied with DOCFETCH from DOCVAULT on ENLU to NODEA on the demo
// network, against the same file copied as the same records by two plain paths into a file: over
// a TCP loopback connection, and over the relay floor of the node's path (sender -> relay -> TCP
// -> relay -> receiver, Unix sockets to each relay; floor_relay in each node's place). In both
// plain copies the sender (bench_peer) reads and writes records of 31920 bytes, the receiver
// takes each in DOCFETCH's pieces (30920 bytes, then the rest) and writes every piece to the file.
//
// The three copies run in turn, kRounds times, so that all meet the same machine. Reported, as the
// median over the rounds: the throughputs and their ratios, and the processor time each copy took
// per GiB, whole processes counted. DOCFETCH's copy counts DOCFETCH (from wait4), both nodes and
// DOCVAULT (the nodes' time from /proc, ENLU's with the programs it collected, so DOCVAULT's once
// ENLU has logged its end); a plain copy counts every process of its path (from wait4). Also the
// peak resident memory of DOCFETCH, DOCVAULT and both nodes over the copies: DOCFETCH's from
// wait4, DOCVAULT's from ENLU's log line for the process, the nodes' from /proc (their peak is
// started again before the copies).
//
// Every figure is taken twice, idle and then under a CPU load of one busy process per processor.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench_processes.h"
#include "bench_summary.h"
#include "process_chain.h"
#include "process_figures.h"
#include "test_network.h"
#include "two_passes.h"

namespace {

using Clock = std::chrono::steady_clock;
using tavrin::bench::Hop;
constexpr std::size_t kFileSize = std::size_t{1} << 30;
constexpr double kGiB = static_cast<double>(std::size_t{1} << 30);
constexpr std::size_t kRecord = 31920;        // what DOCVAULT sends at a time
constexpr std::size_t kReceivePiece = 30920;  // what DOCFETCH receives at a time
constexpr int kRounds = 3;
// How long ENLU may take to log the end of DOCVAULT after DOCFETCH has ended.
constexpr auto kDocvaultEndTime = std::chrono::seconds(10);

// One copy: how long it took and the processor time it used (-1: it failed).
struct Copy {
  double seconds = -1;
  double processor_seconds = -1;
};

struct Figures {
  // Medians over the rounds.
  double docfetch_to_tcp = -1;    // DOCFETCH's throughput over the plain TCP copy's
  double docfetch_to_floor = -1;  // over the relay floor's
  double docfetch_cpu = -1;       // processor seconds per GiB
  double floor_cpu = -1;
  double tcp_cpu = -1;
  double cpu_to_floor = -1;  // DOCFETCH's processor time over the relay floor's
  double docfetch_bytes_per_second = -1;
  double tcp_bytes_per_second = -1;
  double floor_bytes_per_second = -1;
  long docfetch_kib = -1;
  long docvault_kib = -1;
  long nodea_kib = -1;
  long enlu_kib = -1;
};
Figures g_idle;
Figures g_loaded;
Figures* g_figures = &g_idle;

std::unique_ptr<tavrin::test::TestNetwork>& network() {
  static std::unique_ptr<tavrin::test::TestNetwork> net;
  if (!net) {
    net = std::make_unique<tavrin::test::TestNetwork>(
        tavrin::test::TestNetwork::demo({"NODEA", "ENLU"}));
    // The file to copy, in DOCVAULT's working folder.
    std::vector<unsigned char> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      chunk[i] = static_cast<unsigned char>(i * 31 + 7);
    }
    std::ofstream out(net->work_dir("ENLU") + "/big.bin", std::ios::binary);
    for (std::size_t done = 0; done < kFileSize; done += chunk.size()) {
      out.write(reinterpret_cast<const char*>(chunk.data()),
                static_cast<std::streamsize>(chunk.size()));
    }
  }
  return net;
}

// The lines ENLU has logged for DOCVAULT processes that ended well, with their peak memory.
std::vector<long> docvault_ends(const tavrin::test::TestNetwork& net) {
  static const std::regex line(R"(\(DOCVAULT\) ended with exit code 0, peak memory (\d+) KiB)");
  const std::string log = tavrin::test::read_file(net.runtime_dir() + "/logs/ENLU.log");
  std::vector<long> peaks;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it) {
    peaks.push_back(std::strtol((*it)[1].str().c_str(), nullptr, 10));
  }
  return peaks;
}

// Waits until ENLU has logged more DOCVAULT ends than before; the peak of the last one, or -1.
long wait_for_docvault_end(const tavrin::test::TestNetwork& net, std::size_t before) {
  const auto until = Clock::now() + kDocvaultEndTime;
  for (;;) {
    const std::vector<long> peaks = docvault_ends(net);
    if (peaks.size() > before) return peaks.back();
    if (Clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Copy docfetch_copy(const tavrin::test::TestNetwork& net, Figures& figures) {
  const std::string copy = net.runtime_dir() + "/copy.bin";
  const pid_t nodea = tavrin::bench::node_pid(net, "NODEA");
  const pid_t enlu = tavrin::bench::node_pid(net, "ENLU");
  const std::size_t ends_before = docvault_ends(net).size();
  const double nodes_before = tavrin::bench::processor_seconds(nodea, false) +
                              tavrin::bench::processor_seconds(enlu, true);
  tavrin::spawn::Environment environment = tavrin::spawn::current_environment();
  environment["TAVRIN_RUNTIME_DIR"] = net.runtime_dir();
  environment["TAVRIN_NODE"] = "NODEA";
  const auto start = Clock::now();
  const pid_t pid = tavrin::bench::start_program(
      tavrin::bench::program("DOCFETCH", {"big.bin", copy}), tavrin::spawn::kNullDevice,
      tavrin::spawn::kNullDevice, tavrin::bench::Session::kBenchmarks, environment);
  const tavrin::bench::Ended ended = tavrin::bench::collect(pid);
  Copy result;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::unlink(copy.c_str());
  if (!ended.ok) return result;
  // DOCVAULT's time is in ENLU's once ENLU has collected it.
  const long docvault_kib = wait_for_docvault_end(net, ends_before);
  if (docvault_kib < 0) return result;
  const double nodes_after = tavrin::bench::processor_seconds(nodea, false) +
                             tavrin::bench::processor_seconds(enlu, true);
  figures.docfetch_kib = std::max(figures.docfetch_kib, ended.peak_kib);
  figures.docvault_kib = std::max(figures.docvault_kib, docvault_kib);
  result.seconds = seconds;
  result.processor_seconds = ended.processor_seconds + nodes_after - nodes_before;
  return result;
}

// The same records from process to process along a plain path, into a file.
Copy plain_copy(const tavrin::test::TestNetwork& net, const std::vector<Hop>& hops) {
  const std::string source = net.work_dir("ENLU") + "/big.bin";
  const std::string copy = net.runtime_dir() + "/plain-copy.bin";
  const auto start = Clock::now();
  tavrin::bench::ProcessChain chain(
      hops,
      {"receive-file", copy, std::to_string(kFileSize), std::to_string(kRecord),
       std::to_string(kReceivePiece)},
      {"send-file", source, std::to_string(kRecord)});
  const tavrin::bench::Ended ended = chain.finish();
  Copy result;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::unlink(copy.c_str());
  if (!ended.ok) return result;
  result.seconds = seconds;
  result.processor_seconds = ended.processor_seconds;
  return result;
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_GigabyteCopies(benchmark::State& state) {
  auto& net = network();
  if (!net->started()) return state.SkipWithError("the demo network did not start");
  Figures& f = *g_figures;
  tavrin::bench::reset_peak(tavrin::bench::node_pid(*net, "NODEA"));
  tavrin::bench::reset_peak(tavrin::bench::node_pid(*net, "ENLU"));
  for (auto _ : state) {
    std::vector<double> to_tcp, to_floor, docfetch_cpu, floor_cpu, tcp_cpu, cpu_to_floor;
    std::vector<double> docfetch_rate, tcp_rate, floor_rate;
    double taken = 0;
    for (int round = 0; round < kRounds; ++round) {
      const Copy tcp = plain_copy(*net, {Hop::kTcp});
      const Copy floor = plain_copy(*net, {Hop::kUnix, Hop::kTcp, Hop::kUnix});
      const Copy docfetch = docfetch_copy(*net, f);
      if (tcp.seconds <= 0 || floor.seconds <= 0) return state.SkipWithError("a plain copy failed");
      if (docfetch.seconds <= 0) return state.SkipWithError("DOCFETCH failed");
      taken += tcp.seconds + floor.seconds + docfetch.seconds;
      to_tcp.push_back(tcp.seconds / docfetch.seconds);
      to_floor.push_back(floor.seconds / docfetch.seconds);
      const double gib = static_cast<double>(kFileSize) / kGiB;
      docfetch_cpu.push_back(docfetch.processor_seconds / gib);
      floor_cpu.push_back(floor.processor_seconds / gib);
      tcp_cpu.push_back(tcp.processor_seconds / gib);
      if (floor.processor_seconds > 0) {
        cpu_to_floor.push_back(docfetch.processor_seconds / floor.processor_seconds);
      }
      docfetch_rate.push_back(static_cast<double>(kFileSize) / docfetch.seconds);
      tcp_rate.push_back(static_cast<double>(kFileSize) / tcp.seconds);
      floor_rate.push_back(static_cast<double>(kFileSize) / floor.seconds);
    }
    state.SetIterationTime(taken);
    f.docfetch_to_tcp = median(to_tcp);
    f.docfetch_to_floor = median(to_floor);
    f.docfetch_cpu = median(docfetch_cpu);
    f.floor_cpu = median(floor_cpu);
    f.tcp_cpu = median(tcp_cpu);
    f.cpu_to_floor = median(cpu_to_floor);
    f.docfetch_bytes_per_second = median(docfetch_rate);
    f.tcp_bytes_per_second = median(tcp_rate);
    f.floor_bytes_per_second = median(floor_rate);
    state.counters["docfetch_MBps"] = f.docfetch_bytes_per_second / 1e6;
    state.counters["floor_MBps"] = f.floor_bytes_per_second / 1e6;
    state.counters["tcp_MBps"] = f.tcp_bytes_per_second / 1e6;
    state.counters["docfetch_cpu_s"] = f.docfetch_cpu;
    state.counters["floor_cpu_s"] = f.floor_cpu;
    state.counters["tcp_cpu_s"] = f.tcp_cpu;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRounds * 3 * kFileSize));
  f.nodea_kib = tavrin::bench::status_kib(tavrin::bench::node_pid(*net, "NODEA"), "VmHWM");
  f.enlu_kib = tavrin::bench::status_kib(tavrin::bench::node_pid(*net, "ENLU"), "VmHWM");
}

BENCHMARK(BM_GigabyteCopies)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

std::string mib_text(long kib) {
  return tavrin::bench::figure_text(kib < 0 ? -1 : kib / 1024.0, " MiB");
}

void print_figures(const char* pass, const Figures& f) {
  std::printf("\n%s: DOCFETCH %.1f MB/s, relay floor %.1f MB/s, TCP copy %.1f MB/s\n", pass,
              f.docfetch_bytes_per_second / 1e6, f.floor_bytes_per_second / 1e6,
              f.tcp_bytes_per_second / 1e6);
  std::printf("  processor seconds per GiB: DOCFETCH %s, relay floor %s, TCP copy %s\n",
              tavrin::bench::figure_text(f.docfetch_cpu).c_str(),
              tavrin::bench::figure_text(f.floor_cpu).c_str(),
              tavrin::bench::figure_text(f.tcp_cpu).c_str());
  std::printf("  peak resident memory: DOCFETCH %ld KiB, DOCVAULT %ld KiB, NODEA %ld KiB, "
              "ENLU %ld KiB\n",
              f.docfetch_kib, f.docvault_kib, f.nodea_kib, f.enlu_kib);
}

void print_summary() {
  using tavrin::bench::add_summary_row;
  using tavrin::bench::figure_text;
  std::printf("\n");
  auto row = [](const char* figure, double Figures::*value, const char* unit,
                const char* target) {
    add_summary_row(figure, figure_text(g_idle.*value, unit), figure_text(g_loaded.*value, unit),
                    target);
  };
  row("DOCFETCH 1 GiB NODEA from ENLU / TCP copy", &Figures::docfetch_to_tcp, "",
      ">= 0.8 idle, >= 0.5 loaded");
  row("DOCFETCH 1 GiB / relay floor copy", &Figures::docfetch_to_floor, "",
      "- (the path's floor)");
  row("DOCFETCH 1 GiB: processor s per GiB", &Figures::docfetch_cpu, " s", "<= 1.4 (TLS off)");
  row("  DOCFETCH processor time / relay floor's", &Figures::cpu_to_floor, "x",
      "- (the path's floor)");
  row("  relay floor copy: processor s per GiB", &Figures::floor_cpu, " s", "-");
  row("  plain TCP copy: processor s per GiB", &Figures::tcp_cpu, " s", "-");
  add_summary_row("peak memory in the 1 GiB copy: DOCFETCH", mib_text(g_idle.docfetch_kib),
                  mib_text(g_loaded.docfetch_kib), "< 16 MiB");
  add_summary_row("peak memory in the 1 GiB copy: DOCVAULT", mib_text(g_idle.docvault_kib),
                  mib_text(g_loaded.docvault_kib), "< 16 MiB");
  add_summary_row("peak memory in the 1 GiB copy: node NODEA", mib_text(g_idle.nodea_kib),
                  mib_text(g_loaded.nodea_kib), "< 32 MiB");
  add_summary_row("peak memory in the 1 GiB copy: node ENLU", mib_text(g_idle.enlu_kib),
                  mib_text(g_loaded.enlu_kib), "< 32 MiB");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter idle;
  benchmark::ConsoleReporter loaded;
  tavrin::bench::run_idle_and_loaded(idle, loaded, [] { g_figures = &g_loaded; });
  print_figures("idle", g_idle);
  print_figures("loaded", g_loaded);
  print_summary();
  network().reset();
  benchmark::Shutdown();
  return 0;
}
