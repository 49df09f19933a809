// node_bench: what a conversation through tavrind costs, next to the same bytes over a plain
// socket.
//
//   round trip   a 100-byte record sent with the permission to send and the partner's echo
//                received (SEND_DATA then RECEIVE_AND_WAIT), against a 100-byte ping-pong
//   stream       31920-byte records sent one after the other to a partner that receives them
//                all, against the same writes to a plain socket read by another process
//
// on one node (program -> node -> program, against a Unix socket pair) and across two nodes
// linked over loopback (program -> node -> node -> program, against TCP loopback). The nodes and
// their partner programs are real processes started for the run; the partner is the test program
// appc_script. Each figure times the node's exchange and the plain one in alternating blocks, so
// that both meet the same machine, and is the median of the blocks' ratios. Every figure is taken
// twice, idle and then under a CPU load of one busy process per processor, and both are printed
// at the end.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "plain_io.h"
#include "two_passes.h"
#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/conversation_verbs.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/byte_order.h"
#include "tavrin/codepage.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/vcb_header.h"
#include "test_network.h"
#include "two_node_network.h"
#include "zolvane/far_ptr.h"
#include "zolvane/segments.h"

namespace {

using namespace tavrin;
using bench::read_all;
using bench::write_all;

constexpr std::size_t kSmall = 100;
constexpr std::size_t kRecord = 31920;

// ---- plain sockets -------------------------------------------------------------------------

// A pair of connected sockets, Unix or TCP loopback.
void socket_pair(bool tcp, int fds[2]) {
  if (!tcp) {
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    return;
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  ::listen(listener, 1);
  fds[0] = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(fds[0], reinterpret_cast<sockaddr*>(&address), sizeof address);
  fds[1] = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  const int one = 1;
  ::setsockopt(fds[0], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fds[1], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The other end in a child process: echoes 100-byte records, or swallows everything.
pid_t start_plain_partner(int fd, int other, bool echo) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::close(other);  // so that the parent's close is the end of the stream
  std::vector<std::uint8_t> buffer(65536);
  if (echo) {
    while (read_all(fd, buffer.data(), kSmall) && write_all(fd, buffer.data(), kSmall)) {
    }
  } else {
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
  }
  _exit(0);
}

// This process's end of a plain socket pair, the partner process at the other end.
class PlainExchange {
 public:
  PlainExchange(bool tcp, bool echo) : record_(kRecord, 0x5A) {
    int fds[2];
    socket_pair(tcp, fds);
    partner_ = start_plain_partner(fds[1], fds[0], echo);
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~PlainExchange() {
    ::close(fd_);
    ::waitpid(partner_, nullptr, 0);
  }
  PlainExchange(const PlainExchange&) = delete;
  PlainExchange& operator=(const PlainExchange&) = delete;

  bool round_trip() { return write_all(fd_, small_, kSmall) && read_all(fd_, small_, kSmall); }
  bool send_record() { return write_all(fd_, record_.data(), record_.size()); }

 private:
  int fd_ = -1;
  pid_t partner_ = -1;
  std::uint8_t small_[kSmall] = {};
  std::vector<std::uint8_t> record_;
};

// ---- conversations through tavrind ---------------------------------------------------------

// The requester side of one conversation, driven with verb blocks from this process.
class Requester {
 public:
  Requester() {
    std::uint16_t selector;
    DosAllocSeg(65535, &selector, 1);
    buffer_ptr_ = zolvane::make_far_ptr(selector, 0);
    buffer_ = zolvane::resolve_far_ptr(buffer_ptr_, 65535);
  }

  bool start(const std::string& partner, const std::string& tp) {
    std::uint8_t block[tp_started::kSize] = {};
    put_be16(block, op::kTpStarted);
    put_ebcdic(block + tp_started::kTpName, tp_started::kTpNameWidth, "BENCH");
    if (!issue(block, sizeof block)) return false;
    std::memcpy(tp_id_, block + tp_started::kTpId, 8);

    std::uint8_t allocate_block[allocate::kSize] = {};
    put_be16(allocate_block, op::kAllocate);
    allocate_block[vcb::kOpext] = vcb::kOpextMapped;
    allocate_block[allocate::kConversationType] = allocate::kMapped;
    std::memcpy(allocate_block + allocate::kTpId, tp_id_, 8);
    for (std::size_t i = 0; i < 8; ++i) {
      allocate_block[allocate::kPartnerLuAlias + i] =
          i < partner.size() ? static_cast<std::uint8_t>(partner[i]) : ' ';
    }
    put_ebcdic(allocate_block + allocate::kModeName, allocate::kModeNameWidth, "#INTER");
    put_ebcdic(allocate_block + allocate::kTpName, allocate::kTpNameWidth, tp);
    if (!issue(allocate_block, sizeof allocate_block)) return false;
    conv_id_ = get_host32(allocate_block + allocate::kConvId);
    return true;
  }

  bool send(std::size_t length, std::uint8_t send_type) {
    std::uint8_t block[send_data::kSize] = {};
    put_be16(block, op::kSendData);
    block[vcb::kOpext] = vcb::kOpextMapped;
    ids(block);
    put_host16(block + send_data::kDataLength, static_cast<std::uint16_t>(length));
    zolvane::put_far_ptr(block + send_data::kDataPointer, buffer_ptr_);
    block[send_data::kSendType] = send_type;
    return issue(block, sizeof block);
  }

  bool receive() {
    std::uint8_t block[receive_and_wait::kSize] = {};
    put_be16(block, op::kReceiveAndWait);
    block[vcb::kOpext] = vcb::kOpextMapped;
    ids(block);
    block[receive_and_wait::kStatusWithData] = 1;
    put_host16(block + receive_and_wait::kMaxLength, 65535);
    zolvane::put_far_ptr(block + receive_and_wait::kDataPointer, buffer_ptr_);
    return issue(block, sizeof block);
  }

  bool deallocate() {
    std::uint8_t block[deallocate::kSize] = {};
    put_be16(block, op::kDeallocate);
    block[vcb::kOpext] = vcb::kOpextMapped;
    ids(block);
    block[deallocate::kDeallocType] = deallocate::kFlush;
    return issue(block, sizeof block);
  }

 private:
  static void put_ebcdic(std::uint8_t* field, std::size_t width, const std::string& text) {
    for (std::size_t i = 0; i < width; ++i) {
      field[i] = codepage::to_ebcdic(i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
    }
  }
  void ids(std::uint8_t* block) {
    std::memcpy(block + 10, tp_id_, 8);
    put_host32(block + 18, conv_id_);
  }
  static bool issue(std::uint8_t* block, std::size_t size) {
    const zolvane::FarPtr pointer = zolvane::far_ptr_to(block, size);
    APPC(pointer);
    zolvane::release_far_ptr(pointer);
    return get_be16(block + vcb::kPrimaryRc) == 0;
  }

  std::uint8_t tp_id_[8] = {};
  std::uint32_t conv_id_ = 0;
  zolvane::FarPtr buffer_ptr_;
  std::uint8_t* buffer_ = nullptr;
};

// One network for every benchmark (a program's entries talk to one node for its whole life):
// NODEA with a second LU, LUB, for conversations on one node, and NODEB linked to it.
test::TestNetwork& network() {
  static std::unique_ptr<test::TestNetwork> net;
  if (!net) {
    const std::string echo = R"("ralloc:ECHO", "echo", "end")";
    const std::string sink = R"("ralloc:SINK", "discard", "end")";
    const std::string tps_a = test::node_tp("NODEA", "ECHO", "appc_script", echo) +
                              test::node_tp("NODEA", "SINK", "appc_script", sink);
    const std::string tps_b = test::node_tp("NODEB", "ECHO", "appc_script", echo) +
                              test::node_tp("NODEB", "SINK", "appc_script", sink);
    const std::string text =
        "[network]\nid = \"NET1\"\n" +
        test::linked_node("NODEA",
                          test::partner("NODEA", "B", "NET1.NODEB") +
                              test::partner("NODEA", "PARTNER", "NET1.LUB") +
                              "\n[[nodes.NODEA.lus]]\nalias = \"LUB\"\nname = \"LUB\"\n",
                          tps_a) +
        test::linked_node("NODEB", test::partner("NODEB", "A", "NET1.NODEA"), tps_b) +
        test::link("LINKAB", "NODEA", "NODEB", 40001, 40002);
    net = std::make_unique<test::TestNetwork>(text);
    ::setenv("TAVRIN_RUNTIME_DIR", net->runtime_dir().c_str(), 1);
    ::setenv("TAVRIN_NODE", "NODEA", 1);
  }
  return *net;
}

// Both exchanges of a figure, measured in alternating blocks of kBlock operations for at least
// kPairedTime, so that both meet the same machine however its load changes meanwhile. The figure
// is the median over the blocks of the node's time over the plain exchange's time.
constexpr int kBlock = 100;
constexpr auto kPairedTime = std::chrono::seconds(2);

struct PairedFigures {
  double node_seconds = 0;   // for every operation through the node
  double plain_seconds = 0;  // for every plain operation
  long operations = 0;       // of each
  double median_ratio = -1;  // the node's time over the plain time, block by block
};

template <typename NodeOperation, typename PlainOperation>
bool measure_paired(NodeOperation node_operation, PlainOperation plain_operation,
                    PairedFigures& figures) {
  using Clock = std::chrono::steady_clock;
  auto time_block = [](auto& operation, double& seconds) {
    const auto start = Clock::now();
    for (int i = 0; i < kBlock; ++i) {
      if (!operation()) return -1.0;
    }
    const double taken = std::chrono::duration<double>(Clock::now() - start).count();
    seconds += taken;
    return taken;
  };
  std::vector<double> ratios;
  const auto until = Clock::now() + kPairedTime;
  while (Clock::now() < until || ratios.size() < 3) {
    const double plain = time_block(plain_operation, figures.plain_seconds);
    const double node = time_block(node_operation, figures.node_seconds);
    if (plain <= 0 || node < 0) return false;
    ratios.push_back(node / plain);
    figures.operations += kBlock;
  }
  std::sort(ratios.begin(), ratios.end());
  figures.median_ratio = ratios[ratios.size() / 2];
  return true;
}

void report_paired(benchmark::State& state, const PairedFigures& figures, bool stream) {
  state.SetIterationTime(figures.node_seconds + figures.plain_seconds);
  const double count = static_cast<double>(std::max(figures.operations, 1L));
  state.counters["node_us"] = figures.node_seconds / count * 1e6;
  state.counters["plain_us"] = figures.plain_seconds / count * 1e6;
  // For a stream the figure is a throughput: the plain time over the node's.
  state.counters["ratio"] = stream ? 1.0 / figures.median_ratio : figures.median_ratio;
}

void paired_round_trip(benchmark::State& state, bool linked) {
  if (!network().started()) return state.SkipWithError("the network did not start");
  for (auto _ : state) {
    PlainExchange plain(linked, true);
    Requester requester;
    if (!requester.start(linked ? "B" : "PARTNER", "ECHO")) {
      return state.SkipWithError("allocation failed");
    }
    // The record goes with the permission to send; the echo comes back the same way.
    auto node_round_trip = [&requester] {
      return requester.send(kSmall, send_data::kSendAndPrepToReceiveFlush) && requester.receive();
    };
    auto plain_round_trip = [&plain] { return plain.round_trip(); };
    PairedFigures figures;
    const bool ok = measure_paired(node_round_trip, plain_round_trip, figures);
    requester.send(0, send_data::kSendAndDeallocFlush);
    if (!ok) return state.SkipWithError("a round trip failed");
    report_paired(state, figures, false);
  }
}

void paired_stream(benchmark::State& state, bool linked) {
  if (!network().started()) return state.SkipWithError("the network did not start");
  for (auto _ : state) {
    PlainExchange plain(linked, false);
    Requester requester;
    if (!requester.start(linked ? "B" : "PARTNER", "SINK")) {
      return state.SkipWithError("allocation failed");
    }
    auto node_send = [&requester] { return requester.send(kRecord, send_data::kBufferData); };
    auto plain_send = [&plain] { return plain.send_record(); };
    PairedFigures figures;
    const bool ok = measure_paired(node_send, plain_send, figures);
    requester.deallocate();
    if (!ok) return state.SkipWithError("a record was not sent");
    report_paired(state, figures, true);
  }
}

void BM_OneNodeRoundTrip(benchmark::State& s) { paired_round_trip(s, false); }
void BM_OneNodeStream(benchmark::State& s) { paired_stream(s, false); }
void BM_CrossNodeRoundTrip(benchmark::State& s) { paired_round_trip(s, true); }
void BM_CrossNodeStream(benchmark::State& s) { paired_stream(s, true); }

BENCHMARK(BM_OneNodeRoundTrip)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OneNodeStream)->Iterations(1)->UseManualTime();
BENCHMARK(BM_CrossNodeRoundTrip)->Iterations(1)->UseManualTime();
BENCHMARK(BM_CrossNodeStream)->Iterations(1)->UseManualTime();

// Keeps the ratio each benchmark of one pass measured, by its function's name.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const auto ratio = run.counters.find("ratio");
      if (!run.error_occurred && ratio != run.counters.end()) {
        ratios_[run.run_name.function_name] = ratio->second;
      }
    }
  }
  // The figure's ratio, or -1 when it was not measured.
  double ratio(const char* name) const {
    const auto it = ratios_.find(name);
    return it == ratios_.end() ? -1 : it->second.value;
  }

 private:
  std::map<std::string, benchmark::Counter> ratios_;
};

void print_summary(const FigureReporter& idle, const FigureReporter& loaded) {
  using bench::figure_text;
  std::printf("\n");
  auto row = [&](const char* figure, const char* name, const char* unit, const char* target) {
    bench::add_summary_row(figure, figure_text(idle.ratio(name), unit),
                           figure_text(loaded.ratio(name), unit), target);
  };
  row("one-node 100-byte round trip / Unix pair", "BM_OneNodeRoundTrip", "x",
      "<= 1.5x idle, <= 3x loaded");
  row("cross-node 100-byte round trip / TCP", "BM_CrossNodeRoundTrip", "x",
      "<= 3x idle, <= 5x loaded");
  row("one-node 31920-byte stream / Unix pair", "BM_OneNodeStream", "",
      ">= 0.8 idle, >= 0.5 loaded");
  row("cross-node 31920-byte stream / TCP", "BM_CrossNodeStream", "",
      ">= 0.8 idle, >= 0.5 loaded");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  FigureReporter idle;
  FigureReporter loaded;
  bench::run_idle_and_loaded(idle, loaded);
  print_summary(idle, loaded);
  benchmark::Shutdown();
  return 0;
}
