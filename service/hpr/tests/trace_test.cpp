// A link's line trace (hpr/link_capture.h) of what two HPR/IP nodes really sent, decoded by
// tshark: the activation (XID3 both ways, XID_DONE), Route Setup, the RTP connection's setup,
// data, status and close, and DISC/DM, as node A's ports saw them for its partner B (the two on
// runs of ports of their own, so that each packet's ports show). The trace must decode with no
// malformed or expert line, with the key fields the exchange had, with each sender's byte
// sequence numbers following its data, and with nothing of a stranger's. And the trace's file:
// created private, never over another unless asked, bounded by its size limit and still whole
// when it stops there. The decodes are skipped, saying so, where tshark cannot be found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/ip/udp.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "hpr/link_capture.h"
#include "hpr/rtp_connection.h"
#include "sna/ip_ports.h"
#include "sna/pcap.h"
#include "station_pair.h"
#include "test_network.h"
#include "tshark_run.h"

namespace tavrin::hpr::testing {
namespace {

namespace fs = std::filesystem;
using sna::testing::decode_fields;
using sna::testing::decode_problems;
using sna::testing::find_tshark;
using sna::testing::TraceReader;

std::vector<std::string> split(const std::string& text, char on) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, on)) parts.push_back(part);
  return parts;
}

class LineTrace : public StationPair {
 protected:
  void SetUp() override {
    StationPair::SetUp();
    // B listens on ports of its own, so that a packet's two ports differ.
    port_b_ = lease_.take_run(static_cast<int>(sna::kPortCount));
    ASSERT_NE(port_b_, 0) << lease_.error();
    settings_b_.local.first_port = static_cast<std::uint16_t>(port_b_);
    settings_a_.partner.first_port = static_cast<std::uint16_t>(port_b_);
    char folder[] = "/tmp/hpr-trace-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  // A's capture of its partner B.
  std::unique_ptr<LinkCapture> capture(const CaptureRequest& request, std::string& error) {
    return LinkCapture::start(*ports_a_, settings_a_.partner, request,
                              [this](const CaptureSummary& s) { stops_.push_back(s); }, error);
  }

  // Activates the link, opens an RTP connection, carries a_bytes from A and b_bytes from B,
  // closes it and deactivates the link. A stranger sends A a datagram meanwhile.
  void exchange(std::size_t a_bytes, std::size_t b_bytes) {
    ASSERT_TRUE(a_->start());
    ASSERT_TRUE(b_->start());
    ASSERT_TRUE(run_until(io_, [&] { return both_active(); }));
    bool opened_a = false, opened_b = false, closed_a = false, closed_b = false;
    std::uint64_t got = 0;
    auto make = [&](LinkStation& station, const sna::Tcid& tcid, const std::string& cp,
                    bool& open, bool& closed) {
      const Negotiated& n = *station.negotiated();
      RtpConnection::Events e;
      e.connected = [&open] { open = true; };
      e.closed = [&closed] { closed = true; };
      e.message = [&got](sna::Bytes&& m) { got += m.size(); };
      return std::make_unique<RtpConnection>(
          io_, settings_a_.rtp,
          RtpConnection::Identity{tcid, cp, n.tg_number, n.send_btu, n.primary},
          [&station](sna::Priority p, sna::ByteView nlp) { return station.send_nlp(p, nlp); },
          e);
    };
    auto rtp_a = make(*a_, {0, 0, 0, 1, 0, 0, 0x0A, 1}, "NET1.NODEA", opened_a, closed_a);
    auto rtp_b = make(*b_, {0, 0, 0, 2, 0, 0, 0x0B, 1}, "NET1.NODEB", opened_b, closed_b);
    on_nlp_a_ = [&](sna::ByteView nlp) { rtp_a->receive(nlp); };
    on_nlp_b_ = [&](sna::ByteView nlp) { rtp_b->receive(nlp); };
    rtp_a->start();
    rtp_b->start();
    ASSERT_TRUE(run_until(io_, [&] { return opened_a && opened_b; }));
    stranger_sends_to_a();
    ASSERT_TRUE(rtp_a->send(sna::Bytes(a_bytes, 0x41)));
    ASSERT_TRUE(rtp_b->send(sna::Bytes(b_bytes, 0x42)));
    ASSERT_TRUE(run_until(io_, [&] { return got == a_bytes + b_bytes; }));
    rtp_b->close();
    ASSERT_TRUE(run_until(io_, [&] { return closed_a && closed_b; }));
    a_->stop();
    ASSERT_TRUE(run_until(io_, [&] { return record_b_.downs == 1; }));
    io_.run_for(std::chrono::milliseconds(20));
    on_nlp_a_ = nullptr;
    on_nlp_b_ = nullptr;
  }

  void stranger_sends_to_a() {
    asio::ip::udp::socket s(io_, {asio::ip::make_address_v4(kAddressStranger), 0});
    const std::uint8_t test_frame[] = {0x04, 0x04, 0xF3};
    s.send_to(asio::buffer(test_frame),
              {asio::ip::make_address_v4(kAddressA), static_cast<std::uint16_t>(port_)});
    const auto before = ports_a_->dropped_from_strangers();
    run_until(io_, [&] { return ports_a_->dropped_from_strangers() > before; });
  }

  TraceReader reader(const std::string& tshark, const std::string& path) const {
    return {tshark, path, {port_, port_b_}};
  }

  int port_b_ = 0;
  std::string folder_;
  std::vector<CaptureSummary> stops_;
};

TEST_F(LineTrace, AnActivationAndAnRtpExchangeDecodeCleanlyWithTheirKeyFields) {
  const std::string path = folder_ + "/link.pcap";
  make_stations();
  std::string error;
  auto trace = capture({path, false, kDefaultCaptureBytes}, error);
  ASSERT_NE(trace, nullptr) << error;
  exchange(3000, 200);
  const CaptureSummary summary = trace->stop();
  EXPECT_TRUE(summary.write_error.empty()) << summary.write_error;
  EXPECT_FALSE(summary.full);
  EXPECT_TRUE(stops_.empty());
  EXPECT_EQ(fs::file_size(path), summary.bytes);

  const std::string tshark = find_tshark();
  if (tshark.empty()) GTEST_SKIP() << "tshark was not found on the PATH (Debian package tshark)";
  const auto problems = decode_problems(reader(tshark, path));
  ASSERT_TRUE(problems.has_value()) << "tshark failed";
  for (const auto& line : *problems) ADD_FAILURE() << line;

  const std::vector<std::string> names = {
      "ip.src", "ip.dst", "udp.srcport", "udp.dstport", "llc.dsap", "llc.control",
      "sna.xid.format", "sna.xid.type", "sna.xid.type3.nwnode", "sna.xid.type3.cpcp",
      "sna.xid.type3.tg", "sna.control.0e.type", "sna.control.0e.value", "sna.nlp.nhdr.sm",
      "sna.nlp.nhdr.tpf", "sna.nlp.nhdr.anr", "sna.nlp.frh", "sna.gds.type",
      "sna.nlp.thdr.optional.type", "sna.nlp.thdr.tcid", "sna.nlp.thdr.bsn", "sna.nlp.thdr.dlf",
      "sna.nlp.thdr.lmi", "sna.nlp.thdr.optional.0d.version"};
  enum Field { kSrc, kDst, kSrcPort, kDstPort, kDsap, kControl, kXidFormat, kXidType, kNwNode,
               kCpCp, kTg, kCpType, kCpName, kSm, kTpf, kAnr, kFrh, kGds, kSegments, kTcid, kBsn,
               kDlf, kLmi, kVersion };
  const auto rows = decode_fields(reader(tshark, path), names);
  ASSERT_TRUE(rows.has_value()) << "tshark failed";
  EXPECT_EQ(rows->size(), summary.datagrams);
  std::multiset<std::string> controls, cp_names, frhs, segments;
  std::set<std::string> tgs;
  int route_setups = 0, lmis = 0, xids = 0;
  std::map<std::string, std::uint32_t> next_bsn;
  for (const auto& f : *rows) {
    const std::string line = f[kSrc] + " " + f[kSrcPort] + " " + f[kControl];
    // Only A and B, each from its own port to the partner's of the same offset.
    const bool from_a = f[kSrc] == kAddressA;
    EXPECT_EQ(f[kSrc], from_a ? kAddressA : kAddressB) << line;
    EXPECT_EQ(f[kDst], from_a ? kAddressB : kAddressA) << line;
    const int src_first = from_a ? port_ : port_b_, dst_first = from_a ? port_b_ : port_;
    const int offset = std::stoi(f[kSrcPort]) - src_first;
    EXPECT_TRUE(offset >= 0 && offset < 5) << line;
    EXPECT_EQ(std::stoi(f[kDstPort]), dst_first + offset) << line;
    EXPECT_EQ(f[kDsap], "0x04") << line;
    controls.insert(f[kControl]);
    if (!f[kXidFormat].empty()) {
      ++xids;
      EXPECT_EQ(f[kXidFormat], "3") << line;
      EXPECT_EQ(f[kXidType], "2") << line;
      EXPECT_EQ(f[kNwNode], "0") << line;  // neither a network node nor CP-CP sessions
      EXPECT_EQ(f[kCpCp], "0") << line;
      EXPECT_EQ(f[kCpType], "0xf4") << line;
      tgs.insert(f[kTg]);
      cp_names.insert(f[kCpName]);
      EXPECT_EQ(f[kCpName], from_a ? "NET1.NODEA" : "NET1.NODEB") << line;
    }
    if (!f[kSm].empty()) {
      if (offset == 0) {
        EXPECT_EQ(f[kSm], "0x05") << line;  // XID_DONE: function routing, on the signal port
      } else {
        EXPECT_EQ(f[kSm], "0x06") << line;  // every NLP: ANR, on the port of its priority
        EXPECT_EQ(std::stoi(f[kTpf], nullptr, 0), 4 - offset) << line;
        EXPECT_TRUE(f[kAnr].ends_with("ff")) << line;
      }
    }
    if (!f[kFrh].empty()) frhs.insert(f[kFrh]);
    if (f[kGds] == "0x12ce") ++route_setups;
    for (const auto& type : split(f[kSegments], ',')) segments.insert(type);
    if (!f[kVersion].empty()) {
      EXPECT_EQ(f[kVersion], "0x0101") << line;
    }
    if (f[kLmi] == "1" || f[kLmi] == "True") ++lmis;
    if (!f[kTcid].empty() && f[kTcid] != "0000000000000000") {
      // Per sender and connection, each packet's BSN is the last one's plus its DLF (a packet
      // sent again starts below that and is passed over).
      const std::string stream = f[kSrc] + " " + f[kTcid];
      const auto bsn = static_cast<std::uint32_t>(std::stoul(f[kBsn], nullptr, 16));
      const auto dlf = static_cast<std::uint32_t>(std::stoul(f[kDlf], nullptr, 16));
      if (next_bsn.count(stream) != 0 && bsn >= next_bsn[stream]) {
        EXPECT_EQ(bsn, next_bsn[stream]) << line;
      }
      if (next_bsn.count(stream) == 0 || bsn >= next_bsn[stream]) next_bsn[stream] = bsn + dlf;
    }
  }
  EXPECT_GE(xids, 2);
  EXPECT_GE(controls.count("0x00bf"), 2u);  // XID3 command and response, P/F set
  EXPECT_EQ(tgs, std::set<std::string>{"0x00"});  // both proposed none
  EXPECT_GE(cp_names.count("NET1.NODEA"), 1u);
  EXPECT_GE(cp_names.count("NET1.NODEB"), 1u);
  EXPECT_EQ(frhs.count("0x03"), 1u);  // XID_DONE request and response
  EXPECT_EQ(frhs.count("0x04"), 1u);
  EXPECT_EQ(route_setups, 2);
  for (const char* type : {"0x0d", "0x10", "0x14", "0x22", "0x0e"}) {
    EXPECT_GE(segments.count(type), 1u) << type;
  }
  EXPECT_EQ(lmis, 2);
  EXPECT_GE(controls.count("0x0053"), 1u);  // DISC
  EXPECT_GE(controls.count("0x001f"), 1u);  // DM
  // Each end's stream, and the initiator's setup packet, sent with its own TCID.
  EXPECT_EQ(next_bsn.size(), 3u);
}

TEST_F(LineTrace, StopsAtItsSizeLimitSaysSoOnceAndLeavesAWholeFile) {
  const std::string path = folder_ + "/small.pcap";
  make_stations();
  std::string error;
  auto trace = capture({path, false, kLeastCaptureBytes}, error);
  ASSERT_NE(trace, nullptr) << error;
  exchange(40000, 40000);
  ASSERT_EQ(stops_.size(), 1u);
  EXPECT_TRUE(stops_[0].full);
  EXPECT_FALSE(stops_[0].writing);
  const CaptureSummary summary = trace->stop();
  EXPECT_TRUE(summary.full);
  EXPECT_TRUE(summary.write_error.empty()) << summary.write_error;
  EXPECT_LE(summary.bytes, kLeastCaptureBytes);
  EXPECT_GT(summary.datagrams, 2u);
  EXPECT_EQ(fs::file_size(path), summary.bytes);
  EXPECT_EQ(stops_.size(), 1u);

  const std::string tshark = find_tshark();
  if (tshark.empty()) GTEST_SKIP() << "tshark was not found on the PATH (Debian package tshark)";
  const auto problems = decode_problems(reader(tshark, path));
  ASSERT_TRUE(problems.has_value()) << "tshark failed";
  for (const auto& line : *problems) ADD_FAILURE() << line;
  const auto rows = decode_fields(reader(tshark, path), {"frame.number"});
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->size(), summary.datagrams);
}

TEST_F(LineTrace, TheFileIsPrivateAndNeverReplacedUnlessAsked) {
  make_stations();
  const std::string existing = folder_ + "/existing.pcap";
  std::ofstream(existing) << "the operator's own";
  fs::permissions(existing, fs::perms(0644));
  const std::string directory = folder_ + "/folder";
  fs::create_directory(directory);
  const std::string fifo = folder_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string fresh = folder_ + "/fresh.pcap";

  struct Case {
    const char* what;
    CaptureRequest request;
    const char* error;  // what the refusal says; nullptr: taken
  };
  const Case cases[] = {
      {"a relative path", {"link.pcap", true, kDefaultCaptureBytes}, "must be an absolute path"},
      {"a file that exists", {existing, false, kDefaultCaptureBytes}, "the file exists"},
      {"a folder", {directory, true, kDefaultCaptureBytes}, "cannot create"},
      {"a FIFO with no reader", {fifo, true, kDefaultCaptureBytes}, "cannot create"},
      {"a limit below the least", {fresh, false, kLeastCaptureBytes - 1}, "size limit"},
      {"a limit above the most", {fresh, false, kMostCaptureBytes + 1}, "size limit"},
      {"a new file", {fresh, false, kDefaultCaptureBytes}, nullptr},
      {"a file that exists, to overwrite", {existing, true, kDefaultCaptureBytes}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto trace = capture(c.request, error);
    if (c.error != nullptr) {
      EXPECT_EQ(trace, nullptr);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      if (c.request.path == existing) {
        EXPECT_EQ(test::read_file(existing), "the operator's own");
      }
      continue;
    }
    ASSERT_NE(trace, nullptr) << error;
    trace.reset();
    struct stat st {};
    ASSERT_EQ(::stat(c.request.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(fs::file_size(c.request.path), sna::pcap::kFileHeaderSize);
  }
  EXPECT_EQ(fs::file_size(folder_ + "/fresh.pcap"), sna::pcap::kFileHeaderSize);
}

}  // namespace
}  // namespace tavrin::hpr::testing
