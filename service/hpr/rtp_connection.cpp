/*
 * Runs both ends of one reliable message stream as a state machine driven by three inputs: calls
 * from the owner, packets handed to receive, and two timers. Outgoing messages pass from queue_
 * through pump into unacked_, and leave it when on_status sees them acknowledged; incoming bytes
 * pass through on_data, wait in held_ while there is a gap, and are joined in message_ by deliver.
 * BSNs are kept as 64-bit counts, cut to 32 bits when sent and restored by widen. Steps that may
 * complete a close end in try_finish, which decides when to send LMI and when the connection is
 * closed.
 */
#include "rtp_connection.h"

#include <algorithm>

#include "sna/choices.h"
#include "sna/route_setup.h"
#include "sna/xid3.h"

namespace tavrin::hpr {
namespace {

using sna::Segment;

// The NHDR of a one-hop packet: two fixed bytes, one ANR label, X'FF', what follows the route.
constexpr std::size_t kNhdrSize = 2 + 1 + 1 + sna::choice::kNhdrBytesAfterRoute;
// A status segment without blocks, as every packet that asks for status carries one.
constexpr std::size_t kStatusSize = sna::rtp::kStatusBlocks;
// Blocks above a gap one status names, at most; the rest show in a later one.
constexpr std::size_t kMaxBlocks = 64;
// The ARB setup fields: the initial rate, its increment and minimum (their meaning is not
// confirmed; these are the values of the reference frames).
constexpr std::uint32_t kArbSetupFields[] = {1000, 100, 10, 0};
constexpr std::size_t kMaxRequestsKept = 1024;
// The retransmit timer never goes below this, however short the round trips measured.
constexpr std::chrono::milliseconds kRetransmitFloor{10};
// Status is asked for at least once every this part of the send window, so that a loss shows
// within about a round trip.
constexpr std::uint32_t kRequestsPerWindow = 32;

bool zero(const sna::Tcid& tcid) {
  return std::all_of(tcid.begin(), tcid.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

// The role picks the ANR label: each end routes its packets with the label that leads to the
// other. The retransmit interval starts at the full setting and shrinks once a round trip has been
// measured.
RtpConnection::RtpConnection(asio::io_context& io, RtpSettings settings, Identity identity,
                             SendNlp send, Events events)
    : io_(io),
      settings_(settings),
      identity_(std::move(identity)),
      send_(std::move(send)),
      events_(std::move(events)),
      partner_label_(identity_.initiator ? sna::choice::kAnrLabelToResponder
                                         : sna::choice::kAnrLabelToInitiator),
      retransmit_timer_(io),
      alive_timer_(io),
      retransmit_interval_(settings_.retransmit_timer) {}

// The timer handlers hold their own copy of the shared pointer, so the flag can still be read
// after this object is gone.
RtpConnection::~RtpConnection() { *alive_ = false; }

void RtpConnection::start() {
  if (state_ != State::kIdle || !identity_.initiator) return;
  state_ = State::kRouteSetup;
  send_route_setup();
  arm_retransmit();
}

// True means queued, not sent: before the connection is open the pieces wait for opened to pump
// them. With room for 1000 bytes, a message of 2500 becomes pieces of 1000, 1000 and 500, the
// first marked as start and the last as end; a message that fits in one piece carries both marks.
bool RtpConnection::send(sna::ByteView message) {
  if (message.empty() || closing_ || state_ == State::kClosing || state_ == State::kClosed ||
      state_ == State::kFailed) {
    return false;
  }
  const std::size_t room = data_room();
  for (std::size_t at = 0; at < message.size(); at += room) {
    const std::size_t n = std::min(room, message.size() - at);
    const auto piece = message.subspan(at, n);
    queue_.push_back({sna::Bytes(piece.begin(), piece.end()), at == 0, at + n == message.size()});
    queued_bytes_ += n;
  }
  pump();
  return true;
}

void RtpConnection::close() {
  closing_ = true;
  try_finish();
}

// The partner is told only in the open and closing states, since before them its TCID may not be
// known. No event is called here: give_up adds it for failures this end detects itself.
void RtpConnection::fail(std::uint32_t sense) {
  if (state_ == State::kClosed || state_ == State::kFailed) return;
  if (state_ == State::kOpen || state_ == State::kClosing) {
    sna::ConnectionFaultSegment fault;
    fault.sense = sense;
    send_control({sna::to_segment(fault)}, false);
  }
  state_ = State::kFailed;
  retransmit_timer_.cancel();
  alive_timer_.cancel();
}

// ----- sending -----

std::size_t RtpConnection::data_room() const {
  // Room for a status segment is kept in every data packet, because whether a piece will ask for
  // status is settled only when pump sends it, or sends it again. The result is at least 1, so
  // that the loop in send always advances.
  const std::size_t overhead = kNhdrSize + sna::thdr::kFixedSize + kStatusSize;
  return identity_.max_nlp > overhead + 1 ? identity_.max_nlp - overhead : 1;
}

// The BSN set here is that of the next new byte, which control packets keep and send_data
// overwrites. On an LMI packet it therefore tells the partner where this end's data stops.
sna::Thdr RtpConnection::header(bool to_partner) const {
  sna::Thdr t;
  t.tcid = to_partner ? partner_tcid_ : identity_.tcid;
  t.start_of_message = false;
  t.end_of_message = false;
  t.bsn = static_cast<std::uint32_t>(next_bsn_);
  return t;
}

// The callers ignore the result: a data packet that could not go stays in unacked_ and is
// recovered like one lost on the way.
bool RtpConnection::transmit(sna::Priority priority, const sna::Thdr& thdr, sna::ByteView data) {
  sna::Nhdr nhdr;
  nhdr.mode = sna::SwitchingMode::kAnr;
  nhdr.priority = priority;
  nhdr.route = {partner_label_};
  const sna::Bytes nlp = sna::encode_nlp(nhdr, thdr, data);
  // Counted even when the packet is then refused, so sent_packets_ is an order of attempts.
  // Packet::sent_index and Request::sent_index are both taken from it before this increment, and
  // on_status depends on the two being comparable.
  ++sent_packets_;
  ++counters_.packets_sent;
  if (nlp.empty() || nlp.size() > identity_.max_nlp) {
    ++counters_.oversized;
    return false;
  }
  return send_(priority, nlp);
}

void RtpConnection::send_route_setup() {
  sna::Thdr t;  // no connection yet: a zero TCID
  t.bsn = 0;
  transmit(sna::Priority::kNetwork, t, sna::encode_route_setup(identity_.tg_number));
}

sna::Segment RtpConnection::arb_setup() const {
  sna::ArbSegment arb;
  arb.type = sna::ArbType::kSetup;
  arb.fields.assign(std::begin(kArbSetupFields), std::end(kArbSetupFields));
  return sna::to_segment(arb);
}

// Carries this end's own TCID in the header, as the partner's is not known until its reply. It can
// be built afresh for each retry, since no data goes before the connection is open and the BSN is
// still 0.
void RtpConnection::send_setup() {
  sna::Thdr t = header(false);
  t.setup = true;
  t.status_requested = true;
  t.reply_asap = true;
  sna::ConnectionIdSegment id;
  id.tcid = identity_.tcid;
  sna::SwitchingSegment switching;
  switching.max_packet = identity_.max_nlp;
  const auto alive = std::chrono::duration_cast<std::chrono::seconds>(settings_.alive_timer);
  // The segment takes whole seconds and the cast truncates, so a setting of 500 ms would become 0;
  // it is sent as 1 instead.
  switching.alive_timer = static_cast<std::uint32_t>(std::max<std::int64_t>(1, alive.count()));
  switching.path_switch_time = switching.alive_timer;
  sna::Bytes cp{sna::xid3::kNameTypeCp};
  const sna::Bytes name = sna::to_ebcdic(identity_.cp_name);
  cp.insert(cp.end(), name.begin(), name.end());
  switching.info_vectors.push_back(sna::lt_cv(sna::choice::kSwitchingCpNameKey, cp));
  switching.tg_descriptors.push_back(sna::tg_descriptor_cv(identity_.tg_number));
  t.segments = {sna::to_segment(sna::SetupSegment{}), sna::to_segment(id),
                sna::to_segment(switching), arb_setup()};
  transmit(sna::Priority::kNetwork, t);
}

void RtpConnection::send_setup_reply() {
  // Sent with the initiator's TCID, which it gave as its own.
  sna::Thdr t = header(true);
  sna::ConnectionIdSegment id;
  id.tcid = identity_.tcid;
  t.segments = {sna::to_segment(id), own_status(false, 0, false), arb_setup()};
  transmit(sna::Priority::kNetwork, t);
}

// Each call uses up a report number. A caller that asks for status must call note_request before
// the next own_status, because that files the request under the current number.
sna::Segment RtpConnection::own_status(bool idle, std::uint16_t echo, bool blocks) {
  sna::StatusSegment s;
  s.idle = idle;
  s.report_number = ++report_number_;
  s.echo = echo;
  s.rseq = static_cast<std::uint32_t>(rseq_);
  s.gap = blocks && !held_.empty();
  if (!blocks) return sna::to_segment(s);
  for (const auto& [bsn, held] : held_) {
    const auto begin = static_cast<std::uint32_t>(bsn);
    const auto end = static_cast<std::uint32_t>(bsn + held.data.size());
    // Held packets that touch are reported as one block: 2000 to 3000 and 3000 to 4000 become 2000
    // to 4000, while one starting at 5000 opens a second block. The map's order by BSN makes
    // comparing with the last block enough.
    if (!s.blocks.empty() && s.blocks.back().end == begin) {
      s.blocks.back().end = end;
    } else if (s.blocks.size() < kMaxBlocks) {
      s.blocks.push_back({begin, end});
    } else {
      break;
    }
  }
  return sna::to_segment(s);
}

// Used for first sending and for resending alike. The packet is the entry in unacked_, so the new
// sent_index is kept there and marks this latest sending as the one that later statuses are judged
// against.
void RtpConnection::send_data(std::uint64_t bsn, Packet& packet, bool request_status) {
  sna::Thdr t = header(true);
  t.bsn = static_cast<std::uint32_t>(bsn);
  t.start_of_message = packet.som;
  t.end_of_message = packet.eom;
  packet.sent_index = sent_packets_;
  if (request_status) {
    // Only the room kStatusSize keeps: the blocks go in the status this end answers with.
    t.status_requested = true;
    t.segments.push_back(own_status(false, 0, false));
    note_request();
  }
  transmit(sna::Priority::kHigh, t, packet.data);
}

void RtpConnection::send_control(std::vector<sna::Segment> segments, bool request_status,
                                 bool idle, bool last) {
  sna::Thdr t = header(true);
  t.segments = std::move(segments);
  t.last_message = last;
  if (request_status) {
    t.status_requested = true;
    t.segments.push_back(own_status(idle, 0, false));
    note_request();
  }
  transmit(sna::Priority::kNetwork, t);
}

// Must run before transmit counts the packet, so that a request and the data packet carrying it
// get the same index. The limit keeps the map from growing while the partner answers nothing.
void RtpConnection::note_request() {
  requests_[report_number_] = {sent_packets_, std::chrono::steady_clock::now()};
  if (requests_.size() > kMaxRequestsKept) requests_.erase(requests_.begin());
}

// For example, a first round trip of 100 ms gives a variation of 50 and an interval of 100 + 4 *
// 50 = 300 ms. A second of 60 ms has an error of 40, so the variation falls to 47.5, the smoothed
// time to 95, and the interval to 285 ms.
void RtpConnection::measured(std::chrono::steady_clock::duration round_trip) {
  // Smoothed round trip and its variation, as TCP keeps them (RFC 6298's gains of 1/8 and 1/4).
  if (!measured_) {
    smoothed_rtt_ = round_trip;
    rtt_variation_ = round_trip / 2;
    measured_ = true;
  } else {
    const auto error = round_trip > smoothed_rtt_ ? round_trip - smoothed_rtt_
                                                  : smoothed_rtt_ - round_trip;
    rtt_variation_ += (error - rtt_variation_) / 4;
    smoothed_rtt_ += (round_trip - smoothed_rtt_) / 8;
  }
  // The cast truncates, so the 999 microseconds added first round the interval up to the next
  // millisecond.
  const auto wanted = std::chrono::duration_cast<std::chrono::milliseconds>(
      smoothed_rtt_ + 4 * rtt_variation_ + std::chrono::microseconds(999));
  // The lower bound is itself held to the setting: with a setting below 10 ms the bounds would
  // otherwise cross, which std::clamp does not allow.
  retransmit_interval_ = std::clamp<std::chrono::milliseconds>(
      wanted, std::min(kRetransmitFloor, settings_.retransmit_timer), settings_.retransmit_timer);
}

void RtpConnection::send_status(std::uint16_t echo) {
  ++counters_.statuses_sent;
  send_control({own_status(false, echo, true)}, false);
}

// Moves pieces from the queue to unacked_ while the window has room. Each size goes from
// queued_bytes_ to in_flight_, so outstanding stays the same until an acknowledgement comes.
void RtpConnection::pump() {
  if (state_ != State::kOpen) return;
  while (!queue_.empty() && in_flight_ < settings_.send_window) {
    Chunk chunk = std::move(queue_.front());
    queue_.pop_front();
    const std::uint64_t bsn = next_bsn_;
    const std::size_t size = chunk.data.size();
    next_bsn_ += size;
    queued_bytes_ -= size;
    in_flight_ += size;
    since_request_ += size;
    // With a window of 65536 the share is 2048 bytes, so pieces of 1400 ask at every second one.
    // Asking when the queue runs dry or the window fills matters because no later packet may
    // follow to bring an answer.
    const bool request = queue_.empty() || in_flight_ >= settings_.send_window ||
                         since_request_ >= settings_.send_window / kRequestsPerWindow;
    if (request) since_request_ = 0;
    Packet& packet = unacked_[bsn];
    packet = {std::move(chunk.data), chunk.som, chunk.eom, 0};
    send_data(bsn, packet, request);
  }
  // A running timer is left alone; restarting it for each new packet would let steady sending put
  // off the detection of a loss.
  if (!unacked_.empty() && !retransmit_armed_) arm_retransmit();
}

// ----- receiving -----

void RtpConnection::receive(sna::ByteView bytes) {
  const auto nlp = sna::decode_nlp(bytes);
  if (!nlp || nlp->nhdr.mode != sna::SwitchingMode::kAnr) {
    ++counters_.dropped;
    return;
  }
  on_packet(*nlp);
}

// The order of the tests matters: Route Setup and setup packets are taken first because they do
// not carry this end's TCID, and everything after them must.
void RtpConnection::on_packet(const sna::Nlp& nlp) {
  const sna::Thdr& t = nlp.thdr;
  if (state_ == State::kFailed) return;
  if (zero(t.tcid) && !t.setup && sna::decode_route_setup(nlp.data).ok()) {
    if (!identity_.initiator) {
      // Each Route Setup is answered, not just the first, since a repeated one means that the
      // earlier answer may have been lost. The initiator acts on an answer only while it waits for
      // one, so late copies do not restart the setup.
      send_route_setup();  // the answer
    } else if (state_ == State::kRouteSetup) {
      state_ = State::kSetup;
      // The setup packet gets its own full count of retries, whatever Route Setup used up.
      retries_ = backoffs_ = 0;
      send_setup();
      arm_retransmit();
    }
    return;
  }
  const auto* id_segment = sna::find_segment(t, sna::rtp::kConnectionIdSegment);
  // A missing segment becomes a decode error, so the tests below need not tell it from a malformed
  // one.
  const auto id = id_segment ? sna::parse_connection_id(*id_segment)
                             : sna::Decoded<sna::ConnectionIdSegment>(
                                   sna::DecodeError{sna::Fault::kTruncated, 0});
  if (t.setup) {
    if (identity_.initiator || !id) {
      ++counters_.dropped;
      return;
    }
    // The reply is addressed with this TCID, so it has to be stored first. A repeated setup is
    // answered again, but only the first opens the connection.
    partner_tcid_ = id->tcid;
    send_setup_reply();
    if (state_ == State::kIdle) opened();
    return;
  }
  if (t.tcid != identity_.tcid) {
    ++counters_.dropped;
    return;
  }
  // The first packet that carries the partner's connection ID answers the setup. There is no
  // return here: the same packet's status and ARB segments are handled below, now in the open
  // state.
  if (state_ == State::kSetup && id) {
    partner_tcid_ = id->tcid;
    opened();
  }
  if (state_ == State::kClosed) {
    if (t.last_message) send_control({}, false, false, true);  // the partner lost our LMI
    return;
  }
  // This includes data that overtakes the setup reply: without the partner's TCID nothing can be
  // answered, so it is dropped and left for the partner to send again.
  if (state_ != State::kOpen && state_ != State::kClosing) {
    ++counters_.dropped;
    return;
  }
  ++counters_.packets_received;
  heard_ = true;
  probes_ = 0;

  std::uint16_t echo = 0;
  for (const Segment& segment : t.segments) {
    switch (segment.type) {
      case sna::rtp::kStatusSegment:
        if (const auto status = sna::parse_status(segment)) {
          echo = status->report_number;
          on_status(*status);
        }
        break;
      case sna::rtp::kArbSegment:
        if (const auto arb = sna::parse_arb(segment)) on_arb(*arb);
        break;
      case sna::rtp::kConnectionFaultSegment:
        if (const auto fault = sna::parse_connection_fault(segment)) {
          // The partner already knows of the failure, so no fault segment goes back. The state is
          // set before the event so that the handler finds the connection failed.
          state_ = State::kFailed;
          retransmit_timer_.cancel();
          alive_timer_.cancel();
          if (events_.failed) events_.failed("the partner failed the connection", fault->sense);
          return;
        }
        break;
      default: break;  // what RTP does not know it skips
    }
    // A status may have completed the close, and a handler called on the way may have failed the
    // connection; the rest of the packet then no longer counts.
    if (state_ == State::kFailed || state_ == State::kClosed) return;
  }
  if (!nlp.data.empty()) on_data(t, nlp.data);
  if (state_ == State::kFailed) return;
  if (t.last_message && !partner_done_) {
    partner_done_ = true;
    // An LMI packet without data carries the BSN after the partner's last byte: after 5000 bytes
    // it is 5000, and try_finish waits for rseq_ to reach it. Setting closing_ makes this end
    // finish too: new messages are refused, queued ones still go.
    partner_end_ = widen(t.bsn, rseq_);
    closing_ = true;
  }
  // Answered after the data was taken, so that the RSEQ and blocks cover the packet that asked.
  if (t.status_requested) send_status(echo);
  try_finish();
}

// Picks the 64-bit value nearest to near whose low 32 bits are bsn, right while the two lie within
// 2^31 of each other. With near at 4294967312 (low part 16) and bsn 4294967280, the difference is
// -32 and the result 4294967280, just before the wrap. A value that would fall below zero becomes
// 0.
std::uint64_t RtpConnection::widen(std::uint32_t bsn, std::uint64_t near) const {
  const auto diff = static_cast<std::int32_t>(bsn - static_cast<std::uint32_t>(near));
  const auto wide = static_cast<std::int64_t>(near) + diff;
  return wide < 0 ? 0 : static_cast<std::uint64_t>(wide);
}

// Suppose packets of 1000 bytes start at 0, 1000, 2000 and 3000, the last asked for status, and
// the second was lost. The answer has RSEQ 1000 and a block from 2000 to 4000: the first loop
// drops 0, the second drops 2000 and 3000, and 1000 went before the request, so it alone is sent
// again.
void RtpConnection::on_status(const sna::StatusSegment& status) {
  const std::uint64_t base = unacked_.empty() ? next_bsn_ : unacked_.begin()->first;
  const std::uint64_t rseq = widen(status.rseq, base);
  bool progress = false;
  auto drop = [&](std::map<std::uint64_t, Packet>::iterator it) {
    in_flight_ -= it->second.data.size();
    progress = true;
    return unacked_.erase(it);
  };
  for (auto it = unacked_.begin();
       it != unacked_.end() && it->first + it->second.data.size() <= rseq;) {
    it = drop(it);
  }
  for (const auto& block : status.blocks) {
    const std::uint64_t begin = widen(block.begin, base);
    const std::uint64_t end = widen(block.end, base);
    for (auto it = unacked_.lower_bound(begin);
         it != unacked_.end() && it->first + it->second.data.size() <= end;) {
      it = drop(it);
    }
  }
  if (progress) retries_ = backoffs_ = 0;
  // What went before the request this status answers, and is still not there, was lost (or is
  // late): it goes again, and only it.
  const auto request = requests_.find(status.echo);
  if (request != requests_.end()) {
    // Report numbers are never reused: the echo names the one request it answers, resent or not.
    measured(std::chrono::steady_clock::now() - request->second.at);
    const std::uint64_t before = request->second.sent_index;
    // Lower-numbered requests go as well. A late answer to one of them still acknowledges data
    // above, but measures nothing and resends nothing.
    requests_.erase(requests_.begin(), std::next(request));
    std::vector<std::uint64_t> missing;
    for (const auto& [bsn, packet] : unacked_) {
      // The packet that carried the request has an equal index and is left out, as are packets
      // sent since. A resent packet gets a new index, so an answer to a request from before its
      // resending does not send it once more.
      if (packet.sent_index < before) missing.push_back(bsn);
    }
    for (std::size_t i = 0; i < missing.size(); ++i) {
      ++counters_.packets_resent;
      // Only the last of the resent packets asks for status, so one answer covers them all.
      send_data(missing[i], unacked_[missing[i]], i + 1 == missing.size());
    }
  }
  // Data got through, so the timer starts afresh, the freed window is filled, and a waiting close
  // may now go ahead.
  if (progress) {
    arm_retransmit();
    pump();
    try_finish();
  }
}

void RtpConnection::on_data(const sna::Thdr& t, sna::ByteView data) {
  const std::uint64_t bsn = widen(t.bsn, rseq_);
  const std::uint64_t end = bsn + data.size();
  if (end <= rseq_) {
    ++counters_.duplicates;
    return;
  }
  if (bsn > rseq_) {
    // The window is measured from rseq_ to the packet's end, which bounds what held_ can take. A
    // packet beyond it is discarded and counted with the duplicates; the sender finds it missing
    // from the status and sends it again.
    if (end - rseq_ > settings_.receive_window || held_.count(bsn) != 0) {
      ++counters_.duplicates;
      return;
    }
    held_[bsn] = {sna::Bytes(data.begin(), data.end()), t.start_of_message, t.end_of_message};
    held_bytes_ += data.size();
    return;
  }
  // A packet may overlap what was already delivered: with rseq_ at 3000, one covering 2500 to 3500
  // has its first 500 bytes cut. Its start mark is dropped with them, or deliver would clear the
  // part of the message already gathered.
  const std::size_t skip = rseq_ - bsn;
  // Advanced before deliver, because the message handler may call send, and a status sent from
  // there must already report these bytes.
  rseq_ = end;
  deliver(data.subspan(skip), t.start_of_message && skip == 0, t.end_of_message);
  while (!held_.empty() && held_.begin()->first <= rseq_ && state_ != State::kFailed) {
    // Taking the node out of the map keeps its bytes alive here while the handler runs. The state
    // is tested on each turn because that handler may have failed the connection.
    auto node = held_.extract(held_.begin());
    const std::uint64_t first = node.key();
    Held& held = node.mapped();
    held_bytes_ -= held.data.size();
    const std::uint64_t held_end = first + held.data.size();
    if (held_end <= rseq_) continue;
    const std::size_t cut = rseq_ - first;
    rseq_ = held_end;
    deliver(sna::ByteView(held.data).subspan(cut), held.som && cut == 0, held.eom);
  }
}

void RtpConnection::deliver(sna::ByteView data, bool som, bool eom) {
  if (som) message_.clear();
  message_.insert(message_.end(), data.begin(), data.end());
  if (eom) {
    // The buffer is emptied before the handler runs, so the handler owns the whole message and the
    // next one starts clean.
    sna::Bytes whole = std::move(message_);
    message_.clear();
    if (events_.message) events_.message(std::move(whole));
  }
}

void RtpConnection::on_arb(const sna::ArbSegment& arb) {
  // Only requests are answered; the partner's ARB setup and its replies have no effect here. The
  // reply returns the request's correlator, by which the partner can match it, and its first
  // field, or 0 when it has none.
  if (arb.type != sna::ArbType::kRateRequest && arb.type != sna::ArbType::kBoth) return;
  sna::ArbSegment reply;
  reply.type = sna::ArbType::kRateReply;
  reply.action = static_cast<std::uint8_t>(sna::ArbAction::kNormal);
  reply.reply_correlator = arb.request_correlator;
  reply.fields = {arb.fields.empty() ? 0 : arb.fields[0], 0};
  ++counters_.rate_replies_sent;
  send_control({sna::to_segment(reply)}, false);
}

// ----- state -----

void RtpConnection::opened() {
  state_ = State::kOpen;
  retries_ = backoffs_ = 0;
  retransmit_timer_.cancel();
  retransmit_armed_ = false;
  // Counts opening as a sign of life, so the first alive period passes without a probe.
  heard_ = true;
  arm_alive();
  if (events_.connected) events_.connected();
  pump();
  try_finish();
}

// May be called at any time and does nothing until the conditions hold. Since send refuses
// messages once closing_ is set, an empty queue and no unacknowledged packet mean that the BSN on
// the LMI is final.
void RtpConnection::try_finish() {
  if (!closing_ || (state_ != State::kOpen && state_ != State::kClosing)) return;
  if (!queue_.empty() || !unacked_.empty()) return;
  if (!lmi_sent_) {
    lmi_sent_ = true;
    state_ = State::kClosing;
    send_control({}, true, false, true);
    arm_retransmit();
  }
  // Both directions must be finished: the partner has sent its LMI and every byte before its end
  // has arrived. If this end's LMI was lost, on_packet still answers the partner's repeated one in
  // the closed state.
  if (partner_done_ && rseq_ >= partner_end_) {
    state_ = State::kClosed;
    retransmit_timer_.cancel();
    alive_timer_.cancel();
    if (events_.closed) events_.closed();
  }
}

// The event comes last, when the state is already failed and the timers are cancelled.
void RtpConnection::give_up(const std::string& reason) {
  fail(sna::choice::kRtpFailureSense);
  if (events_.failed) events_.failed(reason, sna::choice::kRtpFailureSense);
}

std::chrono::milliseconds RtpConnection::retransmit_wait() const {
  // Doubling from the measured interval for each try without progress, up to 8 times the
  // setting; tries count towards the limit once the wait has reached the setting.
  const auto ceiling = settings_.retransmit_timer * 8;
  auto wait = retransmit_interval_;
  // With a setting of 1000 ms and a measured interval of 100, the waits run 100, 200, 400, 800,
  // 1600, 3200, 6400 and then stay at 8000.
  for (unsigned i = 0; i < backoffs_ && wait < ceiling; ++i) wait *= 2;
  return std::min(wait, ceiling);
}

void RtpConnection::arm_retransmit() {
  retransmit_armed_ = true;
  // Setting a new expiry cancels a wait still pending. Its handler then gets an error and returns
  // before touching retransmit_armed_, which now belongs to the new wait.
  retransmit_timer_.expires_after(retransmit_wait());
  retransmit_timer_.async_wait([this, alive = alive_](const std::error_code& ec) {
    if (!*alive) return;  // queued before its owner was destroyed
    if (ec) return;
    retransmit_armed_ = false;
    on_retransmit();
  });
}

void RtpConnection::on_retransmit() {
  switch (state_) {
    case State::kRouteSetup:
    case State::kSetup:
      ++backoffs_;
      // A retry limit of 3 allows three repeats; the fourth expiry gives up.
      if (++retries_ > settings_.retry_limit) {
        return give_up(state_ == State::kRouteSetup ? "the partner does not answer Route Setup"
                                                    : "the partner does not answer the setup");
      }
      state_ == State::kRouteSetup ? send_route_setup() : send_setup();
      return arm_retransmit();
    case State::kOpen:
    case State::kClosing: {
      const bool awaiting_lmi = lmi_sent_ && !partner_done_;
      if (unacked_.empty() && !awaiting_lmi) return;
      // Judged before backoffs_ grows, so it concerns the wait that has just run out. With a
      // setting of 1000 ms and an interval of 100, the tries after 100, 200, 400 and 800 ms are
      // free and the one after 1600 is the first to count.
      const bool counts = retransmit_wait() >= settings_.retransmit_timer;
      ++backoffs_;
      if (counts && ++retries_ > settings_.retry_limit) {
        return give_up("the partner does not acknowledge");
      }
      if (!unacked_.empty()) {
        // One packet serves as a probe instead of the whole window. Its new index is higher than
        // that of the packets before it, so the answer lets on_status resend exactly those still
        // missing.
        auto last = std::prev(unacked_.end());
        ++counters_.packets_resent;
        send_data(last->first, last->second, true);
      } else {
        send_control({}, true, false, true);
      }
      return arm_retransmit();
    }
    default: return;
  }
}

// Each expiry looks back over one period. With a period of 10 s, a limit of 3 and the last packet
// at 1 s, the expiry at 10 s clears heard_, probes go at 20, 30 and 40 s, and at 50 s the
// connection fails.
void RtpConnection::arm_alive() {
  alive_timer_.expires_after(settings_.alive_timer);
  alive_timer_.async_wait([this, alive = alive_](const std::error_code& ec) {
    if (!*alive) return;  // queued before its owner was destroyed
    if (ec || (state_ != State::kOpen && state_ != State::kClosing)) return;
    if (heard_) {
      heard_ = false;
      probes_ = 0;
    } else if (++probes_ > settings_.retry_limit) {
      return give_up("the partner is silent (alive timer)");
    } else {
      ++counters_.idle_probes;
      send_control({}, true, true);
    }
    arm_alive();
  });
}

}  // namespace tavrin::hpr
