// docfetch_bench: a 1 GiB file copied with DOCFETCH from DOCVAULT on ENLU to NODEA on the demo
// network, and the same file over a plain TCP loopback connection into a file, as the same
// records written the same way: the sender reads and writes records of 31920 bytes, the receiver
// takes each in DOCFETCH's pieces (30920 bytes, then the rest) and writes every piece to the file.
// Reported: both throughputs and their ratio, and the peak resident memory of DOCFETCH, DOCVAULT
// and both nodes during the copy. Every figure comes from whole processes: DOCFETCH's from wait4,
// DOCVAULT's from ENLU's log line for the process, the nodes' from /proc (their peak is started
// again before each copy).
//
// Both copies run twice, idle and then under a CPU load of one busy process per processor.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench_summary.h"
#include "plain_io.h"
#include "process_figures.h"
#include "test_network.h"
#include "two_passes.h"

namespace {

using Clock = std::chrono::steady_clock;
using tavrin::bench::read_all;
using tavrin::bench::write_all;
constexpr std::size_t kFileSize = std::size_t{1} << 30;
constexpr std::size_t kRecord = 31920;        // what DOCVAULT sends at a time
constexpr std::size_t kReceivePiece = 30920;  // what DOCFETCH receives at a time

struct Figures {
  double docfetch_bytes_per_second = -1;
  double tcp_bytes_per_second = -1;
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
  tavrin::bench::reset_peak(tavrin::bench::node_pid(*net, "NODEA"));
  tavrin::bench::reset_peak(tavrin::bench::node_pid(*net, "ENLU"));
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
    g_figures->docfetch_bytes_per_second = static_cast<double>(kFileSize) / seconds;
    g_figures->docfetch_kib = usage.ru_maxrss;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
  // DOCVAULT's peak, as ENLU logged it when the process ended (the last such line is this copy's).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string log = tavrin::test::read_file(net->runtime_dir() + "/logs/ENLU.log");
  static const std::regex line(R"(\(DOCVAULT\) ended with exit code 0, peak memory (\d+) KiB)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    g_figures->docvault_kib = std::strtol((*it)[1].str().c_str(), nullptr, 10);
  }
  g_figures->nodea_kib = node_peak_kib(*net, "NODEA");
  g_figures->enlu_kib = node_peak_kib(*net, "ENLU");
  ::unlink(copy.c_str());
}

// The sender, in a child process: reads the file a record at a time and writes each record.
[[noreturn]] void send_records(const sockaddr_in& address, const std::string& source) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(1);
  const int in = ::open(source.c_str(), O_RDONLY);
  if (in < 0) _exit(1);
  std::vector<char> record(kRecord);
  ssize_t n;
  while ((n = ::read(in, record.data(), record.size())) > 0) {
    if (!write_all(fd, record.data(), static_cast<std::size_t>(n))) _exit(1);
  }
  _exit(n == 0 ? 0 : 1);
}

// The receiver: takes each record in pieces as DOCFETCH does and writes every piece to the copy.
bool receive_records(int connection, const std::string& copy) {
  const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0) return false;
  std::vector<char> piece(kReceivePiece);
  bool ok = true;
  for (std::size_t left = kFileSize; ok && left > 0;) {
    for (std::size_t record_left = std::min(kRecord, left); ok && record_left > 0;) {
      const std::size_t size = std::min(kReceivePiece, record_left);
      ok = read_all(connection, piece.data(), size) && write_all(out, piece.data(), size);
      record_left -= size;
      left -= size;
    }
  }
  ::close(out);
  return ok;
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
    const pid_t sender = ::fork();
    if (sender == 0) send_records(address, source);
    const int connection = ::accept(listener, nullptr, nullptr);
    const bool received = connection >= 0 && receive_records(connection, copy);
    if (connection >= 0) ::close(connection);
    ::close(listener);
    int status = 0;
    ::waitpid(sender, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the plain copy failed");
      break;
    }
    g_figures->tcp_bytes_per_second = static_cast<double>(kFileSize) / seconds;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
  ::unlink(copy.c_str());
}

BENCHMARK(BM_DocfetchGigabyte)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_TcpGigabyte)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

double copy_ratio(const Figures& f) {
  if (f.docfetch_bytes_per_second < 0 || f.tcp_bytes_per_second <= 0) return -1;
  return f.docfetch_bytes_per_second / f.tcp_bytes_per_second;
}

std::string mib_text(long kib) { return tavrin::bench::figure_text(kib < 0 ? -1 : kib / 1024.0, " MiB"); }

void print_figures(const char* pass, const Figures& f) {
  std::printf("\n%s: DOCFETCH %.1f MB/s, TCP copy %.1f MB/s, ratio %s\n", pass,
              f.docfetch_bytes_per_second / 1e6, f.tcp_bytes_per_second / 1e6,
              tavrin::bench::figure_text(copy_ratio(f)).c_str());
  std::printf("  peak resident memory: DOCFETCH %ld KiB, DOCVAULT %ld KiB, NODEA %ld KiB, ENLU %ld KiB\n",
              f.docfetch_kib, f.docvault_kib, f.nodea_kib, f.enlu_kib);
}

void print_summary() {
  using tavrin::bench::add_summary_row;
  std::printf("\n");
  add_summary_row("DOCFETCH 1 GiB NODEA from ENLU / TCP copy", tavrin::bench::figure_text(copy_ratio(g_idle)),
                  tavrin::bench::figure_text(copy_ratio(g_loaded)), ">= 0.8 idle, >= 0.5 loaded");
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
