// docfetch_bench: a 1 GiB file copied with DOCFETCH from DOCVAULT on ENLU to NODEA on the demo
// network, and the same file over a plain TCP loopback connection in 31920-byte writes into a
// file, with both throughputs, their ratio, and the peak resident memory of DOCFETCH, DOCVAULT
// and both nodes. Every figure comes from whole processes: DOCFETCH's from wait4, DOCVAULT's
// from ENLU's log line for the process, the nodes' from /proc.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "process_figures.h"
#include "test_network.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFileSize = std::size_t{1} << 30;
constexpr std::size_t kRecord = 31920;

struct Figures {
  double docfetch_bytes_per_second = 0;
  double tcp_bytes_per_second = 0;
  long docfetch_kib = 0;
  long docvault_kib = 0;
  long nodea_kib = 0;
  long enlu_kib = 0;
};
Figures g_figures;

std::unique_ptr<tavrin::test::TestNetwork>& network() {
  static std::unique_ptr<tavrin::test::TestNetwork> net;
  if (!net) {
    net = std::make_unique<tavrin::test::TestNetwork>(tavrin::test::TestNetwork::demo({"NODEA", "ENLU"}));
    // The file to copy, in DOCVAULT's working folder.
    std::vector<unsigned char> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<unsigned char>(i * 31 + 7);
    std::ofstream out(net->work_dir("ENLU") + "/big.bin", std::ios::binary);
    for (std::size_t done = 0; done < kFileSize; done += chunk.size()) {
      out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    }
  }
  return net;
}

long node_peak_kib(const tavrin::test::TestNetwork& net, const std::string& node) {
  return tavrin::bench::status_kib(tavrin::bench::node_pid(net, node), "VmHWM");
}

void BM_DocfetchGigabyte(benchmark::State& state) {
  auto& net = network();
  if (!net->started()) return state.SkipWithError("the demo network did not start");
  const std::string copy = net->runtime_dir() + "/copy.bin";
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null_fd = ::open("/dev/null", O_WRONLY);
      ::dup2(null_fd, STDOUT_FILENO);
      ::setenv("TAVRIN_RUNTIME_DIR", net->runtime_dir().c_str(), 1);
      ::setenv("TAVRIN_NODE", "NODEA", 1);
      const std::string program = tavrin::test::bin_dir() + "/DOCFETCH";
      ::execl(program.c_str(), "DOCFETCH", "big.bin", copy.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("DOCFETCH failed");
      break;
    }
    g_figures.docfetch_bytes_per_second = static_cast<double>(kFileSize) / seconds;
    g_figures.docfetch_kib = usage.ru_maxrss;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
  // DOCVAULT's peak, as ENLU logged it when the process ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string log = tavrin::test::read_file(net->runtime_dir() + "/logs/ENLU.log");
  static const std::regex line(R"(\(DOCVAULT\) ended with exit code 0, peak memory (\d+) KiB)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    g_figures.docvault_kib = std::strtol((*it)[1].str().c_str(), nullptr, 10);
  }
  g_figures.nodea_kib = node_peak_kib(*net, "NODEA");
  g_figures.enlu_kib = node_peak_kib(*net, "ENLU");
  ::unlink(copy.c_str());
}

void BM_TcpGigabyte(benchmark::State& state) {
  auto& net = network();
  const std::string source = net->work_dir("ENLU") + "/big.bin";
  const std::string copy = net->runtime_dir() + "/tcp-copy.bin";
  for (auto _ : state) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ::listen(listener, 1);
    const auto start = Clock::now();
    // The sender: reads the file and writes it in records.
    const pid_t sender = ::fork();
    if (sender == 0) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      const int in = ::open(source.c_str(), O_RDONLY);
      std::vector<char> record(kRecord);
      ssize_t n;
      while ((n = ::read(in, record.data(), record.size())) > 0) {
        for (ssize_t sent = 0; sent < n;) {
          const ssize_t w = ::write(fd, record.data() + sent, static_cast<std::size_t>(n - sent));
          if (w <= 0) _exit(1);
          sent += w;
        }
      }
      _exit(0);
    }
    // The receiver: this process, writing what arrives into the copy.
    const int connection = ::accept(listener, nullptr, nullptr);
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> buffer(65536);
    ssize_t n;
    while ((n = ::read(connection, buffer.data(), buffer.size())) > 0) {
      if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) break;
    }
    ::close(out);
    ::close(connection);
    ::close(listener);
    ::waitpid(sender, nullptr, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_figures.tcp_bytes_per_second = static_cast<double>(kFileSize) / seconds;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
  ::unlink(copy.c_str());
}

BENCHMARK(BM_DocfetchGigabyte)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_TcpGigabyte)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const auto& f = g_figures;
  std::printf("\nDOCFETCH  %8.1f MB/s\nTCP copy  %8.1f MB/s\nratio     %8.2f (target: at least 0.50)\n",
              f.docfetch_bytes_per_second / 1e6, f.tcp_bytes_per_second / 1e6,
              f.tcp_bytes_per_second > 0 ? f.docfetch_bytes_per_second / f.tcp_bytes_per_second : 0);
  std::printf("peak resident memory (target: each under 65536 KiB)\n");
  std::printf("  DOCFETCH %8ld KiB\n  DOCVAULT %8ld KiB\n  NODEA    %8ld KiB\n  ENLU     %8ld KiB\n",
              f.docfetch_kib, f.docvault_kib, f.nodea_kib, f.enlu_kib);
  network().reset();
  benchmark::Shutdown();
  return 0;
}
