// A line trace of what two HPR/IP nodes really sent, decoded by tshark: the activation (XID3 both
// ways, XID_DONE), Route Setup, the RTP connection's setup, data, status and close, and DISC/DM,
// as node A's ports saw them. The trace must decode with no malformed or expert line, with the
// key fields the exchange had, and with each sender's byte sequence numbers following its data.
// Skipped, saying so, where tshark cannot be found on the PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "hpr/rtp_connection.h"
#include "sna/ip_ports.h"
#include "sna/pcap.h"
#include "tshark_run.h"
#include "station_pair.h"

namespace tavrin::hpr::testing {
namespace {

using sna::testing::find_tshark;
using sna::testing::output_of;


std::vector<std::string> split(const std::string& text, char on) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, on)) parts.push_back(part);
  return parts;
}

TEST_F(StationPair, ATraceOfAnActivationAndAnRtpExchangeDecodesCleanlyInTshark) {
  const std::string tshark = find_tshark();
  if (tshark.empty()) GTEST_SKIP() << "tshark was not found on the PATH (Debian package tshark)";
  char folder[] = "/tmp/hpr-trace-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/link.pcap";
  sna::PcapWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path, error)) << error;

  make_stations();
  std::uint32_t second = 1700000000;
  ports_a_->set_trace([&](const TracedDatagram& d) {
    writer.write({second, static_cast<std::uint32_t>(writer_count_++), d.source.to_bytes(),
                  d.destination.to_bytes(), d.local_port, sna::precedence_tos(d.port_offset),
                  d.payload});
  });
  ASSERT_TRUE(a_->start());
  ASSERT_TRUE(b_->start());
  ASSERT_TRUE(run_until(io_, [&] { return both_active(); }));
  bool opened_a = false, opened_b = false, closed_a = false, closed_b = false;
  std::uint64_t got = 0;
  auto make = [&](LinkStation& station, const sna::Tcid& tcid, const std::string& cp, bool& open,
                  bool& closed) {
    const Negotiated& n = *station.negotiated();
    RtpConnection::Events e;
    e.connected = [&open] { open = true; };
    e.closed = [&closed] { closed = true; };
    e.message = [&got](sna::Bytes&& m) { got += m.size(); };
    return std::make_unique<RtpConnection>(
        io_, settings_a_.rtp, RtpConnection::Identity{tcid, cp, n.tg_number, n.send_btu, n.primary},
        [&station](sna::Priority p, sna::ByteView nlp) { return station.send_nlp(p, nlp); }, e);
  };
  auto rtp_a = make(*a_, {0, 0, 0, 1, 0, 0, 0x0A, 1}, "NET1.NODEA", opened_a, closed_a);
  auto rtp_b = make(*b_, {0, 0, 0, 2, 0, 0, 0x0B, 1}, "NET1.NODEB", opened_b, closed_b);
  on_nlp_a_ = [&](sna::ByteView nlp) { rtp_a->receive(nlp); };
  on_nlp_b_ = [&](sna::ByteView nlp) { rtp_b->receive(nlp); };
  rtp_a->start();
  rtp_b->start();
  ASSERT_TRUE(run_until(io_, [&] { return opened_a && opened_b; }));
  ASSERT_TRUE(rtp_a->send(sna::Bytes(3000, 0x41)));
  ASSERT_TRUE(rtp_b->send(sna::Bytes(200, 0x42)));
  ASSERT_TRUE(run_until(io_, [&] { return got == 3200; }));
  rtp_b->close();
  ASSERT_TRUE(run_until(io_, [&] { return closed_a && closed_b; }));
  a_->stop();
  ASSERT_TRUE(run_until(io_, [&] { return record_b_.downs == 1; }));
  io_.run_for(std::chrono::milliseconds(20));
  ports_a_->set_trace({});
  ASSERT_TRUE(writer.close());

  std::vector<std::string> base = {tshark, "-r", path};
  for (unsigned offset = 0; offset < sna::kPortCount; ++offset) {
    base.push_back("-d");
    base.push_back("udp.port==" + std::to_string(port_ + static_cast<int>(offset)) + ",llc");
  }
  auto with = [&](std::vector<std::string> options) {
    auto args = base;
    args.insert(args.end(), options.begin(), options.end());
    return output_of(args);
  };
  // No malformed, exception or expert line.
  const auto verbose = with({"-V"});
  ASSERT_TRUE(verbose.has_value());
  for (const auto& line : split(*verbose, '\n')) {
    std::string lower = line;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* bad : {"malformed", "[expert", "exception occurred", "dissector bug"}) {
      EXPECT_EQ(lower.find(bad), std::string::npos) << line;
    }
  }
  const auto expert = with({"-q", "-z", "expert"});
  ASSERT_TRUE(expert.has_value());
  EXPECT_EQ(expert->find_first_not_of(" \n"), std::string::npos) << *expert;

  // The key fields, frame by frame.
  const std::vector<std::string> names = {
      "ip.src", "llc.dsap", "llc.control", "sna.xid.type3.tg", "sna.control.0e.value",
      "sna.nlp.nhdr.sm", "sna.nlp.frh", "sna.gds.type", "sna.nlp.thdr.optional.type",
      "sna.nlp.thdr.tcid", "sna.nlp.thdr.bsn", "sna.nlp.thdr.dlf", "sna.nlp.thdr.lmi"};
  std::vector<std::string> options = {"-T", "fields", "-E", "occurrence=a", "-E", "aggregator=,"};
  for (const auto& n : names) {
    options.push_back("-e");
    options.push_back(n);
  }
  const auto text = with(options);
  ASSERT_TRUE(text.has_value());
  std::multiset<std::string> controls, cp_names, frhs, segments;
  std::set<std::string> tgs;
  int route_setups = 0, lmis = 0;
  std::map<std::string, std::uint32_t> next_bsn;
  for (const auto& line : split(*text, '\n')) {
    auto f = split(line, '\t');
    f.resize(names.size());
    EXPECT_EQ(f[1], "0x04") << line;
    controls.insert(f[2]);
    if (!f[3].empty()) tgs.insert(f[3]);
    if (!f[4].empty()) cp_names.insert(f[4]);
    if (!f[6].empty()) frhs.insert(f[6]);
    if (f[7] == "0x12ce") ++route_setups;
    for (const auto& type : split(f[8], ',')) segments.insert(type);
    if (f[12] == "1" || f[12] == "True") ++lmis;
    if (!f[9].empty() && f[9] != "0000000000000000") {
      // Per sender and connection, each packet's BSN is the last one's plus its DLF (a packet
      // sent again starts below that and is passed over).
      const std::string stream = f[0] + " " + f[9];
      const auto bsn = static_cast<std::uint32_t>(std::stoul(f[10], nullptr, 16));
      const auto dlf = static_cast<std::uint32_t>(std::stoul(f[11], nullptr, 16));
      if (next_bsn.count(stream) != 0 && bsn >= next_bsn[stream]) {
        EXPECT_EQ(bsn, next_bsn[stream]) << line;
      }
      if (next_bsn.count(stream) == 0 || bsn >= next_bsn[stream]) next_bsn[stream] = bsn + dlf;
    }
  }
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
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavrin::hpr::testing
