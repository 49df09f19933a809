// The pcap writer, and what Wireshark's dissector makes of the library's frames: the reference
// frames and a representative exchange (XID3 both ways, XID_DONE, TEST, Route Setup, an RTP
// connection opened with a BIND and its response, a mapped Attach, pacing, confirm, FMH-7,
// CNOS, status, ARB, UNBIND, DISC) are written to a pcap, decoded with tshark, and every frame
// must decode without a malformed or expert line and with the key fields the frame was built
// with. The tshark checks are skipped, saying so, where tshark cannot be found on the PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "reference_frames.h"
#include "sna/ip_ports.h"
#include "sna/pcap.h"
#include "tshark_run.h"
#include "sna/rtp_segments.h"

namespace tavrin::sna::testing {
namespace {

// Node A is the sender unless a reference frame sets from_b.
constexpr Ipv4Address kNodeA = {10, 0, 0, 1};
constexpr Ipv4Address kNodeB = {10, 0, 0, 2};

// The hex helpers pad to a fixed width because expected values are compared with tshark's output
// as text: 5 must read "0x05", not "0x5".
std::string hex8(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", v);
  return text;
}
std::string hex16(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", v);
  return text;
}
// The longest result, "0x" and eight digits, takes 11 bytes with its terminator.
std::string hex32(std::uint32_t v) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}
std::string flag(bool on) { return on ? "1" : "0"; }

// Adds the bytes as big-endian 16-bit words in ones' complement, as the IP and UDP checksums do.
// Over data that already includes a correct checksum the result is 0xFFFF, so the tests need not
// compute the checksum themselves.
std::uint16_t sum_words(ByteView bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += (bytes[i] << 8) | bytes[i + 1];
  // An odd last byte is the high half of a word padded with zero.
  if (bytes.size() % 2 != 0) sum += bytes.back() << 8;
  while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  // The carries have been folded back in by now: 0xFFFE + 0x0003 = 0x10001 becomes 0x0001 + 1 =
  // 0x0002.
  return static_cast<std::uint16_t>(sum);
}

// Checks one small record byte by byte, so a mistake in the writer shows up even where tshark is
// not installed.
TEST(Pcap, FileHeaderAndRecordLayout) {
  EXPECT_EQ(to_hex(pcap_file_header()), "d4c3b2a1020004000000000000000000ffff000065000000");
  const Bytes payload = from_hex("0404f30001");
  const Bytes record =
      pcap_record({7, 9, kNodeA, kNodeB, 12002, 12002, precedence_tos(2), payload}, 0x1234);
  ASSERT_EQ(record.size(), pcap::kRecordHeaderSize + 20 + 8 + payload.size());
  // The record header is little-endian: the time 7 and 9, then the length twice. 0x21 is 33, the
  // 20 bytes of IP header, 8 of UDP header and 5 of payload.
  EXPECT_EQ(to_hex(ByteView(record).first(16)), "07000000090000002100000021000000");
  const ByteView ip = ByteView(record).subspan(16, 20);
  // Unlike the record header, the packet is in network byte order: the same 33 reads 0021 here,
  // followed by the identification 0x1234 passed in above.
  EXPECT_EQ(to_hex(ip.first(10)), "45800021123440004011");
  EXPECT_EQ(sum_words(ip), 0xFFFF);  // the IP header checksum holds
  // The UDP header starts after 16 bytes of record header and 20 of IP header.
  const ByteView udp = ByteView(record).subspan(36);
  // Both ports are 12002, which is 0x2EE2, and the length 0x000D is 8 bytes of header plus 5 of
  // payload.
  EXPECT_EQ(to_hex(udp.first(6)), "2ee22ee2000d");
  // The UDP checksum also covers a pseudo header that is never sent: both addresses, a zero, the
  // protocol and the UDP length. It has to be rebuilt here for the sum to come out.
  Bytes pseudo(kNodeA.begin(), kNodeA.end());
  pseudo.insert(pseudo.end(), kNodeB.begin(), kNodeB.end());
  // The length's high byte can be a plain zero because this datagram is only 13 bytes long.
  pseudo.insert(pseudo.end(), {0, pcap::kProtocolUdp, 0, static_cast<std::uint8_t>(udp.size())});
  pseudo.insert(pseudo.end(), udp.begin(), udp.end());
  EXPECT_EQ(sum_words(pseudo), 0xFFFF);  // the UDP checksum holds
  // One byte above the limit gives an empty record, not a shortened one.
  EXPECT_TRUE(
      pcap_record({0, 0, kNodeA, kNodeB, 12001, 12001, 0, Bytes(pcap::kMaxPayload + 1)}, 1).empty());
}

// The argument is the port's offset from the first port. Precedence is the top three bits of the
// TOS byte, so 0xC0 is 6, 0x80 is 4, 0x40 is 2 and 0x20 is 1. Offsets 0 and 1 share the highest
// value used here.
TEST(Pcap, PrecedenceByPort) {
  EXPECT_EQ(precedence_tos(0), 0xC0);
  EXPECT_EQ(precedence_tos(1), 0xC0);
  EXPECT_EQ(precedence_tos(2), 0x80);
  EXPECT_EQ(precedence_tos(3), 0x40);
  EXPECT_EQ(precedence_tos(4), 0x20);
  EXPECT_EQ(priority_port_offset(Priority::kNetwork), 1u);
  EXPECT_EQ(priority_port_offset(Priority::kLow), 4u);
}


// Builds argument lists for tshark; running them is left to output_of.
struct Tshark {
  std::string program;
  // Maps each port of the range to the LLC dissector, so the decode does not depend on which ports
  // tshark knows by itself.
  std::vector<std::string> decode_as() const {
    std::vector<std::string> args;
    for (unsigned port = 0; port < kPortCount; ++port) {
      args.push_back("-d");
      args.push_back("udp.port==" + std::to_string(kDefaultFirstPort + port) + ",llc");
    }
    return args;
  }
  // The options come last, after the input file and the port mappings that all runs share.
  std::vector<std::string> command(const std::string& file,
                                   std::vector<std::string> options) const {
    std::vector<std::string> args = {program, "-r", file};
    for (auto& a : decode_as()) args.push_back(a);
    for (auto& o : options) args.push_back(std::move(o));
    return args;
  }
};

// The control byte of a U frame, from the LLC's own table (not the encoder's).
unsigned control_byte(const LlcHeader& h) {
  // These are the values with the poll/final bit clear; the return adds it as 0x10, so a TEST with
  // it set is 0xE3 | 0x10 = 0xF3. A kind missing from the table makes at() throw instead of
  // yielding a wrong byte.
  const std::map<LlcKind, unsigned> base = {{LlcKind::kUi, 0x03},   {LlcKind::kXid, 0xAF},
                                            {LlcKind::kTest, 0xE3}, {LlcKind::kDisc, 0x43},
                                            {LlcKind::kDm, 0x0F},   {LlcKind::kUa, 0x63}};
  return base.at(h.kind) | (h.poll_final ? 0x10 : 0);
}

// The key fields of a frame, as tshark prints them, from the model it was built from.
std::vector<std::pair<std::string, std::string>> expected_fields(const ReferenceFrame& frame) {
  std::vector<std::pair<std::string, std::string>> e;
  // The encoded frame is used only to measure lengths; the other expected values come from the
  // model or from constants.
  const Bytes bytes = encode_frame(frame.model);
  const auto& m = frame.model;
  e.emplace_back("llc.dsap", hex8(m.llc.dsap));
  e.emplace_back("llc.ssap.cr", flag(m.llc.response));
  e.emplace_back("llc.control", hex16(control_byte(m.llc)));
  if (const auto* x = std::get_if<Xid3>(&m.information)) {
    e.emplace_back("sna.xid.format", "3");
    e.emplace_back("sna.xid.type", "2");
    // The XID's length covers everything after the LLC header.
    e.emplace_back("sna.xid.len", std::to_string(bytes.size() - llc::kUHeaderSize));
    e.emplace_back("sna.xid.type3.state", hex16(static_cast<unsigned>(x->state())));
    e.emplace_back("sna.xid.type3.nwnode", flag(x->has(xid3::kNetworkNode)));
    e.emplace_back("sna.xid.type3.cpcp", flag(x->has(xid3::kCpCpSessions)));
    e.emplace_back("sna.xid.type3.tg", hex8(x->tg_number));
    // The length byte counts itself, hence one more than the section's contents.
    e.emplace_back("sna.xid.type3.dlen", std::to_string(x->dlc_section.size() + 1));
    // A frame can carry several control vectors, and tshark is asked to join repeated fields with
    // commas, so the keys are joined the same way and in the same order.
    std::string keys;
    for (const auto& cv : x->control_vectors) keys += (keys.empty() ? "" : ",") + hex8(cv.key);
    e.emplace_back("sna.control.key", keys);
    e.emplace_back("sna.control.0e.type", hex8(xid3::kNameTypeCp));
    // An XID3 model used here must carry a network name vector that parses, since the result is
    // used directly.
    e.emplace_back("sna.control.0e.value",
                   parse_network_name(*x->find(xid3::kCvNetworkName))->name);
  }
  const auto* nlp = std::get_if<NlpModel>(&m.information);
  // Frames without an NLP, such as XID3 and TEST, have no more fields to check.
  if (nlp == nullptr) return e;
  e.emplace_back("sna.nlp.nhdr.sm", hex8(static_cast<unsigned>(nlp->nhdr.mode)));
  e.emplace_back("sna.nlp.nhdr.tpf", hex8(static_cast<unsigned>(nlp->nhdr.priority)));
  // A function routing NLP carries a function header in place of a transport header, so none of
  // the fields below apply to it.
  if (nlp->nhdr.mode == SwitchingMode::kFunctionRouting) {
    e.emplace_back("sna.nlp.frh", hex8(nlp->function_header));
    return e;
  }
  // Decoding the frame again is a simple way to learn how long the NLP's data is. The result views
  // bytes, which must stay alive while it is used.
  const auto decoded = decode_nlp(ByteView(bytes).subspan(llc::kUHeaderSize));
  // The transport header is what remains after taking off the LLC header, the data and the network
  // header. The last is its fixed part, the route, one byte for the route's end mark and the bytes
  // after it.
  const std::size_t thdr_size =
      bytes.size() - llc::kUHeaderSize - decoded->data.size() -
      (nhdr::kRoute + nlp->nhdr.route.size() + 1 + choice::kNhdrBytesAfterRoute);
  const Thdr& t = nlp->thdr;
  // The model holds the route without its closing 0xFF, while tshark shows it included.
  e.emplace_back("sna.nlp.nhdr.anr", to_hex(nlp->nhdr.route) + "ff");
  e.emplace_back("sna.nlp.thdr.tcid", to_hex(t.tcid));
  // The offset counts 4-byte words: a 20-byte transport header is given as 0x0005.
  e.emplace_back("sna.nlp.thdr.offset", hex16(static_cast<unsigned>(thdr_size / 4)));
  e.emplace_back("sna.nlp.thdr.dlf", hex32(static_cast<std::uint32_t>(decoded->data.size())));
  e.emplace_back("sna.nlp.thdr.bsn", hex32(t.bsn));
  e.emplace_back("sna.nlp.thdr.setupi", flag(t.setup));
  e.emplace_back("sna.nlp.thdr.somi", flag(t.start_of_message));
  e.emplace_back("sna.nlp.thdr.eomi", flag(t.end_of_message));
  e.emplace_back("sna.nlp.thdr.sri", flag(t.status_requested));
  e.emplace_back("sna.nlp.thdr.rasapi", flag(t.reply_asap));
  e.emplace_back("sna.nlp.thdr.lmi", flag(t.last_message));
  // This indicator has no field in the model; it follows from whether there are optional segments.
  e.emplace_back("sna.nlp.thdr.osi", flag(!t.segments.empty()));
  std::string types;
  for (const auto& s : t.segments) types += (types.empty() ? "" : ",") + hex8(s.type);
  // With no segments there is no type to look for, so no expectation is added.
  if (!types.empty()) e.emplace_back("sna.nlp.thdr.optional.type", types);
  // Each segment adds its expectations under fixed names. This needs at most one segment of a type
  // per frame, because tshark would join the values of two while each expectation holds one.
  for (const auto& s : t.segments) {
    if (s.type == rtp::kSetupSegment) {
      e.emplace_back("sna.nlp.thdr.optional.0d.version", hex16(parse_setup(s)->version));
      e.emplace_back("sna.nlp.thdr.optional.0d.arb",
                     flag((parse_setup(s)->flags & rtp::kSetupArb) != 0));
    }
    if (s.type == rtp::kConnectionIdSegment) {
      e.emplace_back("sna.nlp.thdr.optional.10.tcid", to_hex(parse_connection_id(s)->tcid));
    }
    if (s.type == rtp::kSwitchingSegment) {
      // Both keys are constants: the point is that tshark finds the two subfields inside the
      // segment.
      e.emplace_back("sna.nlp.thdr.optional.14.si.key", hex8(rtp::kSwitchingInfoKey));
      e.emplace_back("sna.nlp.thdr.optional.14.rr.key", hex8(rtp::kReturnRouteKey));
    }
    if (s.type == rtp::kStatusSegment) {
      const auto st = parse_status(s).value();
      e.emplace_back("sna.nlp.thdr.optional.0e.rseq", hex32(st.rseq));
      // The count is not stored in the model; it is the number of received blocks.
      e.emplace_back("sna.nlp.thdr.optional.0e.nabsp", std::to_string(st.blocks.size()));
      e.emplace_back("sna.nlp.thdr.optional.0e.gap", flag(st.gap));
      e.emplace_back("sna.nlp.thdr.optional.0e.idle", flag(st.idle));
      e.emplace_back("sna.nlp.thdr.optional.0e.sync", hex16(st.report_number));
      e.emplace_back("sna.nlp.thdr.optional.0e.echo", hex16(st.echo));
    }
    if (s.type == rtp::kArbSegment) {
      const auto arb = parse_arb(s).value();
      e.emplace_back("sna.nlp.thdr.optional.22.type", hex8(static_cast<unsigned>(arb.type)));
      e.emplace_back("sna.nlp.thdr.optional.22.raa", hex8(arb.action));
      e.emplace_back("sna.nlp.thdr.optional.22.arb", hex8(arb.mode));
      e.emplace_back("sna.nlp.thdr.optional.22.field1", std::to_string(arb.fields[0]));
      e.emplace_back("sna.nlp.thdr.optional.22.field2", std::to_string(arb.fields[1]));
      // The two correlators are expected only outside ARB setup segments.
      if (arb.type != ArbType::kSetup) {
        e.emplace_back("sna.nlp.thdr.optional.22.ratereq", std::to_string(arb.request_correlator));
        e.emplace_back("sna.nlp.thdr.optional.22.raterep", std::to_string(arb.reply_correlator));
      }
    }
  }
  // The TH and RH fields are checked only in a packet that starts a message; other packets are
  // left out even when their model holds a PIU.
  if (const auto* piu = std::get_if<PiuModel>(&nlp->data); piu != nullptr && t.start_of_message) {
    e.emplace_back("sna.th.fid", hex8(5));
    e.emplace_back("sna.th.mpf", std::to_string(static_cast<unsigned>(piu->th.mpf)));
    e.emplace_back("sna.th.efi", flag(piu->th.expedited));
    e.emplace_back("sna.th.snf", std::to_string(piu->th.snf));
    e.emplace_back("sna.th.sa", to_hex(piu->th.session_address));
    const Rh& r = piu->rh;
    // These indicators are checked on requests and responses alike; the ones that depend on the
    // direction follow below.
    for (const auto& [name, on] :
         std::initializer_list<std::pair<const char*, bool>>{{"rri", r.response},
                                                             {"fi", r.fi},
                                                             {"sdi", r.sdi},
                                                             {"bci", r.bci},
                                                             {"eci", r.eci},
                                                             {"dr1", r.dr1},
                                                             {"dr2", r.dr2},
                                                             {"qri", r.qri},
                                                             {"pi", r.pi}}) {
      e.emplace_back(std::string("sna.rh.") + name, flag(on));
    }
    e.emplace_back("sna.rh.ru_category", hex8(static_cast<unsigned>(r.category)));
    // Responses are checked for rti alone, and the indicators in the other branch are looked for
    // only on requests.
    if (r.response) {
      e.emplace_back("sna.rh.rti", flag(r.rti));
    } else {
      for (const auto& [name, on] :
           std::initializer_list<std::pair<const char*, bool>>{{"lcci", r.lcci},
                                                               {"eri", r.eri},
                                                               {"rlwi", r.rlwi},
                                                               {"bbi", r.bbi},
                                                               {"ebi", r.ebi},
                                                               {"cdi", r.cdi},
                                                               {"csi", r.csi},
                                                               {"edi", r.edi},
                                                               {"pdi", r.pdi},
                                                               {"cebi", r.cebi}}) {
        e.emplace_back(std::string("sna.rh.") + name, flag(on));
      }
    }
  }
  if (std::holds_alternative<RouteSetupData>(nlp->data))
    e.emplace_back("sna.gds.type", hex16(gds::kRouteSetup));
  return e;
}

// Collects each name once, in the order first seen. One tshark run can then serve frames of
// different kinds, since a frame lacking a field gets an empty column that nobody compares.
std::vector<std::string> field_names(const std::vector<ReferenceFrame>& frames) {
  std::vector<std::string> names = {"frame.number", "ip.src", "udp.dstport"};
  for (const auto& frame : frames) {
    for (const auto& [name, value] : expected_fields(frame)) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return names;
}

// Gives each test its own temporary folder and a located tshark. The helpers work in sequence:
// write makes the pcap, then expect_clean and expect_key_fields each run tshark on it.
class TsharkDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    tshark_.program = find_tshark();
    if (tshark_.program.empty()) {
      // Skipping in SetUp also keeps the test body from running, so the helpers can rely on a
      // program being set.
      GTEST_SKIP()
          << "tshark was not found on the PATH (Debian package tshark); the pcap is not decoded";
    }
    // This must be a writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/sna-pcap-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    // TearDown also runs after a skip or a failed mkdtemp, when folder_ is still empty and there
    // is nothing to remove.
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // Writes one packet per frame, in order, so row i of tshark's output belongs to frames[i]. It
  // uses EXPECT because ASSERT needs a function returning void.
  std::string write(const std::string& name, const std::vector<ReferenceFrame>& frames) {
    const std::string path = folder_ + "/" + name;
    PcapWriter writer;
    std::string error;
    EXPECT_TRUE(writer.open(path, error)) << error;
    // A constant start time, one second more per frame, keeps the file's contents independent of
    // the clock.
    std::uint32_t second = 1700000000;
    for (const auto& frame : frames) {
      const Bytes bytes = encode_frame(frame.model);
      const Ipv4Address from = frame.from_b ? kNodeB : kNodeA;
      const Ipv4Address to = frame.from_b ? kNodeA : kNodeB;
      // The TOS follows from the port's offset, so a frame on the third port of the range gets
      // precedence_tos(2).
      EXPECT_TRUE(writer.write({second++, 0, from, to, frame.port, frame.port,
                                precedence_tos(frame.port - kDefaultFirstPort), bytes}));
    }
    // The file has to be closed before tshark reads it, or the last records might still be in a
    // buffer.
    EXPECT_TRUE(writer.close());
    return path;
  }

  // No malformed, exception or expert line in the full decode, and nothing in the expert table.
  void expect_clean(const std::string& path) {
    const auto verbose = output_of(tshark_.command(path, {"-V"}));
    ASSERT_TRUE(verbose.has_value()) << "tshark -V failed";
    std::istringstream lines(*verbose);
    std::string line;
    while (std::getline(lines, line)) {
      // The search runs on a lower-case copy so that capitals do not matter, while a failure
      // prints the original line.
      std::string lower = line;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (const char* bad : {"malformed", "[expert", "exception occurred", "dissector bug"}) {
        EXPECT_EQ(lower.find(bad), std::string::npos) << line;
      }
    }
    // The expert summary is a second check: -q drops the packet list, so with nothing to report
    // only blanks or newlines may remain.
    const auto expert = output_of(tshark_.command(path, {"-q", "-z", "expert"}));
    ASSERT_TRUE(expert.has_value());
    EXPECT_EQ(expert->find_first_not_of(" \n"), std::string::npos) << *expert;
  }

  // Per frame, the fields tshark decoded, by name.
  std::vector<std::map<std::string, std::string>> fields(const std::string& path,
                                                         const std::vector<std::string>& names) {
    // Asks for all occurrences of a field, joined with commas, which is the form expected_fields
    // builds its lists in. Columns are separated by tshark's default, a tab.
    std::vector<std::string> options = {"-T", "fields", "-E", "occurrence=a", "-E", "aggregator=,"};
    for (const auto& n : names) {
      options.push_back("-e");
      options.push_back(n);
    }
    const auto text = output_of(tshark_.command(path, options));
    EXPECT_TRUE(text.has_value()) << "tshark -T fields failed";
    std::vector<std::map<std::string, std::string>> rows;
    // After a failed run the text is empty and so are the rows, which the caller's row count check
    // then reports.
    std::istringstream lines(text.value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
      std::map<std::string, std::string> row;
      std::size_t start = 0;
      for (const auto& n : names) {
        // Empty columns must keep their place: "3", tab, tab, "0x01" gives "3", "" and "0x01" to
        // three names in turn. If a line ends early, start stays at its end and the remaining
        // names get empty strings.
        const std::size_t tab = line.find('\t', start);
        row[n] = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        start = tab == std::string::npos ? line.size() : tab + 1;
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  void expect_key_fields(const std::string& path, const std::vector<ReferenceFrame>& frames) {
    const auto rows = fields(path, field_names(frames));
    // This has to stop the function on a mismatch, because the loop indexes rows by frame number.
    ASSERT_EQ(rows.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i + 1) + " (reference " +
                   std::to_string(frames[i].number) + " " + frames[i].name + ")");
      const auto& row = rows[i];
      for (const auto& [name, value] : expected_fields(frames[i])) {
        // at() succeeds because field_names collected its names from these same frames.
        EXPECT_EQ(row.at(name), value) << name;
      }
      // An NLP goes on the port of its transmission priority.
      const auto* nlp = std::get_if<NlpModel>(&frames[i].model.information);
      // The port is worked out from the priority in the network header, not taken from frame.port,
      // so a frame placed on the wrong port is caught.
      if (nlp != nullptr && nlp->nhdr.mode == SwitchingMode::kAnr) {
        EXPECT_EQ(row.at("udp.dstport"),
                  std::to_string(kDefaultFirstPort + priority_port_offset(nlp->nhdr.priority)));
      }
    }
  }

  Tshark tshark_;
  std::string folder_;
};

TEST_F(TsharkDecode, ReferenceFramesDecodeCleanlyWithTheirKeyFields) {
  const auto frames = reference_frames();
  const std::string path = write("reference.pcap", frames);
  expect_clean(path);
  expect_key_fields(path, frames);
}

// The exchange: reference frames in the order a link, a connection and a conversation run,
// with the byte sequence numbers of one stream per sender and connection.
std::vector<ReferenceFrame> exchange() {
  // These are reference numbers, not positions in the list. Each must exist, since the search
  // result is used directly, and changing the list can change the count the test below expects.
  const int order[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                       16, 17, 18, 19, 23, 24, 25, 27, 28, 29, 30, 31, 34, 35};
  const auto all = reference_frames();
  std::vector<ReferenceFrame> frames;
  // The next byte sequence number per sender and TCID. The sender is part of the key because each
  // direction of a connection numbers its own bytes.
  std::map<std::pair<bool, Tcid>, std::uint32_t> next;
  for (const int number : order) {
    auto frame = *std::find_if(all.begin(), all.end(),
                               [number](const auto& f) { return f.number == number; });
    if (auto* nlp = std::get_if<NlpModel>(&frame.model.information);
        nlp != nullptr && nlp->nhdr.mode == SwitchingMode::kAnr) {
      // Encoded before the number is replaced, which does no harm: only the data's length is
      // wanted, and the sequence number does not affect it.
      const Bytes bytes = encode_frame(frame.model);
      const auto decoded = decode_nlp(ByteView(bytes).subspan(llc::kUHeaderSize));
      // A stream seen for the first time starts at 0. With 100 bytes of data in its first packet
      // the next one gets 100, and a packet without data leaves the number where it is.
      auto& bsn = next[{frame.from_b, nlp->thdr.tcid}];
      nlp->thdr.bsn = bsn;
      bsn += static_cast<std::uint32_t>(decoded->data.size());
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Checks the numbering twice: expect_key_fields compares it with the models, and the loop below
// recomputes it from tshark's output alone.
TEST_F(TsharkDecode, AnExchangeDecodesCleanlyAndItsByteSequenceNumbersFollowTheData) {
  const auto frames = exchange();
  const std::string path = write("exchange.pcap", frames);
  expect_clean(path);
  expect_key_fields(path, frames);
  // As tshark reads them: each packet's BSN is the last one's plus its DLF, per sender and TCID.
  const auto rows =
      fields(path, {"ip.src", "sna.nlp.thdr.tcid", "sna.nlp.thdr.bsn", "sna.nlp.thdr.dlf"});
  std::map<std::string, std::uint32_t> expected;
  int checked = 0;
  for (const auto& row : rows) {
    // Frames without a transport header have no TCID and belong to no stream.
    if (row.at("sna.nlp.thdr.tcid").empty()) continue;
    const std::string stream = row.at("ip.src") + " " + row.at("sna.nlp.thdr.tcid");
    // Base 16 lets stoul accept the "0x" that tshark prints in front.
    const auto bsn =
        static_cast<std::uint32_t>(std::stoul(row.at("sna.nlp.thdr.bsn"), nullptr, 16));
    const auto dlf =
        static_cast<std::uint32_t>(std::stoul(row.at("sna.nlp.thdr.dlf"), nullptr, 16));
    // The first packet of a stream only sets the starting point; later ones are compared and
    // counted.
    if (expected.count(stream) != 0) {
      EXPECT_EQ(bsn, expected[stream]) << stream;
      ++checked;
    }
    expected[stream] = bsn + dlf;
  }
  // The exact count shows that the comparisons really took place; without it, empty columns would
  // let the loop pass having checked nothing.
  EXPECT_EQ(checked, 15);
}

}  // namespace
}  // namespace tavrin::sna::testing
