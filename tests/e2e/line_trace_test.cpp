// A line trace an operator takes of an hpr-ip link (tavrinctl trace-link): NODEA and ENLU
// (program_pair.h) on an hpr-ip link LINKAE, a DOCFETCH copy and an order carried over it
// while NODEA traces it, and tshark over the file. The trace must decode with no malformed,
// cut-short or expert line, and with the key fields of what crossed: LLC SAP and UI frames,
// each NLP an ANR one on the port of its priority and ending its ANR field with X'FF', both
// ends' addresses and ports, each sender's byte sequence numbers following its data (and what
// NODEA received, packets sent again included, covering its partner's stream), and FID5
// session traffic (TH and RH) inside. Skipped, saying so, where tshark cannot be found.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "program_pair.h"
#include "test_network.h"
#include "tshark_run.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;
using sna::testing::decode_fields;
using sna::testing::decode_problems;
using sna::testing::find_tshark;
using sna::testing::TraceReader;

// The first ports the harness gave LINKAE's two ends, from the network file it wrote.
std::vector<int> linkae_ports(const std::string& network_file) {
  const std::string text = read_file(network_file);
  static const std::regex ends(
      R"re(name = "LINKAE"\s*\nnodes = \[[^\]]*\]\s*\n)re"
      R"re(addresses = \["127\.0\.0\.1:(\d+)", "127\.0\.0\.1:(\d+)"\])re");
  std::smatch match;
  if (!std::regex_search(text, match, ends)) return {};
  return {std::stoi(match[1]), std::stoi(match[2])};
}

TEST(LineTrace, ADocfetchCopyAndAnOrderOverAnHprIpLinkDecodeCleanlyInTshark) {
  TestNetwork net(program_pair("addresses = [\"127.0.0.1:24701\", \"127.0.0.1:24702\"]\n"
                               "kind = \"hpr-ip\"\n"));
  ASSERT_TRUE(net.started()) << net.start_log();
  const std::vector<int> ports = linkae_ports(net.network_file());
  ASSERT_EQ(ports.size(), 2u) << read_file(net.network_file());
  const RunResult up = net.ctl({"link", "start", "LINKAE", "--node", "NODEA", "--wait=30"});
  ASSERT_EQ(up.exit_code, 0) << up.out << up.err;

  const std::string path = net.runtime_dir() + "/linkae.pcap";
  const RunResult start = net.ctl({"trace-link", "LINKAE", "--pcap", path, "--node", "NODEA"});
  ASSERT_EQ(start.exit_code, 0) << start.out << start.err;
  EXPECT_EQ(start.out, "line trace of LINKAE: writing " + path + " (at most 104857600 bytes)\n");
  // A second trace of the link, and a trace over the file, are refused.
  const RunResult again =
      net.ctl({"trace-link", "LINKAE", "--pcap", path + "2", "--node", "NODEA"});
  EXPECT_EQ(again.exit_code, 1) << again.out << again.err;
  EXPECT_NE(again.err.find("already"), std::string::npos) << again.err;
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  carry_programs(net);

  // A stop that names another file is refused, and the trace goes on.
  const RunResult other =
      net.ctl({"trace-link", "LINKAE", "--stop", "--pcap", path + "2", "--node", "NODEA"});
  EXPECT_EQ(other.exit_code, 1) << other.out << other.err;
  EXPECT_EQ(other.err, "tavrinctl: trace link: link LINKAE is traced to " + path + ", not " +
                           path + "2\n");
  const RunResult stop = net.ctl({"trace-link", "LINKAE", "--stop", "--node", "NODEA"});
  ASSERT_EQ(stop.exit_code, 0) << stop.out << stop.err;
  std::smatch counted;
  const std::string said = stop.out;
  ASSERT_TRUE(std::regex_search(said, counted,
                                std::regex("stopped: ([0-9]+) datagrams, ([0-9]+) bytes in ")))
      << said;
  const auto datagrams = std::stoul(counted[1]);
  EXPECT_EQ(fs::file_size(path), std::stoull(counted[2]));
  EXPECT_EQ(net.ctl({"trace-link", "LINKAE", "--stop", "--node", "NODEA"}).exit_code, 1);

  // Over the file again, bounded: it stops writing at its limit, and says so.
  const std::string small = net.runtime_dir() + "/small.pcap";
  fs::copy_file(path, small);
  ASSERT_EQ(net.ctl({"trace-link", "LINKAE", "--pcap", small, "--overwrite", "--limit", "4K",
                     "--node", "NODEA"}).exit_code, 0);
  const RunResult pings = net.ctl({"ping", "ENLU", "--node", "NODEA", "--count", "40"});
  EXPECT_EQ(pings.exit_code, 0) << pings.out << pings.err;
  EXPECT_TRUE(wait_for_text(net.runtime_dir() + "/logs/NODEA.log",
                            "line trace of link LINKAE stopped writing " + small +
                                ": it reached its size limit of 4096 bytes"));
  const RunResult full = net.ctl({"trace-link", "LINKAE", "--stop", "--node", "NODEA"});
  EXPECT_EQ(full.exit_code, 0) << full.out << full.err;
  EXPECT_NE(full.out.find("it had stopped writing at its size limit of 4096 bytes"),
            std::string::npos) << full.out;
  EXPECT_LE(fs::file_size(small), 4096u);

  const std::string tshark = find_tshark();
  if (tshark.empty()) GTEST_SKIP() << "tshark was not found on the PATH (Debian package tshark)";
  const TraceReader reader{tshark, path, ports};
  const auto problems = decode_problems(reader);
  ASSERT_TRUE(problems.has_value()) << "tshark failed";
  for (const auto& line : *problems) ADD_FAILURE() << line;
  const std::vector<std::string> names = {
      "udp.srcport", "udp.dstport", "llc.dsap", "llc.control", "sna.nlp.nhdr.sm",
      "sna.nlp.nhdr.tpf", "sna.nlp.nhdr.anr", "sna.nlp.thdr.tcid", "sna.nlp.thdr.bsn",
      "sna.nlp.thdr.dlf", "sna.th.fid", "sna.th.mpf", "sna.rh.0"};
  enum Field { kSrcPort, kDstPort, kDsap, kControl, kSm, kTpf, kAnr, kTcid, kBsn, kDlf, kFid,
               kMpf, kRh };
  const auto rows = decode_fields(reader, names);
  ASSERT_TRUE(rows.has_value()) << "tshark failed";
  EXPECT_EQ(rows->size(), datagrams);
  int fid5 = 0;
  std::map<std::string, std::uint32_t> next_bsn;
  std::map<std::string, std::vector<std::pair<std::uint64_t, std::uint64_t>>> covered;
  for (const auto& f : *rows) {
    const std::string line = f[kSrcPort] + " -> " + f[kDstPort] + " " + f[kControl];
    const int src = std::stoi(f[kSrcPort]), dst = std::stoi(f[kDstPort]);
    const bool from_a = src >= ports[0] && src < ports[0] + 5;
    const int offset = src - (from_a ? ports[0] : ports[1]);
    EXPECT_TRUE(offset >= 0 && offset < 5) << line;
    EXPECT_EQ(dst, (from_a ? ports[1] : ports[0]) + offset) << line;
    EXPECT_EQ(f[kDsap], "0x04") << line;
    if (f[kSm].empty()) continue;
    EXPECT_EQ(f[kSm], "0x06") << line;
    EXPECT_GE(offset, 1) << line;
    EXPECT_EQ(std::stoi(f[kTpf], nullptr, 0), 4 - offset) << line;
    EXPECT_TRUE(f[kAnr].ends_with("ff")) << line;
    if (!f[kFid].empty()) {
      ++fid5;
      EXPECT_EQ(f[kFid], "0x05") << line;
      EXPECT_EQ(f[kMpf], "3") << line;
      EXPECT_FALSE(f[kRh].empty()) << line;
    }
    if (!f[kTcid].empty()) {
      const std::string stream = std::string(from_a ? "A " : "B ") + f[kTcid];
      const auto bsn = static_cast<std::uint32_t>(std::stoul(f[kBsn], nullptr, 16));
      const auto dlf = static_cast<std::uint32_t>(std::stoul(f[kDlf], nullptr, 16));
      // What NODEA sent shows as it went: each new packet's BSN is the last one's plus its DLF
      // (one sent again starts below that). What it received may have lost packets on the way
      // in, which come again later: together they still cover the stream.
      if (from_a && next_bsn.count(stream) != 0 && bsn >= next_bsn[stream]) {
        EXPECT_EQ(bsn, next_bsn[stream]) << line;
      }
      if (next_bsn.count(stream) == 0 || bsn >= next_bsn[stream]) next_bsn[stream] = bsn + dlf;
      if (dlf > 0) covered[stream].emplace_back(bsn, bsn + dlf);
    }
  }
  // The copy's records and the order's, each a PIU.
  EXPECT_GE(fid5, 10);
  EXPECT_GE(next_bsn.size(), 2u);
  for (auto& [stream, spans] : covered) {
    std::sort(spans.begin(), spans.end());
    std::uint64_t reached = spans.front().first;
    for (const auto& [from, to] : spans) {
      EXPECT_LE(from, reached) << stream << ": bytes " << reached << "-" << from
                               << " never crossed";
      reached = std::max<std::uint64_t>(reached, to);
    }
  }
}

}  // namespace
}  // namespace tavrin::test
