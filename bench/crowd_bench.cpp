// crowd_bench: what many programs connected at once cost a node. 1000 DOCFETCH processes, let go
// together, each copy a 2 KiB file from DOCVAULT on ENLU to NODEA on the demo network (its mode
// allows 8 sessions, so most of them wait connected for one). Reported: the peak resident memory
// of both nodes (VmHWM), what they keep once every copy has ended (VmRSS), the most descriptors
// NODEA held open at once while the copies ran (one per connected program, sampled from /proc),
// the time for the whole crowd and how many copies failed.
//
// The nodes are fresh for the run, so their peaks are the crowd's alone.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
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

#include "process_figures.h"
#include "test_network.h"

namespace {

using tavrin::bench::node_pid;
using tavrin::bench::status_kib;
using Clock = std::chrono::steady_clock;
constexpr int kPrograms = 1000;
constexpr std::size_t kFileSize = 2048;

struct Figures {
  long nodea_peak_kib = 0;
  long enlu_peak_kib = 0;
  long nodea_after_kib = 0;
  long enlu_after_kib = 0;
  long nodea_most_descriptors = 0;
  double seconds = 0;
  int failed = 0;
};
Figures g_figures;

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

// Forks kPrograms DOCFETCH processes that all wait on one pipe, then lets them go at once.
std::vector<pid_t> start_crowd(const tavrin::test::TestNetwork& net, const std::string& folder) {
  int gate[2];
  if (::pipe(gate) != 0) return {};
  std::vector<pid_t> pids;
  const std::string program = tavrin::test::bin_dir() + "/DOCFETCH";
  for (int i = 0; i < kPrograms; ++i) {
    const std::string copy = folder + "/copy-" + std::to_string(i) + ".txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      char byte;
      while (::read(gate[0], &byte, 1) > 0) {
      }
      ::close(gate[0]);
      const int null_fd = ::open("/dev/null", O_WRONLY);
      ::dup2(null_fd, STDOUT_FILENO);
      ::setenv("TAVRIN_RUNTIME_DIR", net.runtime_dir().c_str(), 1);
      ::setenv("TAVRIN_NODE", "NODEA", 1);
      ::execl(program.c_str(), "DOCFETCH", "small.txt", copy.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid > 0) pids.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  return pids;
}

void BM_ThousandSmallDocfetch(benchmark::State& state) {
  auto net = std::make_unique<tavrin::test::TestNetwork>(
      tavrin::test::TestNetwork::demo({"NODEA", "ENLU"}));
  if (!net->started()) return state.SkipWithError("the demo network did not start");
  {
    std::ofstream out(net->work_dir("ENLU") + "/small.txt", std::ios::binary);
    for (std::size_t i = 0; i < kFileSize; ++i) out.put(static_cast<char>('a' + i % 26));
  }
  const std::string folder = net->runtime_dir() + "/crowd";
  ::mkdir(folder.c_str(), 0700);
  const pid_t nodea = node_pid(*net, "NODEA");
  const pid_t enlu = node_pid(*net, "ENLU");

  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<pid_t> pids = start_crowd(*net, folder);
    std::size_t left = pids.size();
    g_figures.failed = kPrograms - static_cast<int>(pids.size());
    // Collect the copies as they end, looking at NODEA's descriptors between collections.
    while (left > 0) {
      g_figures.nodea_most_descriptors =
          std::max(g_figures.nodea_most_descriptors, descriptor_count(nodea));
      int status = 0;
      const pid_t done = ::waitpid(-1, &status, WNOHANG);
      if (done > 0) {
        --left;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++g_figures.failed;
        continue;
      }
      if (done < 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_figures.seconds = seconds;
  }
  // Let the nodes finish ending the sessions before looking at what they keep.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  g_figures.nodea_peak_kib = status_kib(nodea, "VmHWM");
  g_figures.enlu_peak_kib = status_kib(enlu, "VmHWM");
  g_figures.nodea_after_kib = status_kib(nodea, "VmRSS");
  g_figures.enlu_after_kib = status_kib(enlu, "VmRSS");
}

BENCHMARK(BM_ThousandSmallDocfetch)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const auto& f = g_figures;
  std::printf("\n%d DOCFETCH of %zu bytes at once: %.1f s, %d failed\n", kPrograms, kFileSize,
              f.seconds, f.failed);
  std::printf("NODEA's most open descriptors while they ran: %ld\n", f.nodea_most_descriptors);
  std::printf("node memory (target: peak under 65536 KiB)\n");
  std::printf("           peak      after\n");
  std::printf("  NODEA %8ld KiB %8ld KiB\n  ENLU  %8ld KiB %8ld KiB\n", f.nodea_peak_kib,
              f.nodea_after_kib, f.enlu_peak_kib, f.enlu_after_kib);
  benchmark::Shutdown();
  return 0;
}
