/*
 * Builds a list that pairs the field model of each frame with the exact bytes it must have. Small
 * builders fill headers and segments with common values; reference_frames() then sets single flags
 * and wraps the parts with xid_frame() or nlp(). The models set no packet or segment lengths, so
 * those appear only in the hex. Port follows the traffic: 12000 for link frames, 12001 for network
 * priority, 12002 for high priority. Frames 10 to 16 share running byte numbers, so resizing one
 * shifts the numbers in later ones.
 */
#include "reference_frames.h"

#include "sna/choices.h"
#include "sna/route_setup.h"
#include "sna/rtp_segments.h"

namespace tavrin::sna::testing {
namespace {

// Each node announces its own TCID in a connection ID segment (A in frame 10, B in frame 11), and
// the peer then puts that value in its headers. So after the setup packet, a header with kTcidB
// travels from A to B and one with kTcidA from B to A.
constexpr Tcid kTcidA = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0A, 0x01};
constexpr Tcid kTcidB = {0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x0B, 0x01};
constexpr SessionAddress kSession = {0, 0, 0, 0, 0, 0, 0, 1};
// The label stands just before the closing ff of the network header: a packet from A begins c6 00
// 81 ff 00 at network priority and c4 00 81 ff 00 at high priority.
const Bytes kLabelAtoB = {0x81};
const Bytes kLabelBtoA = {0x82};

// The response flag shows as the low bit of the second byte: an XID command is 04 04 bf and its
// response 04 05 bf. UI frames keep both defaults and give 04 04 03.
LlcHeader llc(LlcKind kind, bool response = false, bool poll_final = false) {
  LlcHeader h;
  h.kind = kind;
  h.response = response;
  h.poll_final = poll_final;
  return h;
}

Xid3 xid(std::uint32_t node_id, const std::string& cp, bool product, XidState state,
         std::uint8_t tg) {
  Xid3 x;
  x.node_id = node_id;
  x.characteristics =
      xid3::kActpuSuppression | xid3::kCpServices | xid3::kCpCpSessions | xid3::kCpNameChange;
  // The state is the only difference besides the TG number between frames 1 and 3: the byte b9
  // becomes b5.
  x.set_state(state);
  x.flags10 = xid3::kAdaptivePacingSender | xid3::kAdaptivePacingReceiver;
  x.flags12 = xid3::kNegotiationCompleteSupported;
  x.tg_number = tg;
  x.dlc_type = choice::kXidDlcTypeIp;
  // 1461 is 05b5 in the hex, the same limit that switching_a() gives as max_packet.
  x.dlc_section = llc_dlc_section(1461);
  x.control_vectors.push_back(network_name_cv(xid3::kNameTypeCp, cp));
  // This vector takes 15 bytes, which is the whole gap between the XID length of 57 (39) in A's
  // frames and 42 (2a) in B's.
  if (product) x.control_vectors.push_back(product_set_id_cv("TAVRIN01"));
  x.control_vectors.push_back(hpr_capabilities_cv());
  return x;
}

FrameModel xid_frame(bool response, const Xid3& x) {
  return {llc(LlcKind::kXid, response, true), x};
}

Nhdr anr(Priority priority, const Bytes& route) {
  Nhdr h;
  h.priority = priority;
  h.route = route;
  return h;
}

// The message flags keep their defaults, both on (30 in the flag byte), so the packet holds a
// whole message. bsn numbers bytes, not packets: it is the number of the first data byte carried.
Thdr thdr(const Tcid& tcid, std::uint32_t bsn) {
  Thdr t;
  t.tcid = tcid;
  t.bsn = bsn;
  return t;
}

// A status-only or segment-only packet: neither SOMI nor EOMI.
Thdr control(const Tcid& tcid, std::vector<Segment> segments) {
  // The byte number stays 0 because such a packet carries no data and uses up no numbers.
  Thdr t = thdr(tcid, 0);
  t.start_of_message = false;
  t.end_of_message = false;
  t.segments = std::move(segments);
  return t;
}

// The literal 0 fills the function code, which has a meaning only under function routing; frames 5
// and 6 therefore build their NlpModel directly.
FrameModel nlp(const Nhdr& nhdr, const Thdr& thdr, NlpData data) {
  return {llc(LlcKind::kUi), NlpModel{nhdr, thdr, 0, std::move(data)}};
}

// Expedited flow turns the first TH byte from 5c into 5d. A response repeats the number of the
// request it answers: frames 15 and 16 both use 2, frames 30 and 31 both use 7.
Fid5Th th(std::uint16_t snf, bool expedited = false) {
  Fid5Th t;
  t.snf = snf;
  t.expedited = expedited;
  t.session_address = kSession;
  return t;
}

Rh request(RuCategory category) {
  Rh r;
  r.category = category;
  return r;
}

// Gives a positive response; callers turn it negative by setting sdi and rti as well.
Rh response(RuCategory category) {
  Rh r;
  r.response = true;
  r.category = category;
  r.dr1 = true;
  return r;
}

// dr1 is 80 and eri is 10 in the second RH byte, so frame 14 with both has 90, while the CNOS
// request, which leaves dr1 off, has 10.
Rh fmd(bool fi, bool dr1, bool eri) {
  Rh r = request(RuCategory::kFmd);
  r.fi = fi;
  r.dr1 = dr1;
  r.eri = eri;
  return r;
}

Rh sc_request() {
  Rh r = request(RuCategory::kSc);
  // FI adds 08 to the first RH byte, giving 6b; dfc_request() leaves it off and gives 43.
  r.fi = true;
  r.dr1 = true;
  return r;
}

Rh dfc_request() {
  Rh r = request(RuCategory::kDfc);
  r.dr1 = true;
  return r;
}

Bind reference_bind() {
  Lu62BindParameters p;
  p.plu = "NETA.LUA";
  p.slu = "NETB.LUB";
  p.mode = "#INTER";
  p.session_instance = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  return make_lu62_bind(p);
}

// In the encoded Attach a mapped type is d1 and a basic one d0; sync level 1 becomes 40 and level
// 0 becomes 00.
Fmh5 attach(const std::string& tp, std::uint8_t type, std::uint8_t sync) {
  Fmh5 a;
  a.resource_type = type;
  a.sync_level = sync;
  a.tp_name = tp;
  return a;
}

// The GDS length counts itself and the ID: "HELLO" encodes as 0009 12ff and five characters, 2 + 2
// + 5 = 9.
GdsVariable gds_text(std::uint16_t id, const std::string& text) { return {id, to_ebcdic(text)}; }

Segment switching_a() {
  SwitchingSegment s;
  s.max_packet = 1461;
  s.path_switch_time = 180;
  s.alive_timer = 180;
  // Braces make a vector holding the one name type byte; parentheses would make that many zero
  // bytes instead.
  Bytes cp{xid3::kNameTypeCp};
  const Bytes name = to_ebcdic("NETA.NODEA");
  cp.insert(cp.end(), name.begin(), name.end());
  // This vector puts its length first and counts its two header bytes: 0d 0e for 11 bytes of
  // content. The CP name in the XID has key first and content length only, 0e 0b. Three zero bytes
  // then pad the 13 to a multiple of four.
  s.info_vectors.push_back(lt_cv(choice::kSwitchingCpNameKey, cp));
  s.tg_descriptors.push_back(tg_descriptor_cv(21));
  return to_segment(s);
}

Segment arb_setup() {
  ArbSegment a;
  // Segment lengths count 4-byte words including the first: four fields give 05 here, and the two
  // fields of the rate segments in frames 28 and 29 give 03.
  a.fields = {1000, 100, 10, 0};
  return to_segment(a);
}

// rseq is the number of the next byte expected, one past the last received: after bytes 0 to 91 it
// is 92, or 5c.
Segment status(std::uint32_t rseq) {
  StatusSegment s;
  s.rseq = rseq;
  return to_segment(s);
}

}  // namespace

std::vector<ReferenceFrame> reference_frames() {
  std::vector<ReferenceFrame> f;
  // Spaces in the hex only group fields and fall unevenly, so the bytes have to be compared, not
  // the text.
  auto add = [&f](int number, std::string name, std::uint16_t port, bool from_b, FrameModel model,
                  std::string hex) {
    f.push_back({number, std::move(name), port, from_b, std::move(model), std::move(hex)});
  };

  // ----- link activation -----
  add(1, "XID3 command A->B, prenegotiation", 12000, false,
      xid_frame(false, xid(0x05D00001, "NETA.NODEA", true, XidState::kPrenegotiation, 0)),
      "0404bf 323905d00001000000b9c0008000000000040505b50007 0e0bf4d5c5e3c14bd5d6c4c5c1"
      "100d00110a0000e3c1e5d9c9d5f0f1 6104e0000000");
  add(2, "XID3 response B->A, prenegotiation", 12000, true,
      xid_frame(true, xid(0x05D00002, "NETB.NODEB", false, XidState::kPrenegotiation, 0)),
      "0405bf 322a05d00002000000b9c0008000000000040505b50007 0e0bf4d5c5e3c24bd5d6c4c5c2 "
      "6104e0000000");
  add(3, "XID3 command A->B, negotiation proceeding, TG 21", 12000, false,
      xid_frame(false, xid(0x05D00001, "NETA.NODEA", true, XidState::kNegotiationProceeding, 21)),
      "0404bf 323905d00001000000b5c0008000000015040505b50007 0e0bf4d5c5e3c14bd5d6c4c5c1"
      "100d00110a0000e3c1e5d9c9d5f0f1 6104e0000000");
  add(4, "XID3 response B->A, negotiation proceeding, TG 21", 12000, true,
      xid_frame(true, xid(0x05D00002, "NETB.NODEB", false, XidState::kNegotiationProceeding, 21)),
      "0405bf 322a05d00002000000b5c0008000000015040505b50007 0e0bf4d5c5e3c24bd5d6c4c5c2 "
      "6104e0000000");
  // Function routing carries a function type and code in place of a label route, so the THDR in
  // these two models stays empty and has no bytes in the hex.
  Nhdr fr;
  fr.mode = SwitchingMode::kFunctionRouting;
  fr.function_type = nhdr::kFunctionTypeLdlc;
  add(5, "XID_DONE request", 12000, false,
      {llc(LlcKind::kUi), NlpModel{fr, {}, nhdr::kXidDoneRequest, {}}}, "040403 a610ff0003");
  add(6, "XID_DONE response", 12000, true,
      {llc(LlcKind::kUi), NlpModel{fr, {}, nhdr::kXidDoneResponse, {}}}, "040403 a610ff0004");
  add(7, "TEST command", 12000, false, {llc(LlcKind::kTest, false, true), RawBytes{{0x00, 0x01}}},
      "0404f3 0001");
  add(8, "TEST response", 12000, true, {llc(LlcKind::kTest, true, true), RawBytes{{0x00, 0x01}}},
      "0405f3 0001");

  // ----- Route Setup and the RTP connection carrying a BIND -----
  const Bytes route_body = {0x00, 0x00, 0x04, 0x46, 0x80, 0x15};
  // There is no connection yet, so no TCID is given. The 6-byte body becomes 10 (000a) with its
  // GDS length and ID, and its last byte, 15, is TG 21, the one agreed in frames 3 and 4.
  add(9, "Route Setup", 12001, false,
      nlp(anr(Priority::kNetwork, kLabelAtoB), thdr({}, 0),
          RouteSetupData{{gds::kRouteSetup, route_body}}),
      "040403 c60081ff00 0000000000000000300000050000000a00000000 000a12ce000004468015");
  Thdr setup = thdr(kTcidA, 0);
  setup.setup = true;
  setup.status_requested = true;
  setup.reply_asap = true;
  SetupSegment setup_segment;
  ConnectionIdSegment id_a;
  id_a.tcid = kTcidA;
  // The segment order is the byte order. The header length 001a is in words: 20 bytes of fixed
  // header plus segments of 8, 12, 44 and 20 make 104 bytes, or 26 words.
  setup.segments = {to_segment(setup_segment), to_segment(id_a), switching_a(), arb_setup()};
  // Frames 10 and 11 share this text because the positive response returns the whole BIND. It is
  // 77 bytes long; with 12 of TH and 3 of RH the data length is 92, or 5c.
  const std::string bind_ru =
      "31001307b0b050b187078787070706020000000000000040c0000003d3e4c1"
      "2800 07027bc9d5e3c5d9 0a0300123456789abcdef0 0904d5c5e3c14bd3e4c1 0905d5c5e3c24bd3e4c2"
      "0003d3e4c2";
  add(10, "RTP setup with BIND", 12001, false,
      nlp(anr(Priority::kNetwork, kLabelAtoB), setup,
          PiuModel{th(0, true), sc_request(), reference_bind()}),
      "040403 c60081ff00 0000000100000a017c04001a0000005c00000000"
      "020d010118000000 031000000000000100000a01"
      "0b1400001d830000000005b5000000b4000000b40d0ef4d5c5e3c14bd5d6c4c5c1000000088500010446801505"
      "220100000003e8000000640000000a00000000"
      "5d00000000000000000000016b8000" +
          bind_ru);
  Thdr reply = thdr(kTcidA, 0);
  ConnectionIdSegment id_b;
  id_b.tcid = kTcidB;
  // The reply announces B's TCID and acknowledges the 92 bytes of frame 10.
  reply.segments = {to_segment(id_b), status(0x5C), arb_setup()};
  Rh bind_response = response(RuCategory::kSc);
  bind_response.fi = true;
  add(11, "RTP reply with +RSP(BIND)", 12001, true,
      nlp(anr(Priority::kNetwork, kLabelBtoA), reply,
          PiuModel{th(0, true), bind_response, reference_bind()}),
      "040403 c60082ff00 0000000100000a01300400120000005c00000000 031000000000000200000b01"
      "050e0000000000000000005c0000000000000000 05220100000003e8000000640000000a00000000"
      "5d0000000000000000000001eb8000" +
          bind_ru);

  // ----- a mapped conversation -----
  Rh first = fmd(true, true, true);
  first.pi = true;
  first.bbi = true;
  first.cdi = true;
  // A's numbering goes on where frame 10 ended, at 5c. This packet carries 42 bytes, so the next
  // number is 86, which B acknowledges in frame 13 and A uses in frame 16.
  Thdr data12 = thdr(kTcidB, 0x5C);
  data12.status_requested = true;
  Conversation hello;
  hello.attach = attach("PAYROLL", fmh::kMapped, 1);
  hello.variables = {gds_text(gds::kApplicationData, "HELLO")};
  add(12, "Attach, mapped record, BB CD RQE1 PI", 12002, false,
      nlp(anr(Priority::kHigh, kLabelAtoB), data12, PiuModel{th(1), first, hello}),
      "040403 c40081ff00 0000000200000b01380000050000002a0000005c 5c0000010000000000000001 0b91a0"
      "120502ff0003d1004007d7c1e8d9d6d3d300 000912ffc8c5d3d3d6");
  Rh ipm_rh = response(RuCategory::kFmd);
  // An IPM is no answer to a definite response request, so DR1 goes off and only the pacing bit
  // remains: 83 01 00.
  ipm_rh.dr1 = false;
  ipm_rh.pi = true;
  // B's own numbering also starts at 5c after the 92 bytes of frame 11. The 18 bytes here lead to
  // 6e in frame 14, and the 24 there to 86 in frame 15.
  Thdr data13 = thdr(kTcidA, 0x5C);
  data13.segments = {status(0x86)};
  Ipm ipm;
  ipm.next_window = 7;
  add(13, "IPM, solicited, window 7", 12002, true,
      nlp(anr(Priority::kHigh, kLabelBtoA), data13, PiuModel{th(0), ipm_rh, ipm}),
      "040403 c40082ff00 0000000100000a013004000a000000120000005c "
      "050e000000000000000000860000000000000000"
      "5c0000000000000000000001 830100 000007");
  Conversation world;
  world.variables = {gds_text(gds::kApplicationData, "WORLD")};
  add(14, "reply record, RQE1", 12002, true,
      nlp(anr(Priority::kHigh, kLabelBtoA), thdr(kTcidA, 0x6E),
          PiuModel{th(1), fmd(false, true, true), world}),
      "040403 c40082ff00 0000000100000a0130000005000000180000006e 5c0000010000000000000001 039000"
      "000912ffe6d6d9d3c4");
  Thdr data15 = thdr(kTcidA, 0x86);
  data15.status_requested = true;
  add(15, "CONFIRM with no data: LUSTAT RQD1", 12002, true,
      nlp(anr(Priority::kHigh, kLabelBtoA), data15, PiuModel{th(2), dfc_request(), Lustat{}}),
      "040403 c40082ff00 0000000100000a013800000500000014000000865c0000020000000000000001 438000 "
      "0400060000");
  // The RU of this positive response is just the request code, 04, as with 32 for UNBIND in frame
  // 31.
  add(16, "+RSP(LUSTAT), CONFIRMED", 12002, false,
      nlp(anr(Priority::kHigh, kLabelAtoB), thdr(kTcidB, 0x86),
          PiuModel{th(2), response(RuCategory::kDfc), RawBytes{{ru::kLustat}}}),
      "040403 c40081ff00 0000000200000b013000000500000010 00000086 5c0000020000000000000001 c38000 "
      "04");
  Rh negative = response(RuCategory::kFmd);
  negative.sdi = true;
  // RTI takes the bit that ERI has in a request, so the second RH byte is 90 here too.
  negative.rti = true;
  add(17, "-RSP(0846), send error while receiving", 12002, false,
      nlp(anr(Priority::kHigh, kLabelAtoB), thdr(kTcidB, 0x8F),
          PiuModel{th(3), negative, NegativeResponse{0x08460000, {}}}),
      "040403 c40081ff00 0000000200000b0130000005000000130000008f 5c0000030000000000000001 879000 "
      "08460000");
  Conversation send_error;
  send_error.error = Fmh7{false, 0x08890000, choice::kFmh7ErrorLogFollows, {}};
  // Given as hex because two binary bytes stand before the EBCDIC text; the GDS length is 4 + 7 =
  // 11 (000b).
  send_error.variables = {{gds::kErrorLog, from_hex("0010 c5d9d9d6d9")}};
  add(18, "FMH-7 0889 with an error log", 12002, false,
      nlp(anr(Priority::kHigh, kLabelAtoB), thdr(kTcidB, 0),
          PiuModel{th(3), fmd(true, true, true), send_error}),
      "040403 c40081ff00 0000000200000b013000000500000021000000005c0000030000000000000001 0b9000"
      "07070889000080 000b12e10010c5d9d9d6d9");
  add(19, "SIGNAL, expedited", 12002, false,
      nlp(anr(Priority::kHigh, kLabelAtoB), thdr(kTcidB, 0),
          PiuModel{th(0, true), dfc_request(), Signal{}}),
      "040403 c40081ff00 0000000200000b013000000500000014000000005d0000000000000000000001 438000 "
      "c900010000");
  Rh ceb = fmd(true, true, true);
  ceb.cebi = true;
  Conversation abend;
  abend.error = Fmh7{false, 0x08640000, 0, {}};
  add(20, "DEALLOCATE ABEND: FMH-7 0864 CEB", 12002, false,
      nlp(anr(Priority::kHigh, kLabelAtoB), thdr(kTcidB, 0), PiuModel{th(4), ceb, abend}),
      "040403 c40081ff00 0000000200000b013000000500000016000000005c0000040000000000000001 0b9001 "
      "07070864000000");
  Rh basic_rh = ceb;
  basic_rh.bbi = true;
  Conversation basic;
  basic.attach = attach("PAYROLL", fmh::kBasic, 0);
  // A basic conversation carries logical records without a GDS ID: the length 0006 counts its own
  // two bytes and the four of "REC1".
  basic.records = {to_ebcdic("REC1")};
  add(21, "basic Attach and a logical record, CEB", 12002, false,
      nlp(anr(Priority::kHigh, kLabelAtoB), thdr(kTcidB, 0), PiuModel{th(5), basic_rh, basic}),
      "040403 c40081ff00 0000000200000b013000000500000027000000005c0000050000000000000001 0b9081"
      "120502ff0003d0000007d7c1e8d9d6d3d300 0006d9c5c3f1");
  Conversation rejected;
  rejected.error = Fmh7{false, 0x10086021, 0, {}};
  add(22, "Attach rejected: FMH-7 10086021 CEB", 12002, true,
      nlp(anr(Priority::kHigh, kLabelBtoA), thdr(kTcidA, 0), PiuModel{th(6), ceb, rejected}),
      "040403 c40082ff00 0000000100000a013000000500000016000000005c0000060000000000000001 0b9001 "
      "07071008602100");

  // ----- CNOS on SNASVCMG -----
  Rh cnos_rh = fmd(true, false, true);
  cnos_rh.bbi = true;
  cnos_rh.cdi = true;
  Conversation cnos_request;
  // This TP name is the two bytes 06 f1, not text, so it passes through to_host() and comes out
  // unchanged in the encoded Attach.
  cnos_request.attach = attach(to_host(Bytes{0x06, 0xF1}), fmh::kMapped, 0);
  // From here to the end of the function this variable hides the helper request(); sc_request()
  // and dfc_request() still reach the helper.
  Cnos request;
  request.session_limit = 8;
  request.source_winners = 4;
  request.target_winners = 4;
  request.mode_name = "#INTER";
  cnos_request.cnos = request;
  add(23, "CNOS request", 12001, false,
      nlp(anr(Priority::kNetwork, kLabelAtoB), thdr(kTcidB, 0),
          PiuModel{th(1), cnos_rh, cnos_request}),
      "040403 c60081ff00 0000000200000b013000000500000032000000005c0000010000000000000001 0b10a0"
      "0d0502ff0003d100000206f100 00161210020000000000080004000406 7bc9d5e3c5d9");
  Rh cnos_reply_rh = fmd(false, true, true);
  cnos_reply_rh.cebi = true;
  Conversation cnos_reply;
  // The copy keeps the mode name and the limits of 8, 4 and 4, so only the service differs from
  // the request.
  Cnos accepted = request;
  accepted.service = cnos::kReplyAccepted;
  cnos_reply.cnos = accepted;
  add(24, "CNOS reply", 12001, true,
      nlp(anr(Priority::kNetwork, kLabelBtoA), thdr(kTcidA, 0),
          PiuModel{th(1), cnos_reply_rh, cnos_reply}),
      "040403 c60082ff00 0000000100000a013000000500000025000000005c0000010000000000000001 039001"
      "001612100a0000000000080004000406 7bc9d5e3c5d9");

  // ----- RTP status and ARB -----
  StatusSegment ack;
  ack.report_number = 1;
  ack.echo = 1;
  ack.rseq = 0x1000;
  add(25, "RTP status only", 12001, false,
      nlp(anr(Priority::kNetwork, kLabelAtoB), control(kTcidB, {to_segment(ack)}),
          std::monostate{}),
      "040403 c60081ff00 0000000200000b010004000a0000000000000000 "
      "050e000000010001000010000000000000000000");
  StatusSegment gap;
  gap.gap = true;
  gap.report_number = 2;
  gap.rseq = 2000;
  // The block adds two words, so the segment length is 07 instead of 05 and the header length
  // 000c, 5 + 7 words.
  gap.blocks = {{2000, 2999}};
  add(26, "RTP status with a gap", 12001, true,
      nlp(anr(Priority::kNetwork, kLabelBtoA), control(kTcidA, {to_segment(gap)}),
          std::monostate{}),
      "040403 c60082ff00 0000000100000a010004000c0000000000000000"
      "070e800100020000000007d00000000000000000 000007d000000bb7");
  StatusSegment idle;
  idle.idle = true;
  idle.rseq = 0x1000;
  Thdr alive = control(kTcidB, {to_segment(idle)});
  alive.status_requested = true;
  add(27, "RTP idle, status requested", 12001, false,
      nlp(anr(Priority::kNetwork, kLabelAtoB), alive, std::monostate{}),
      "040403 c60081ff00 0000000200000b010804000a0000000000000000 "
      "050e400000000000000010000000000000000000");
  ArbSegment rate_request;
  rate_request.type = ArbType::kRateRequest;
  // The request correlator fills the high half of its byte (10) and the reply correlator in frame
  // 29 the low half (01).
  rate_request.request_correlator = 1;
  rate_request.fields = {50, 8000};
  add(28, "ARB rate request", 12001, false,
      nlp(anr(Priority::kNetwork, kLabelAtoB), control(kTcidB, {to_segment(rate_request)}),
          std::monostate{}),
      "040403 c60081ff00 0000000200000b01000400080000000000000000 032281100000003200001f40");
  ArbSegment rate_reply;
  rate_reply.type = ArbType::kRateReply;
  rate_reply.reply_correlator = 1;
  rate_reply.fields = {50, 0};
  add(29, "ARB rate reply, normal", 12001, true,
      nlp(anr(Priority::kNetwork, kLabelBtoA), control(kTcidA, {to_segment(rate_reply)}),
          std::monostate{}),
      "040403 c60082ff00 0000000100000a01000400080000000000000000 032241010000003200000000");

  // ----- session end, connection end, link end -----
  add(30, "UNBIND type 01", 12001, false,
      nlp(anr(Priority::kNetwork, kLabelAtoB), thdr(kTcidB, 0),
          PiuModel{th(7, true), sc_request(), Unbind{}}),
      "040403 c60081ff00 0000000200000b013000000500000011000000005d0000070000000000000001 6b8000 "
      "3201");
  Thdr last = thdr(kTcidA, 0);
  // This flag lies in the second flag byte, 80, and leaves the message flags at 30. Frame 33 has
  // segments as well, which makes that byte 84.
  last.last_message = true;
  add(31, "+RSP(UNBIND), last message", 12001, true,
      nlp(anr(Priority::kNetwork, kLabelBtoA), last,
          PiuModel{th(7, true), bind_response, RawBytes{{ru::kUnbind}}}),
      "040403 c60082ff00 0000000100000a013080000500000010000000005d0000070000000000000001 eb8000 "
      "32");
  // Copying keeps FI and DR1 on, so SDI turns eb into ef. The RU is the sense code followed by the
  // code of the refused request, 31.
  Rh bind_negative = bind_response;
  bind_negative.sdi = true;
  bind_negative.rti = true;
  add(32, "-RSP(BIND) 0835", 12001, true,
      nlp(anr(Priority::kNetwork, kLabelBtoA), thdr(kTcidA, 0),
          PiuModel{th(0, true), bind_negative, NegativeResponse{0x08350012, {ru::kBind}}}),
      "040403 c60082ff00 0000000100000a013000000500000014000000005d0000000000000000000001 ef9000 "
      "0835001231");
  ConnectionFaultSegment fault;
  fault.sense = 0x80020000;
  Thdr failed = control(kTcidB, {to_segment(fault)});
  failed.last_message = true;
  add(33, "RTP connection fault", 12001, false,
      nlp(anr(Priority::kNetwork, kLabelAtoB), failed, std::monostate{}),
      "040403 c60081ff00 0000000200000b01008400070000000000000000 0212000080020000");
  add(34, "DISC command", 12000, false, {llc(LlcKind::kDisc, false, true), std::monostate{}},
      "040453");
  add(35, "DM response", 12000, true, {llc(LlcKind::kDm, true, true), std::monostate{}}, "04051f");

  // ----- one PIU over two NLPs, and two ANR labels -----
  Bytes big = encode_gds(gds::kApplicationData, to_ebcdic(std::string(40, 'X')));
  // The full variable is 44 bytes (002c). Cutting it to 15 keeps that length field but only 11 of
  // the 40 characters; frame 38 brings the other 29.
  big.resize(15);
  Thdr first_part = thdr(kTcidB, 1000);
  first_part.end_of_message = false;
  add(37, "PIU split: first NLP", 12002, false,
      nlp(anr(Priority::kHigh, kLabelAtoB), first_part,
          PiuModel{th(8), fmd(false, true, true), RawBytes{big}}),
      "040403 c40081ff00 0000000200000b01200000050000001e000003e8 5c0000080000000000000001 039000"
      "002c12ffe7e7e7e7e7e7e7e7e7e7e7");
  // The first part carried 12 + 3 + 15 = 30 bytes from number 1000, so this one starts at 1030
  // (0406). It continues the same PIU and has no TH or RH of its own.
  Thdr last_part = thdr(kTcidB, 1030);
  last_part.start_of_message = false;
  last_part.status_requested = true;
  add(38, "PIU split: last NLP", 12002, false,
      nlp(anr(Priority::kHigh, kLabelAtoB), last_part, RawBytes{Bytes(29, 0xE7)}),
      "040403 c40081ff00 0000000200000b01180000050000001d00000406"
      "e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7e7");
  Conversation hop;
  hop.variables = {gds_text(gds::kApplicationData, "HOP")};
  // Each label here takes two bytes, so the network header grows from 5 to 8 bytes.
  add(39, "two 2-byte ANR labels", 12002, false,
      nlp(anr(Priority::kHigh, {0x80, 0x21, 0x80, 0x42}), thdr(kTcidB, 1070),
          PiuModel{th(9), fmd(false, true, true), hop}),
      "040403 c40080218042ff00 0000000200000b013000000500000016 0000042e 5c0000090000000000000001 "
      "039000"
      "000712ffc8d6d7");
  return f;
}

}  // namespace tavrin::sna::testing
