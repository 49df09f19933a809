/*
 * Brings up, watches and takes down one LDLC link as a state machine driven by received datagrams
 * and three timers. Activation runs from begin_activation() through the XID3 exchange in on_xid()
 * and check_negotiation() to the XID_DONE exchange, after which become_active() opens the link to
 * NLPs. At most one command is outstanding at a time: pending_ names it, send_pending() builds it,
 * and on_retry() repeats it or decides what giving up means. Failures and stops go through
 * reset_to(), which clears the timers and the negotiation, so a new command must be set after that
 * call and not before. Event handlers may call back into the station, so events that report a
 * state change are raised after the state is settled.
 */
#include "link_station.h"

#include <algorithm>
#include <cctype>

#include "sna/choices.h"
#include "sna/ip_ports.h"

namespace tavrin::hpr {
namespace {

using sna::LlcKind;

// The cast to unsigned char is needed because toupper is undefined for negative values. CP names
// are compared in this form, so case does not matter.
std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// An empty information field is not function routing; receive() then treats it as an ordinary NLP.
bool is_function_routing(sna::ByteView nlp) {
  return !nlp.empty() && ((nlp[sna::nhdr::kModePriority] & sna::nhdr::kModeMask) >>
                          sna::nhdr::kModeShift) ==
                             static_cast<unsigned>(sna::SwitchingMode::kFunctionRouting);
}

constexpr unsigned kXidDonePort =
    sna::choice::kXidDoneOnSignallingPort ? sna::kSignallingPortOffset
                                          : sna::priority_port_offset(sna::Priority::kNetwork);

}  // namespace

LinkStation::LinkStation(asio::io_context& io, UdpPorts& ports, LinkSettings settings,
                         StationIdentity identity, Events events)
    : io_(io),
      ports_(ports),
      settings_(std::move(settings)),
      identity_(std::move(identity)),
      events_(std::move(events)),
      retry_timer_(io),
      liveness_timer_(io),
      restart_timer_(io) {}

// Cancelling a timer does not recall a handler that is already queued, so each handler holds its
// own copy of alive_ and checks it before touching the station. Nothing is sent to the partner
// here; DISC goes out only through stop().
LinkStation::~LinkStation() {
  *alive_ = false;
  if (attached_) ports_.detach(settings_.partner);
}

// The attachment is made once and kept through stop(), which lets a stopped station go on
// answering the partner. Activation begins only from kStopped; in the other states the call
// changes nothing.
bool LinkStation::start() {
  if (!attached_) {
    attached_ = ports_.attach(settings_.partner, [this](unsigned offset, sna::ByteView datagram) {
      receive(offset, datagram);
    });
    if (!attached_) return false;
  }
  if (state_ == State::kStopped) begin_activation();
  return true;
}

// An active link sends DISC and reaches kStopped when the partner answers or the retries run out.
// A link still activating stops at once without a DISC, and a second call during deactivation
// leaves the first to finish. The down event is not raised for a stop asked for here.
void LinkStation::stop() {
  if (state_ == State::kActive) {
    reset_to(State::kDeactivating);
    pending_ = Pending::kDisc;
    retries_left_ = settings_.ldlc.retry_count;
    send_pending();
    arm_retry();
    return;
  }
  if (state_ != State::kDeactivating) reset_to(State::kStopped);
}

bool LinkStation::send_nlp(sna::Priority priority, sna::ByteView nlp) {
  // An NLP is never split here: with a send_btu of 1400, one of 1401 bytes is refused and the
  // caller gets false.
  if (state_ != State::kActive || !negotiated_ || nlp.size() > negotiated_->send_btu) return false;
  sna::LlcHeader header;
  header.dsap = settings_.sap;
  header.ssap = settings_.sap;
  header.kind = LlcKind::kUi;
  return ports_.send(settings_.partner, sna::priority_port_offset(priority),
                     sna::encode_llc(header, nlp));
}

// ----- receiving -----

void LinkStation::receive(unsigned offset, sna::ByteView datagram) {
  const auto frame = sna::decode_llc(datagram);
  // Frames that cannot be decoded or carry another SAP are dropped before heard(), so they do not
  // count as a sign of life from the partner.
  if (!frame || frame->header.dsap != settings_.sap || frame->header.ssap != settings_.sap) {
    ++counters_.bad_frames;
    return;
  }
  const sna::LlcHeader& header = frame->header;
  if (state_ == State::kStopped) {
    // A stopped station answers commands with DM, and TEST as any station does.
    if (header.kind == LlcKind::kTest && !header.response) return on_test(*frame);
    // Responses get no DM: DM is itself a response, and two stopped stations would otherwise
    // answer each other without end.
    if (!header.response && header.kind != LlcKind::kUi) {
      send_frame(sna::kSignallingPortOffset, LlcKind::kDm, true, header.poll_final);
    }
    return;
  }
  heard();
  switch (header.kind) {
    case LlcKind::kXid: return on_xid(*frame);
    case LlcKind::kTest: return on_test(*frame);
    case LlcKind::kDisc:
    case LlcKind::kDm: return on_disc_or_dm(*frame);
    case LlcKind::kUi:
      // XID_DONE arrives as a function-routing NLP inside a UI frame and belongs to the station
      // itself. Other UI frames go to the nlp event, but only while the link is active; before
      // that they are dropped.
      if (is_function_routing(frame->information)) {
        const auto nlp = sna::decode_nlp(frame->information);
        if (nlp && nlp->nhdr.function_type == sna::nhdr::kFunctionTypeLdlc) {
          return on_xid_done(nlp->function_header);
        }
        ++counters_.bad_frames;
        return;
      }
      if (state_ == State::kActive && events_.nlp) events_.nlp(offset, frame->information);
      return;
    default:
      // LLC2's numbered and supervisory frames, UA: LDLC uses none of them.
      ++counters_.bad_frames;
      return;
  }
}

void LinkStation::on_xid(const sna::LlcFrame& frame) {
  // An XID3 that crosses this end's DISC must not start the link again.
  if (state_ == State::kDeactivating) return;
  const auto xid = sna::decode_xid3(frame.information);
  if (!xid) {
    ++counters_.refused_xids;
    if (events_.notice) events_.notice("XID3 refused: " + sna::describe(xid.error()));
    return;
  }
  // Only a command means a restart. An XID3 response on an active link is a late duplicate and
  // falls out at the kActivating check below.
  if (!frame.header.response && state_ == State::kActive) {
    // The partner started again: the link it had is gone.
    link_failed("the partner started the link again");
    // link_failed() raises the down event, whose handler may have called stop(). Otherwise
    // activation begins now rather than after restart_delay, since the partner is plainly there.
    if (state_ == State::kStopped) return;
    restart_timer_.cancel();
    begin_activation();
  }
  if (state_ != State::kActivating) return;
  if (pending_ == Pending::kNone && !negotiated_) begin_activation();  // a restart was waiting
  if (const auto refusal = take_partner_xid(*xid)) {
    ++counters_.refused_xids;
    if (events_.notice) events_.notice("XID3 refused: " + *refusal);
    return;
  }
  // The two directions are tracked apart: answered_partner_ says that the partner was sent this
  // end's XID3 as an answer, answered_ that the partner has answered this end's. A refused XID3
  // gets no answer at all.
  if (!frame.header.response) {
    const sna::Bytes own = sna::encode_xid3(own_xid());
    send_frame(sna::kSignallingPortOffset, LlcKind::kXid, true, frame.header.poll_final, own);
    answered_partner_ = true;
  } else {
    answered_ = true;
  }
  check_negotiation();
}

// Returns the reason for a refusal, or nullopt when the XID3 is accepted. partner_xid_ is replaced
// only after every check has passed, so a refused XID3 leaves an earlier accepted one in place.
std::optional<std::string> LinkStation::take_partner_xid(const sna::Xid3& xid) {
  const sna::ControlVector* name_cv = xid.find(sna::xid3::kCvNetworkName);
  if (name_cv == nullptr) return "no CP name";
  const auto name = sna::parse_network_name(*name_cv);
  if (!name || name->type != sna::xid3::kNameTypeCp) return "no CP name";
  if (upper(name->name) != upper(identity_.partner_cp_name)) {
    return "the partner names itself " + name->name + ", not " + identity_.partner_cp_name;
  }
  if (xid.find(sna::xid3::kCvHprCapabilities) == nullptr) return "no HPR capabilities";
  const auto btu = xid.max_btu();
  if (!btu || *btu < kMinBtu) {
    return "largest BTU " + (btu ? std::to_string(*btu) : std::string("missing")) + ", below " +
           std::to_string(kMinBtu);
  }
  // A TG number of 0 on either side agrees with anything. With 3 here, a partner's 0 or 3 is
  // accepted and 5 is refused.
  if (settings_.tg_number != 0 && xid.tg_number != 0 && xid.tg_number != settings_.tg_number) {
    return "TG number " + std::to_string(xid.tg_number) + " proposed, this end has " +
           std::to_string(settings_.tg_number);
  }
  partner_xid_ = xid;
  return std::nullopt;
}

// Settles the link's values once, when the partner's XID3 is held and the partner is known to have
// this end's. It is called after each step that could complete the pair and does nothing until
// both are there, or when negotiated_ is already set.
void LinkStation::check_negotiation() {
  if (state_ != State::kActivating || !partner_xid_ || !answered_ || negotiated_) return;
  const sna::Xid3& partner = *partner_xid_;
  Negotiated result;
  result.partner_cp_name = upper(identity_.partner_cp_name);
  result.partner_node_id = partner.node_id;
  result.partner_network_node = partner.has(sna::xid3::kNetworkNode);
  result.partner_cp_cp_sessions = partner.has(sna::xid3::kCpCpSessions);
  // This end's number wins, then the partner's, then the default: 0 here and 7 from the partner
  // gives 7. Two different nonzero numbers were already refused by take_partner_xid().
  result.tg_number = settings_.tg_number != 0 ? settings_.tg_number
                     : partner.tg_number != 0 ? partner.tg_number
                                              : kFirstDynamicTg;
  // The partner's BTU is known to be present, since take_partner_xid() refuses an XID3 without it.
  // With 1461 here and 4095 there, both ends send at most 1461.
  result.send_btu = std::min<std::uint16_t>(*partner.max_btu(), own_btu());
  // Both ends make the same comparison from opposite sides, so just one becomes primary: the
  // higher node ID, or the higher CP name when the IDs are equal.
  result.primary = identity_.node_id != partner.node_id
                       ? identity_.node_id > partner.node_id
                       : upper(identity_.cp_name) > result.partner_cp_name;
  // Must be set before send_pending(), which reads the role from it to choose between XID_DONE and
  // XID3.
  negotiated_ = result;
  // The primary says that it is done and waits for the answer; the other end waits for it and
  // keeps its own XID3 going meanwhile, in case the answer it had was lost on the way.
  pending_ = Pending::kXidDone;
  retries_left_ = settings_.ldlc.retry_count;
  retry_timer_.cancel();
  if (result.primary) {
    send_pending();
  } else if (!answered_partner_) {
    // The partner's XID3 came only as its answer to ours: its own command went before this end
    // listened, and the primary waits for an answer to it. An XID3 response without the final
    // bit is that answer now, rather than a retry timer later.
    send_frame(sna::kSignallingPortOffset, LlcKind::kXid, true, false,
               sna::encode_xid3(own_xid()));
    answered_partner_ = true;
  }
  arm_retry();
}

void LinkStation::on_xid_done(std::uint8_t function_header) {
  if (function_header == sna::nhdr::kXidDoneRequest) {
    // Without this answer an active secondary would leave the primary asking until its retries ran
    // out and it gave the link up.
    if (state_ == State::kActive && negotiated_ && !negotiated_->primary) {
      // The answer was lost: the partner asks again.
      return send_xid_done(sna::nhdr::kXidDoneResponse);
    }
    if (state_ != State::kActivating || !partner_xid_) return;
    answered_ = true;  // the partner has this end's XID3: it would not be done otherwise
    // The request stands in for a lost XID3 response, so the negotiation can complete here and the
    // link become active in the same call.
    check_negotiation();
    if (!negotiated_ || negotiated_->primary) return;
    // The answer goes out before become_active(), and so ahead of anything the active event's
    // handler sends.
    send_xid_done(sna::nhdr::kXidDoneResponse);
    become_active();
  } else if (function_header == sna::nhdr::kXidDoneResponse) {
    // A repeated response finds the link already active and is ignored, so the active event is
    // raised once per activation.
    if (state_ == State::kActivating && negotiated_ && negotiated_->primary) become_active();
  } else {
    ++counters_.bad_frames;
  }
}

void LinkStation::on_test(const sna::LlcFrame& frame) {
  if (!frame.header.response) {
    // The information field goes back unchanged, and the final bit copies the command's poll bit.
    send_frame(sna::kSignallingPortOffset, LlcKind::kTest, true, frame.header.poll_final,
               frame.information);
  }
  // A response was taken by heard().
}

void LinkStation::on_disc_or_dm(const sna::LlcFrame& frame) {
  const bool disc = frame.header.kind == LlcKind::kDisc && !frame.header.response;
  if (disc) send_frame(sna::kSignallingPortOffset, LlcKind::kDm, true, frame.header.poll_final);
  switch (state_) {
    case State::kActive:
      link_failed(disc ? "the partner deactivated the link" : "the partner answered DM");
      return;
    case State::kDeactivating:
      // The partner's own DISC ends the wait as well as its DM, so two ends that stop at the same
      // time both finish.
      reset_to(State::kStopped);
      return;
    case State::kActivating:
      // The partner is stopped, or stopping: activation starts again later.
      if (disc || frame.header.kind == LlcKind::kDm) {
        ++counters_.failed_activations;
        // kActivating with no pending command is the waiting state between attempts. No down event
        // is raised, because the link was never up.
        reset_to(State::kActivating);
        restart_timer_.expires_after(settings_.ldlc.restart_delay);
        restart_timer_.async_wait([this, alive = alive_](const std::error_code& ec) {
          if (!*alive) return;  // queued before its owner was destroyed
          // An XID3 from the partner may have begun activation during the wait; a pending command
          // shows that, and it is left alone.
          if (!ec && state_ == State::kActivating && pending_ == Pending::kNone) begin_activation();
        });
      }
      return;
    case State::kStopped: return;
  }
}

// ----- states -----

void LinkStation::begin_activation() {
  reset_to(State::kActivating);
  pending_ = Pending::kXid;
  retries_left_ = settings_.ldlc.retry_count;
  send_pending();
  arm_retry();
}

// Requires negotiated_ to be set. heard_since_check_ starts false, so the frame that completed
// activation does not count for the first liveness period. The event comes last, so its handler
// can already send NLPs.
void LinkStation::become_active() {
  retry_timer_.cancel();
  pending_ = Pending::kNone;
  state_ = State::kActive;
  heard_since_check_ = false;
  arm_liveness();
  if (events_.active) events_.active(*negotiated_);
}

// Drops the link and schedules a new attempt after restart_delay. The old state is read before
// reset_to() overwrites it, and down is raised only for a link that was up. It comes after the
// restart is armed, so a handler that calls stop() cancels that restart too.
void LinkStation::link_failed(const std::string& reason) {
  const bool was_active = state_ == State::kActive;
  reset_to(State::kActivating);
  restart_timer_.expires_after(settings_.ldlc.restart_delay);
  restart_timer_.async_wait([this, alive = alive_](const std::error_code& ec) {
    if (!*alive) return;  // queued before its owner was destroyed
    if (!ec && state_ == State::kActivating && pending_ == Pending::kNone) begin_activation();
  });
  if (was_active && events_.down) events_.down(reason);
}

// Cancels all three timers and forgets the partner's XID3, so each activation starts from nothing.
// The negotiated values survive only into kDeactivating, where send_nlp() refuses by state anyway.
void LinkStation::reset_to(State state) {
  retry_timer_.cancel();
  liveness_timer_.cancel();
  restart_timer_.cancel();
  pending_ = Pending::kNone;
  state_ = state;
  partner_xid_.reset();
  answered_ = false;
  answered_partner_ = false;
  if (state != State::kDeactivating) negotiated_.reset();
}

// ----- sending and timers -----

std::uint16_t LinkStation::own_btu() const {
  // A setting outside the bounds is pulled in rather than refused: 500 becomes 768 and 5000
  // becomes 4095.
  return std::clamp<std::uint16_t>(settings_.max_btu, kMinBtu, kMaxBtu);
}

sna::Xid3 LinkStation::own_xid() const {
  sna::Xid3 x;
  x.node_id = identity_.node_id;
  x.characteristics = sna::xid3::kActpuSuppression;  // a T2.1 node: no CP-CP sessions
  x.set_state(sna::XidState::kNegotiationProceeding);
  x.flags12 = sna::xid3::kNegotiationCompleteSupported;
  x.tg_number = settings_.tg_number;
  x.dlc_type = sna::choice::kXidDlcTypeIp;
  // Announces the same BTU that check_negotiation() compares with the partner's, so both ends take
  // the minimum of the same two values.
  x.dlc_section = sna::llc_dlc_section(own_btu());
  x.control_vectors.push_back(sna::network_name_cv(sna::xid3::kNameTypeCp, identity_.cp_name));
  x.control_vectors.push_back(sna::product_set_id_cv("TAVRIN"));
  x.control_vectors.push_back(sna::hpr_capabilities_cv());
  return x;
}

void LinkStation::send_frame(unsigned offset, LlcKind kind, bool response, bool poll_final,
                             sna::ByteView information) {
  sna::LlcHeader header;
  header.dsap = settings_.sap;
  header.ssap = settings_.sap;
  header.kind = kind;
  header.response = response;
  header.poll_final = poll_final;
  // The result of the send is not used: a lost command is repeated by the retry timer, and a lost
  // answer is sent again when the partner repeats its command.
  ports_.send(settings_.partner, offset, sna::encode_llc(header, information));
}

void LinkStation::send_xid_done(std::uint8_t function_header) {
  sna::LlcHeader header;
  header.dsap = settings_.sap;
  header.ssap = settings_.sap;
  ports_.send(settings_.partner, kXidDonePort,
              sna::encode_llc(header, sna::encode_xid_done(function_header)));
}

// Builds the pending command afresh each time, so the first send and the retries share one path.
// It touches neither the retry count nor the timer; callers follow it with arm_retry().
void LinkStation::send_pending() {
  switch (pending_) {
    case Pending::kNone: return;
    case Pending::kXid: {
      const sna::Bytes own = sna::encode_xid3(own_xid());
      return send_frame(sna::kSignallingPortOffset, LlcKind::kXid, false, true, own);
    }
    case Pending::kXidDone:
      // While XID_DONE is pending the two roles send different things: the primary asks for
      // completion, the other end repeats its XID3 command.
      if (negotiated_ && negotiated_->primary) {
        send_xid_done(sna::nhdr::kXidDoneRequest);
      } else {
        const sna::Bytes own = sna::encode_xid3(own_xid());
        send_frame(sna::kSignallingPortOffset, LlcKind::kXid, false, true, own);
      }
      return;
    case Pending::kTest: {
      ++counters_.tests_sent;
      sna::Writer number;
      // Each TEST carries a new number, retries included. The answer's number is not compared,
      // since heard() accepts any valid frame.
      number.u32(++test_number_);
      return send_frame(sna::kSignallingPortOffset, LlcKind::kTest, false, true, number.bytes());
    }
    case Pending::kDisc: return send_frame(sna::kSignallingPortOffset, LlcKind::kDisc, false, true);
  }
}

void LinkStation::arm_retry() {
  // Setting a new expiry cancels the wait before it, whose handler then comes with an error and
  // does nothing.
  retry_timer_.expires_after(settings_.ldlc.retry_timer);
  retry_timer_.async_wait([this, alive = alive_](const std::error_code& ec) {
    if (!*alive) return;  // queued before its owner was destroyed
    if (!ec) on_retry();
  });
}

void LinkStation::on_retry() {
  // A handler queued just before the timer was cancelled still arrives without an error; an empty
  // pending_ tells it that the command was settled meanwhile.
  if (pending_ == Pending::kNone) return;
  // The first send is not counted as a retry. With the defaults of 10 retries and 2 seconds, a
  // command goes out 11 times and is given up after 22 seconds.
  if (retries_left_ > 0) {
    --retries_left_;
    send_pending();
    return arm_retry();
  }
  switch (pending_) {
    case Pending::kXid:
    case Pending::kXidDone:
      ++counters_.failed_activations;
      // The notice is given only when this is the first failed activation counted, so a partner
      // that stays away does not raise it at every attempt.
      if (events_.notice && counters_.failed_activations == 1) {
        events_.notice("the partner " + identity_.partner_cp_name + " at " +
                       settings_.partner.address + " does not answer; trying again");
      }
      link_failed("activation failed");
      return;
    case Pending::kTest:
      link_failed("the partner does not answer (no answer to TEST)");
      return;
    case Pending::kDisc:
      // An unanswered DISC still ends in kStopped, so stop() completes even when the partner is
      // gone.
      reset_to(State::kStopped);
      return;
    case Pending::kNone: return;
  }
}

void LinkStation::heard() {
  heard_since_check_ = true;
  // Only a TEST is settled by just any frame; XID, XID_DONE and DISC wait for their own answers.
  if (pending_ == Pending::kTest) {
    // Any frame proves the partner is there.
    pending_ = Pending::kNone;
    retry_timer_.cancel();
  }
}

// Looks once per period at whether anything was heard during it, then arms itself again while the
// link is active. With 10-second periods, a last frame 1 second into one period lets that period
// pass, and TEST goes out at the end of the next, 19 seconds after the frame.
void LinkStation::arm_liveness() {
  liveness_timer_.expires_after(settings_.ldlc.liveness_timer);
  liveness_timer_.async_wait([this, alive = alive_](const std::error_code& ec) {
    if (!*alive) return;  // queued before its owner was destroyed
    if (ec || state_ != State::kActive) return;
    // A TEST already under way keeps its own retry count; starting it over each period could put
    // off the failure for ever.
    if (!heard_since_check_ && pending_ == Pending::kNone) {
      pending_ = Pending::kTest;
      retries_left_ = settings_.ldlc.retry_count;
      send_pending();
      arm_retry();
    }
    heard_since_check_ = false;
    arm_liveness();
  });
}

}  // namespace tavrin::hpr
