// node_bench: what a conversation through tavrind costs, next to the same bytes over a plain
// socket and over the path's floor: a relay that only copies.
//
//   round trip   a 100-byte record sent with the permission to send and the partner's echo
//                received (SEND_DATA then RECEIVE_AND_WAIT), against a 100-byte ping-pong
//   stream       31920-byte records sent one after the other to a partner that receives them
//                all, against the same writes to a plain socket read by another process
//
// on one node (program -> node -> program, against a Unix socket pair) and across two nodes
// linked over loopback (program -> node -> node -> program, against TCP loopback), the link once
// of the node's own TCP kind and once hpr-ip (SNA over UDP), against the same TCP pair and
// floor. The floor is
// the node's topology with floor_relay in each node's place: program -> relay -> program over
// Unix sockets on one node, program -> relay -> TCP -> relay -> program across nodes. The nodes,
// their partner programs (the test program appc_script), the relays and the plain partners
// (bench_peer) are real processes started for the run. Each figure times the plain exchange, the
// floor and the node's exchange in alternating blocks, so that all meet the same machine, and is
// the median of the blocks' ratios. Every figure is taken twice, idle and then under a CPU load
// of one busy process per processor, and both are printed at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appc_requester.h"
#include "bench_summary.h"
#include "plain_io.h"
#include "process_chain.h"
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
using bench::Hop;
using bench::Requester;
using bench::ProcessChain;
using bench::read_all;
using bench::write_all;

constexpr std::size_t kSmall = 100;
constexpr std::size_t kRecord = 31920;

// ---- plain paths --------------------------------------------------------------------------

// The plain socket pair, and the relay floor of the node's path: a Unix socket to a relay and
// another to the partner on one node; across nodes a relay on each side of a TCP connection.
std::vector<Hop> plain_hops(bool linked) { return {linked ? Hop::kTcp : Hop::kUnix}; }
std::vector<Hop> floor_hops(bool linked) {
  if (linked) return {Hop::kUnix, Hop::kTcp, Hop::kUnix};
  return {Hop::kUnix, Hop::kUnix};
}

// This process's end of a plain path, with a bench_peer at the other end that echoes 100-byte
// records or swallows everything.
class PlainExchange {
 public:
  PlainExchange(const std::vector<Hop>& hops, bool echo)
      : chain_(hops, echo ? std::vector<std::string>{"echo", std::to_string(kSmall)}
                          : std::vector<std::string>{"sink"}),
        record_(kRecord, 0x5A) {}

  bool started() const { return chain_.started(); }
  bool round_trip() {
    return write_all(chain_.fd(), small_, kSmall) && read_all(chain_.fd(), small_, kSmall);
  }
  bool send_record() { return write_all(chain_.fd(), record_.data(), record_.size()); }

 private:
  ProcessChain chain_;
  std::uint8_t small_[kSmall] = {};
  std::vector<std::uint8_t> record_;
};

// ---- conversations through tavrind ---------------------------------------------------------

// How a conversation of a figure travels: between two LUs of NODEA, to NODEB over the TCP link,
// or to NODEC over the hpr-ip link (SNA over UDP, with its default timers).
enum class Path { kOneNode, kTcpLink, kHprIpLink };

const char* partner_of(Path path) {
  switch (path) {
    case Path::kOneNode: return "PARTNER";
    case Path::kTcpLink: return "B";
    case Path::kHprIpLink: return "C";
  }
  return "";
}

// The hpr-ip link with the default LDLC and RTP timers, not the tests' short ones.
std::string hpr_ip_link(const std::string& name, const std::string& a, const std::string& b) {
  std::string text = test::link(name, a, b, 40003, 40004, "", false, test::LinkKind::kHprIp);
  text.erase(text.find(test::kHprTestTimers));
  return text;
}

// One network for every benchmark (a program's entries talk to one node for its whole life):
// NODEA with a second LU, LUB, for conversations on one node, NODEB linked to it over TCP and
// NODEC over hpr-ip.
test::TestNetwork& network() {
  static std::unique_ptr<test::TestNetwork> net;
  if (!net) {
    const std::string echo = R"("ralloc:ECHO", "echo", "end")";
    const std::string sink = R"("ralloc:SINK", "discard", "end")";
    const std::string tps_a = test::node_tp("NODEA", "ECHO", "appc_script", echo) +
                              test::node_tp("NODEA", "SINK", "appc_script", sink);
    const std::string tps_b = test::node_tp("NODEB", "ECHO", "appc_script", echo) +
                              test::node_tp("NODEB", "SINK", "appc_script", sink);
    const std::string tps_c = test::node_tp("NODEC", "ECHO", "appc_script", echo) +
                              test::node_tp("NODEC", "SINK", "appc_script", sink);
    const std::string text =
        "[network]\nid = \"NET1\"\n" +
        test::linked_node("NODEA",
                          test::partner("NODEA", "B", "NET1.NODEB") +
                              test::partner("NODEA", "C", "NET1.NODEC") +
                              test::partner("NODEA", "PARTNER", "NET1.LUB") +
                              "\n[[nodes.NODEA.lus]]\nalias = \"LUB\"\nname = \"LUB\"\n",
                          tps_a) +
        test::linked_node("NODEB", test::partner("NODEB", "A", "NET1.NODEA"), tps_b) +
        test::linked_node("NODEC", test::partner("NODEC", "A", "NET1.NODEA"), tps_c) +
        test::link("LINKAB", "NODEA", "NODEB", 40001, 40002) +
        hpr_ip_link("LINKAC", "NODEA", "NODEC");
    net = std::make_unique<test::TestNetwork>(text);
    ::setenv("TAVRIN_RUNTIME_DIR", net->runtime_dir().c_str(), 1);
    ::setenv("TAVRIN_NODE", "NODEA", 1);
  }
  return *net;
}

// The three exchanges of a figure (the plain one, the relay floor and the node's), measured in
// alternating blocks of kBlock operations for at least kPairedTime, so that all meet the same
// machine however its load changes meanwhile. Each ratio is the median over the blocks of the
// node's time over the other exchange's time.
constexpr int kBlock = 100;
constexpr auto kPairedTime = std::chrono::seconds(2);

struct PairedFigures {
  double node_seconds = 0;   // for every operation through the node
  double floor_seconds = 0;  // for every operation through the relay floor
  double plain_seconds = 0;  // for every plain operation
  long operations = 0;       // of each
  double to_plain = -1;      // the node's time over the plain time, block by block
  double to_floor = -1;      // the node's time over the floor's time
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename NodeOperation, typename FloorOperation, typename PlainOperation>
bool measure_paired(NodeOperation node_operation, FloorOperation floor_operation,
                    PlainOperation plain_operation, PairedFigures& figures) {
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
  std::vector<double> to_plain;
  std::vector<double> to_floor;
  const auto until = Clock::now() + kPairedTime;
  while (Clock::now() < until || to_plain.size() < 3) {
    const double plain = time_block(plain_operation, figures.plain_seconds);
    const double floor = time_block(floor_operation, figures.floor_seconds);
    const double node = time_block(node_operation, figures.node_seconds);
    if (plain <= 0 || floor <= 0 || node < 0) return false;
    to_plain.push_back(node / plain);
    to_floor.push_back(node / floor);
    figures.operations += kBlock;
  }
  figures.to_plain = median(to_plain);
  figures.to_floor = median(to_floor);
  return true;
}

void report_paired(benchmark::State& state, const PairedFigures& figures, bool stream) {
  state.SetIterationTime(figures.node_seconds + figures.floor_seconds + figures.plain_seconds);
  const double count = static_cast<double>(std::max(figures.operations, 1L));
  state.counters["node_us"] = figures.node_seconds / count * 1e6;
  state.counters["floor_us"] = figures.floor_seconds / count * 1e6;
  state.counters["plain_us"] = figures.plain_seconds / count * 1e6;
  // For a stream the figures are throughputs: the other exchange's time over the node's.
  state.counters["ratio"] = stream ? 1.0 / figures.to_plain : figures.to_plain;
  state.counters["floor_ratio"] = stream ? 1.0 / figures.to_floor : figures.to_floor;
}

void paired_round_trip(benchmark::State& state, Path path) {
  const bool linked = path != Path::kOneNode;
  if (!network().started()) return state.SkipWithError("the network did not start");
  for (auto _ : state) {
    PlainExchange plain(plain_hops(linked), true);
    PlainExchange floor(floor_hops(linked), true);
    if (!plain.started() || !floor.started()) {
      return state.SkipWithError("a plain path did not start");
    }
    Requester requester;
    if (!requester.start(partner_of(path), "ECHO")) {
      return state.SkipWithError("allocation failed");
    }
    // The record goes with the permission to send; the echo comes back the same way.
    auto node_round_trip = [&requester] {
      return requester.send(kSmall, send_data::kSendAndPrepToReceiveFlush) && requester.receive();
    };
    auto floor_round_trip = [&floor] { return floor.round_trip(); };
    auto plain_round_trip = [&plain] { return plain.round_trip(); };
    PairedFigures figures;
    const bool ok = measure_paired(node_round_trip, floor_round_trip, plain_round_trip, figures);
    requester.send(0, send_data::kSendAndDeallocFlush);
    if (!ok) return state.SkipWithError("a round trip failed");
    report_paired(state, figures, false);
  }
}

void paired_stream(benchmark::State& state, Path path) {
  const bool linked = path != Path::kOneNode;
  if (!network().started()) return state.SkipWithError("the network did not start");
  for (auto _ : state) {
    PlainExchange plain(plain_hops(linked), false);
    PlainExchange floor(floor_hops(linked), false);
    if (!plain.started() || !floor.started()) {
      return state.SkipWithError("a plain path did not start");
    }
    Requester requester;
    if (!requester.start(partner_of(path), "SINK")) {
      return state.SkipWithError("allocation failed");
    }
    auto node_send = [&requester] { return requester.send(kRecord, send_data::kBufferData); };
    auto floor_send = [&floor] { return floor.send_record(); };
    auto plain_send = [&plain] { return plain.send_record(); };
    PairedFigures figures;
    const bool ok = measure_paired(node_send, floor_send, plain_send, figures);
    requester.deallocate();
    if (!ok) return state.SkipWithError("a record was not sent");
    report_paired(state, figures, true);
  }
}

void BM_OneNodeRoundTrip(benchmark::State& s) { paired_round_trip(s, Path::kOneNode); }
void BM_OneNodeStream(benchmark::State& s) { paired_stream(s, Path::kOneNode); }
void BM_CrossNodeRoundTrip(benchmark::State& s) { paired_round_trip(s, Path::kTcpLink); }
void BM_CrossNodeStream(benchmark::State& s) { paired_stream(s, Path::kTcpLink); }
void BM_HprIpRoundTrip(benchmark::State& s) { paired_round_trip(s, Path::kHprIpLink); }
void BM_HprIpStream(benchmark::State& s) { paired_stream(s, Path::kHprIpLink); }

BENCHMARK(BM_OneNodeRoundTrip)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OneNodeStream)->Iterations(1)->UseManualTime();
BENCHMARK(BM_CrossNodeRoundTrip)->Iterations(1)->UseManualTime();
BENCHMARK(BM_CrossNodeStream)->Iterations(1)->UseManualTime();
BENCHMARK(BM_HprIpRoundTrip)->Iterations(1)->UseManualTime();
BENCHMARK(BM_HprIpStream)->Iterations(1)->UseManualTime();

// Keeps the ratios each benchmark of one pass measured, by its function's name.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      for (const char* counter : {"ratio", "floor_ratio"}) {
        const auto it = run.counters.find(counter);
        if (it != run.counters.end()) {
          figures_[run.run_name.function_name + "/" + counter] = it->second.value;
        }
      }
    }
  }
  // The figure's ratio (counter "ratio" or "floor_ratio"), or -1 when it was not measured.
  double ratio(const char* name, const char* counter = "ratio") const {
    const auto it = figures_.find(std::string(name) + "/" + counter);
    return it == figures_.end() ? -1 : it->second;
  }

 private:
  std::map<std::string, double> figures_;
};

void print_summary(const FigureReporter& idle, const FigureReporter& loaded) {
  using bench::figure_text;
  std::printf("\n");
  auto row = [&](const char* figure, const char* name, const char* counter, const char* unit,
                 const char* target) {
    bench::add_summary_row(figure, figure_text(idle.ratio(name, counter), unit),
                           figure_text(loaded.ratio(name, counter), unit), target);
  };
  row("one-node 100-byte round trip / Unix pair", "BM_OneNodeRoundTrip", "ratio", "x",
      "<= 1.5x idle, <= 3x loaded");
  row("one-node 100-byte round trip / relay floor", "BM_OneNodeRoundTrip", "floor_ratio", "x",
      "- (the path's floor)");
  row("cross-node 100-byte round trip / TCP", "BM_CrossNodeRoundTrip", "ratio", "x",
      "<= 3x idle, <= 5x loaded");
  row("cross-node 100-byte round trip / relay floor", "BM_CrossNodeRoundTrip", "floor_ratio",
      "x", "- (the path's floor)");
  row("one-node 31920-byte stream / Unix pair", "BM_OneNodeStream", "ratio", "",
      ">= 0.8 idle, >= 0.5 loaded");
  row("one-node 31920-byte stream / relay floor", "BM_OneNodeStream", "floor_ratio", "",
      "- (the path's floor)");
  row("cross-node 31920-byte stream / TCP", "BM_CrossNodeStream", "ratio", "",
      ">= 0.8 idle, >= 0.5 loaded");
  row("cross-node 31920-byte stream / relay floor", "BM_CrossNodeStream", "floor_ratio", "",
      "- (the path's floor)");
  // The hpr-ip link beside the TCP one: the same plain TCP pair and relay floor, so its ratios
  // read against the TCP link's rows above.
  row("hpr-ip 100-byte round trip / TCP", "BM_HprIpRoundTrip", "ratio", "x", "- (beside TCP)");
  row("hpr-ip 100-byte round trip / relay floor", "BM_HprIpRoundTrip", "floor_ratio", "x",
      "- (beside TCP)");
  row("hpr-ip 31920-byte stream / TCP", "BM_HprIpStream", "ratio", "", "- (beside TCP)");
  row("hpr-ip 31920-byte stream / relay floor", "BM_HprIpStream", "floor_ratio", "",
      "- (beside TCP)");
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
