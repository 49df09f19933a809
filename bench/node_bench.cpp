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
// appc_script. Every benchmark runs twice, idle and then under a CPU load of one busy process per
// processor, and both ratios are printed at the end.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_summary.h"
#include "cpu_load.h"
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

constexpr std::size_t kSmall = 100;
constexpr std::size_t kRecord = 31920;

// ---- plain sockets -------------------------------------------------------------------------

bool write_all(int fd, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::read(fd, data, length);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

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

void plain_round_trip(benchmark::State& state, bool tcp) {
  int fds[2];
  socket_pair(tcp, fds);
  const pid_t partner = start_plain_partner(fds[1], fds[0], true);
  ::close(fds[1]);
  std::uint8_t buffer[kSmall] = {};
  for (auto _ : state) {
    if (!write_all(fds[0], buffer, kSmall) || !read_all(fds[0], buffer, kSmall)) {
      state.SkipWithError("the plain partner went away");
      break;
    }
  }
  ::close(fds[0]);
  ::waitpid(partner, nullptr, 0);
}

void plain_stream(benchmark::State& state, bool tcp) {
  int fds[2];
  socket_pair(tcp, fds);
  const pid_t partner = start_plain_partner(fds[1], fds[0], false);
  ::close(fds[1]);
  std::vector<std::uint8_t> record(kRecord, 0x5A);
  for (auto _ : state) {
    if (!write_all(fds[0], record.data(), record.size())) {
      state.SkipWithError("the plain partner went away");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecord));
  ::close(fds[0]);
  ::waitpid(partner, nullptr, 0);
}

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

void node_round_trip(benchmark::State& state, bool linked) {
  if (!network().started()) return state.SkipWithError("the network did not start");
  Requester requester;
  if (!requester.start(linked ? "B" : "PARTNER", "ECHO")) {
    return state.SkipWithError("allocation failed");
  }
  for (auto _ : state) {
    // The record goes with the permission to send; the echo comes back the same way.
    if (!requester.send(kSmall, send_data::kSendAndPrepToReceiveFlush) || !requester.receive()) {
      state.SkipWithError("the conversation failed");
      break;
    }
  }
  requester.send(0, send_data::kSendAndDeallocFlush);
}

void node_stream(benchmark::State& state, bool linked) {
  if (!network().started()) return state.SkipWithError("the network did not start");
  Requester requester;
  if (!requester.start(linked ? "B" : "PARTNER", "SINK")) {
    return state.SkipWithError("allocation failed");
  }
  for (auto _ : state) {
    if (!requester.send(kRecord, send_data::kBufferData)) {
      state.SkipWithError("the conversation failed");
      break;
    }
  }
  requester.deallocate();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecord));
}

void BM_PlainUnixRoundTrip(benchmark::State& s) { plain_round_trip(s, false); }
void BM_NodeRoundTrip(benchmark::State& s) { node_round_trip(s, false); }
void BM_PlainUnixStream(benchmark::State& s) { plain_stream(s, false); }
void BM_NodeStream(benchmark::State& s) { node_stream(s, false); }
void BM_PlainTcpRoundTrip(benchmark::State& s) { plain_round_trip(s, true); }
void BM_LinkRoundTrip(benchmark::State& s) { node_round_trip(s, true); }
void BM_PlainTcpStream(benchmark::State& s) { plain_stream(s, true); }
void BM_LinkStream(benchmark::State& s) { node_stream(s, true); }

BENCHMARK(BM_PlainUnixRoundTrip)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_NodeRoundTrip)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PlainUnixStream)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_NodeStream)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PlainTcpRoundTrip)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_LinkRoundTrip)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PlainTcpStream)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_LinkStream)->MinTime(1.0)->UseRealTime();

// Keeps what each benchmark of one pass measured, by its function's name.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const std::string name = run.run_name.function_name;
      seconds_[name] = run.GetAdjustedRealTime() / 1e9;
      const auto bytes = run.counters.find("bytes_per_second");
      if (bytes != run.counters.end()) rate_[name] = bytes->second;
    }
  }
  // The node's time over the plain exchange's, or -1 when either is missing.
  double time_ratio(const char* node, const char* plain) const {
    if (!seconds_.count(node) || !seconds_.count(plain) || seconds_.at(plain) == 0) return -1;
    return seconds_.at(node) / seconds_.at(plain);
  }
  // The node's throughput over the plain exchange's, or -1 when either is missing.
  double rate_ratio(const char* node, const char* plain) const {
    if (!rate_.count(node) || !rate_.count(plain) || rate_.at(plain) == 0) return -1;
    return rate_.at(node) / rate_.at(plain);
  }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, double> rate_;
};

void print_summary(const FigureReporter& idle, const FigureReporter& loaded) {
  using bench::add_summary_row;
  using bench::figure_text;
  std::printf("\n");
  auto times = [&](const char* figure, const char* node, const char* plain, const char* target) {
    add_summary_row(figure, figure_text(idle.time_ratio(node, plain), "x"),
                    figure_text(loaded.time_ratio(node, plain), "x"), target);
  };
  auto rates = [&](const char* figure, const char* node, const char* plain, const char* target) {
    add_summary_row(figure, figure_text(idle.rate_ratio(node, plain)),
                    figure_text(loaded.rate_ratio(node, plain)), target);
  };
  times("one-node 100-byte round trip / Unix pair", "BM_NodeRoundTrip", "BM_PlainUnixRoundTrip",
        "<= 1.5x idle, <= 3x loaded");
  times("cross-node 100-byte round trip / TCP", "BM_LinkRoundTrip", "BM_PlainTcpRoundTrip",
        "<= 3x idle, <= 5x loaded");
  rates("one-node 31920-byte stream / Unix pair", "BM_NodeStream", "BM_PlainUnixStream",
        ">= 0.8 idle, >= 0.5 loaded");
  rates("cross-node 31920-byte stream / TCP", "BM_LinkStream", "BM_PlainTcpStream",
        ">= 0.8 idle, >= 0.5 loaded");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  FigureReporter idle;
  std::printf("idle\n");
  benchmark::RunSpecifiedBenchmarks(&idle);
  FigureReporter loaded;
  {
    bench::CpuLoad load;
    std::printf("\nloaded: %d busy processes\n", load.processes());
    benchmark::RunSpecifiedBenchmarks(&loaded);
  }
  print_summary(idle, loaded);
  benchmark::Shutdown();
  return 0;
}
