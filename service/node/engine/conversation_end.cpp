#include "conversation_end.h"

#include <algorithm>
#include <utility>

#include "tavrin/return_codes.h"

namespace tavrin::node {
namespace {

constexpr std::uint32_t kBadLl = 0x00000009;  // parameter check: a basic record length below 2

// Sends after which the partner may act on what it received: they must end on a record boundary.
bool needs_record_boundary(SendKind kind) {
  switch (kind) {
    case SendKind::kBuffer:
    case SendKind::kFlush:
    case SendKind::kDeallocateAbend: return false;
    default: return true;
  }
}

ReceiveResult failed_receive(const Result& result) {
  ReceiveResult out;
  out.result = result;
  return out;
}

}  // namespace

ConversationEnd::ConversationEnd(std::uint32_t id, Interface api, ConversationType type,
                                 SyncLevel sync, EndState initial)
    : id_(id), api_(api), type_(type), sync_(sync), state_(initial) {}

ConversationEnd::~ConversationEnd() {
  if (peer_ != nullptr) peer_->peer_gone();
}

bool ConversationEnd::take_request_to_send() {
  const bool value = request_to_send_;
  request_to_send_ = false;
  return value;
}

bool ConversationEnd::in_send_state() const {
  return state_ == EndState::kSend || state_ == EndState::kSendPending;
}

bool ConversationEnd::mid_record() const {
  return type_ == ConversationType::kBasic && !send_cursor_.at_boundary();
}

bool ConversationEnd::is_active() const {
  return state_ != EndState::kInitialize && state_ != EndState::kEnded &&
         state_ != EndState::kReset;
}

// An error the partner reported while this end was sending: a send error, an abnormal end, a
// refused attach or a failed session. It is told on the next verb that sends or waits.
std::optional<Result> ConversationEnd::take_pending_error() {
  for (auto it = inbound_.begin(); it != inbound_.end(); ++it) {
    if (it->kind == ItemKind::kData || is_status(it->kind) || it->kind == ItemKind::kConfirmed) {
      continue;
    }
    const Item item = std::move(*it);
    inbound_.erase(it);
    const Result result = error_result(item);
    if (item.kind == ItemKind::kProgramError) {
      // The partner sends now; what this end buffered is purged, a record it began with it.
      outbound_.clear();
      outbound_bytes_ = 0;
      send_cursor_ = {};
      state_ = EndState::kReceive;
    } else {
      end_conversation();
    }
    return result;
  }
  return std::nullopt;
}

// The partner's end of the conversation when it has arrived and not been told: it is taken and
// the conversation is over. A send error of the partner is not an end and stays.
std::optional<Result> ConversationEnd::take_partner_end() {
  for (auto it = inbound_.begin(); it != inbound_.end(); ++it) {
    switch (it->kind) {
      case ItemKind::kDeallocNormal:
      case ItemKind::kDeallocAbend:
      case ItemKind::kResourceFailure:
      case ItemKind::kAttachRefused: {
        const Item item = std::move(*it);
        inbound_.erase(it);
        end_conversation();
        return error_result(item);
      }
      default: break;
    }
  }
  return std::nullopt;
}

Result ConversationEnd::error_result(const Item& item) {
  switch (item.kind) {
    case ItemKind::kProgramError:
      return {item.purging ? Outcome::kProgramErrorPurging : Outcome::kProgramErrorNoTrunc, 0};
    case ItemKind::kDeallocAbend:
      switch (item.abend) {
        case AbendKind::kProgram: return {Outcome::kDeallocAbendProgram, 0};
        case AbendKind::kService: return {Outcome::kDeallocAbendService, 0};
        case AbendKind::kTimer: return {Outcome::kDeallocAbendTimer, 0};
      }
      break;
    case ItemKind::kDeallocNormal: return {Outcome::kDeallocNormal, 0};
    case ItemKind::kAttachRefused: return {Outcome::kAllocationRefused, item.sense};
    case ItemKind::kResourceFailure:
      return {item.retry ? Outcome::kResourceFailureRetry : Outcome::kResourceFailureNoRetry, 0};
    default: break;
  }
  return Result::state_check(rc::kBadState);
}

// The partner is gone or said it is over: nothing more is sent, what was buffered is dropped.
void ConversationEnd::end_conversation() {
  outbound_.clear();
  outbound_bytes_ = 0;
  state_ = api_ == Interface::kAppc ? EndState::kEnded : EndState::kReset;
  detach_peer();
}

void ConversationEnd::buffer_data(std::vector<std::uint8_t> data) {
  data_bytes_sent_ += data.size();
  outbound_bytes_ += data.size() + kDataItemCharge;
  if (type_ == ConversationType::kBasic && !outbound_.empty() &&
      outbound_.back().kind == ItemKind::kData) {
    auto& last = outbound_.back().data;
    last.insert(last.end(), data.begin(), data.end());
    return;
  }
  outbound_.push_back(Item::data_item(std::move(data)));
}

void ConversationEnd::push_status(ItemKind kind) { outbound_.push_back(Item::of(kind)); }

void ConversationEnd::send_buffered() {
  if (outbound_.empty()) return;
  std::vector<Item> batch = std::move(outbound_);
  outbound_.clear();
  outbound_bytes_ = 0;
  if (peer_ != nullptr) peer_->accept_items(std::move(batch));
}

// A send that put data on its way completes once the partner is not too far behind, and once
// the partner's node has taken the conversation.
void ConversationEnd::finish_send(Done done) {
  if (attach_pending_) return complete_after_attach(std::move(done));
  if (peer_ != nullptr && peer_->backlog() > kBacklogHigh) {
    return wait_for(Waiting::kHeldSend, std::move(done));
  }
  done(Result::okay());
}

void ConversationEnd::complete_after_attach(Done done) {
  if (auto error = take_pending_error()) return done(*error);
  if (!attach_pending_ || peer_ == nullptr) return done(Result::okay());
  wait_for(Waiting::kAttach, std::move(done));
}

void ConversationEnd::wait_for_confirmed(EndState after, Done done) {
  after_confirmed_ = after;
  wait_for(Waiting::kConfirmed, std::move(done));
  // The partner may already have answered with an error.
  if (auto error = take_pending_error()) complete_wait(*error);
}

void ConversationEnd::send_data(std::vector<std::uint8_t> data, SendKind kind, Done done) {
  if (!in_send_state() || waiting()) return done(Result::state_check(rc::kBadState));
  // A basic conversation's data is a stream of LL records; a record may span sends.
  RecordCursor after = send_cursor_;
  if (type_ == ConversationType::kBasic && !after.advance(data.data(), data.size())) {
    return done(Result::parameter_check(kBadLl));
  }
  send_and_then(&data, after, kind, std::move(done));
}

// The part of a send that every verb shares: data (when there is some) goes into the buffer,
// then the kind says what follows it and whether the verb waits for the partner. after is where
// the record stream stands once the data is in; nothing changes when the verb is refused.
void ConversationEnd::send_and_then(std::vector<std::uint8_t>* data, const RecordCursor& after,
                                    SendKind kind, Done done) {
  if (!in_send_state() || waiting()) return done(Result::state_check(rc::kBadState));
  if (kind == SendKind::kConfirm && sync_ != SyncLevel::kConfirm) {
    return done(Result::state_check(rc::kBadState));
  }
  if (type_ == ConversationType::kBasic && needs_record_boundary(kind) && !after.at_boundary()) {
    return done(Result::state_check(rc::kBadState));
  }
  if (kind != SendKind::kBuffer && kind != SendKind::kDeallocateAbend) {
    if (auto error = take_pending_error()) return done(*error);
  }
  state_ = EndState::kSend;
  send_cursor_ = after;
  // Data sent with an abnormal deallocation goes ahead of it, as buffered data does.
  if (data != nullptr) buffer_data(std::move(*data));

  switch (kind) {
    case SendKind::kBuffer:
      if (outbound_bytes_ >= kSendBufferLimit) {
        send_buffered();
        return finish_send(std::move(done));
      }
      return done(Result::okay());
    case SendKind::kFlush:
      send_buffered();
      return finish_send(std::move(done));
    case SendKind::kConfirm:
      push_status(ItemKind::kConfirm);
      send_buffered();
      return wait_for_confirmed(EndState::kSend, std::move(done));
    case SendKind::kPrepareToReceiveSync:
      if (sync_ == SyncLevel::kConfirm) {
        push_status(ItemKind::kConfirmSend);
        send_buffered();
        return wait_for_confirmed(EndState::kReceive, std::move(done));
      }
      [[fallthrough]];
    case SendKind::kPrepareToReceiveFlush:
      push_status(ItemKind::kSend);
      state_ = EndState::kReceive;
      send_buffered();
      if (attach_pending_) return complete_after_attach(std::move(done));
      return done(Result::okay());
    case SendKind::kDeallocateSync:
      if (sync_ == SyncLevel::kConfirm) {
        push_status(ItemKind::kConfirmDealloc);
        send_buffered();
        return wait_for_confirmed(EndState::kReset, std::move(done));
      }
      [[fallthrough]];
    case SendKind::kDeallocateFlush:
      push_status(ItemKind::kDeallocNormal);
      send_buffered();
      state_ = EndState::kReset;
      return done(Result::okay());
    case SendKind::kDeallocateAbend:
      return deallocate(DeallocateKind::kAbend, std::move(done));
  }
  done(Result::okay());
}

std::optional<ConversationEnd::RecordAhead> ConversationEnd::take_record_ahead(bool with_turn) {
  if (type_ != ConversationType::kMapped || state_ != EndState::kReceive || waiting() ||
      turn_ahead_ || inbound_.size() < 2 || inbound_[0].kind != ItemKind::kData) {
    return std::nullopt;
  }
  const bool then_send = inbound_[1].kind == ItemKind::kSend;
  if (inbound_[1].kind != ItemKind::kData && !(with_turn && then_send)) return std::nullopt;
  RecordAhead record{std::move(inbound_.front().data), then_send};
  if (front_offset_ > 0) {
    record.data.erase(record.data.begin(),
                      record.data.begin() + static_cast<std::ptrdiff_t>(front_offset_));
  }
  inbound_.pop_front();
  front_offset_ = 0;
  if (then_send) {
    inbound_.pop_front();
    turn_ahead_ = true;
  }
  data_bytes_received_ += record.data.size();
  note_consumed(record.data.size() + kDataItemCharge);
  return record;
}

void ConversationEnd::take_turn_ahead() {
  if (!turn_ahead_) return;
  turn_ahead_ = false;
  // The permission came with data: a CPI-C program is in Send-Pending state, as after a receive.
  if (state_ == EndState::kReceive) {
    state_ = api_ == Interface::kCpic ? EndState::kSendPending : EndState::kSend;
  }
}

bool ConversationEnd::receive_needs_node() const {
  return type_ == ConversationType::kMapped && state_ == EndState::kReceive && !waiting() &&
         !turn_ahead_ && (!inbound_.empty() || request_to_send_);
}

bool ConversationEnd::takes_send_behind_after_turn() const {
  return turn_ahead_ && !waiting() && !attach_pending_ && peer_ != nullptr && !error_pending() &&
         !request_to_send_;
}

bool ConversationEnd::error_pending() const {
  return std::any_of(inbound_.begin(), inbound_.end(), [](const Item& item) {
    return item.kind != ItemKind::kData && !is_status(item.kind) && item.kind != ItemKind::kConfirmed;
  });
}

bool ConversationEnd::takes_send_behind() const {
  return in_send_state() && !waiting() && !attach_pending_ && peer_ != nullptr &&
         !error_pending() && !request_to_send_;
}

void ConversationEnd::send_behind(std::vector<std::uint8_t> data, SendKind kind, Done done) {
  send_data(std::move(data), kind, std::move(done));
  held_behind_ = waiting_kind_ == Waiting::kHeldSend;
}

void ConversationEnd::send_behind_after_error(SendKind kind) {
  const bool at_once = kind == SendKind::kPrepareToReceiveFlush ||
                       (kind == SendKind::kPrepareToReceiveSync && sync_ != SyncLevel::kConfirm);
  if (!at_once || !in_send_state() || waiting()) return;
  outbound_.clear();
  outbound_bytes_ = 0;
  state_ = EndState::kReceive;
}

void ConversationEnd::flush(Done done) {
  if (!in_send_state() || waiting()) return done(Result::state_check(rc::kBadState));
  if (auto error = take_pending_error()) return done(*error);
  // A flush in Send-Pending state leaves the conversation in Send state, as a send does.
  state_ = EndState::kSend;
  send_buffered();
  finish_send(std::move(done));
}

void ConversationEnd::confirm(Done done) {
  if (!in_send_state() || waiting() || sync_ != SyncLevel::kConfirm || mid_record()) {
    return done(Result::state_check(rc::kBadState));
  }
  if (auto error = take_pending_error()) return done(*error);
  state_ = EndState::kSend;
  push_status(ItemKind::kConfirm);
  send_buffered();
  wait_for_confirmed(EndState::kSend, std::move(done));
}

void ConversationEnd::confirmed(Done done) {
  EndState next;
  switch (state_) {
    case EndState::kConfirm: next = EndState::kReceive; break;
    case EndState::kConfirmSend: next = EndState::kSend; break;
    case EndState::kConfirmDealloc: next = EndState::kReset; break;
    default: return done(Result::state_check(rc::kBadState));
  }
  state_ = next;
  if (next == EndState::kReset) {
    detach_peer(Item::of(ItemKind::kConfirmed));
  } else if (peer_ != nullptr) {
    peer_->accept_items({Item::of(ItemKind::kConfirmed)});
  }
  done(Result::okay());
}

void ConversationEnd::prepare_to_receive(bool at_sync_level, Done done) {
  send_and_then(nullptr, send_cursor_,
                at_sync_level ? SendKind::kPrepareToReceiveSync : SendKind::kPrepareToReceiveFlush,
                std::move(done));
}

void ConversationEnd::deallocate(DeallocateKind kind, Done done) {
  if (waiting()) return done(Result::state_check(rc::kBadState));
  switch (kind) {
    case DeallocateKind::kLocal:
      if (state_ != EndState::kEnded) return done(Result::state_check(rc::kBadState));
      state_ = EndState::kReset;
      return done(Result::okay());
    case DeallocateKind::kAbend: {
      if (!is_active()) return done(Result::state_check(rc::kBadState));
      // In send state what the program buffered reaches the partner ahead of the abnormal end
      // (a record it leaves unfinished is cut short there); else what arrived is purged.
      if (!in_send_state()) {
        outbound_.clear();
        outbound_bytes_ = 0;
      }
      drop_inbound_data();
      turn_ahead_ = false;
      state_ = EndState::kReset;
      Item item = Item::of(ItemKind::kDeallocAbend);
      item.abend = AbendKind::kProgram;
      outbound_.push_back(std::move(item));
      send_buffered();
      detach_peer();
      return done(Result::okay());
    }
    case DeallocateKind::kConfirm:
      if (sync_ != SyncLevel::kConfirm) return done(Result::state_check(rc::kBadState));
      return send_and_then(nullptr, send_cursor_, SendKind::kDeallocateSync, std::move(done));
    case DeallocateKind::kSyncLevel:
      return send_and_then(nullptr, send_cursor_, SendKind::kDeallocateSync, std::move(done));
    case DeallocateKind::kFlush:
      return send_and_then(nullptr, send_cursor_, SendKind::kDeallocateFlush, std::move(done));
  }
}

void ConversationEnd::send_error(bool about_received_data, Done done) {
  if (waiting()) return done(Result::state_check(rc::kBadState));
  Item item = Item::of(ItemKind::kProgramError);
  switch (state_) {
    case EndState::kSend:
      if (auto error = take_pending_error()) return done(*error);
      // The data already buffered goes first; the partner's receive ends with the error, which
      // tells it when a record was cut short.
      item.purging = false;
      break;
    case EndState::kSendPending:
      item.purging = about_received_data;
      break;
    case EndState::kReceive:
    case EndState::kConfirm:
    case EndState::kConfirmSend:
    case EndState::kConfirmDealloc:
      // What the partner sent and this end has not received is thrown away. When the partner's
      // end of the conversation (a deallocation, a failure) is among it, the end is not purged:
      // it is the call's answer, and the conversation is over.
      drop_inbound_data();
      turn_ahead_ = false;
      if (auto ended = take_partner_end()) return done(*ended);
      item.purging = true;
      break;
    default:
      return done(Result::state_check(rc::kBadState));
  }
  state_ = EndState::kSend;
  send_cursor_ = {};
  outbound_.push_back(std::move(item));
  send_buffered();
  done(Result::okay());
}

void ConversationEnd::request_to_send(Done done) {
  switch (state_) {
    case EndState::kReceive:
    case EndState::kConfirm:
    case EndState::kConfirmSend:
    case EndState::kConfirmDealloc:
      break;
    case EndState::kSend:
    case EndState::kSendPending:
      // A CPI-C program that holds the permission to send may ask for it: nothing changes and
      // nothing goes to the partner.
      if (api_ == Interface::kCpic) return done(Result::okay());
      return done(Result::state_check(rc::kBadState));
    default:
      return done(Result::state_check(rc::kBadState));
  }
  if (peer_ != nullptr) peer_->accept_items({Item::of(ItemKind::kRequestToSend)});
  done(Result::okay());
}

void ConversationEnd::receive(const ReceiveRequest& request, ReceiveDone done) {
  if (waiting()) return done(failed_receive(Result::state_check(rc::kBadState)));
  if (in_send_state()) {
    // An immediate receive takes what has arrived; in send state nothing can have.
    if (request.immediate || mid_record()) {
      return done(failed_receive(Result::state_check(rc::kBadState)));
    }
    // Receiving in send state hands the permission to send to the partner first.
    if (auto error = take_pending_error()) return done(failed_receive(*error));
    push_status(ItemKind::kSend);
    send_buffered();
    state_ = EndState::kReceive;
  } else if (state_ != EndState::kReceive) {
    return done(failed_receive(Result::state_check(rc::kBadState)));
  }
  receive_request_ = request;
  receive_done_ = std::move(done);
  waiting_kind_ = Waiting::kReceive;
  if (try_receive() || !request.immediate) return;
  complete_receive(failed_receive({Outcome::kUnsuccessful, 0}));
}

// Completes a waiting receive from what has arrived; false when it must wait on.
bool ConversationEnd::try_receive() {
  ReceiveResult out;
  for (;;) {
    if (inbound_.empty()) return false;
    Item& front = inbound_.front();
    if (front.kind == ItemKind::kData) {
      const Take taken = take_data(out);
      if (taken == Take::kWait) return false;
      if (taken == Take::kDone) break;
      continue;  // the bytes of a length cut short are gone; what cut it is next
    }
    if (front.kind == ItemKind::kConfirmed || front.kind == ItemKind::kRequestToSend) {
      inbound_.pop_front();  // stray: nothing waits for it
      continue;
    }
    const Item item = std::move(front);
    inbound_.pop_front();
    if (is_status(item.kind)) {
      receive_cursor_ = {};
      apply_status(item.kind, out);
    } else {
      out.result = end_of_record_result(item);
      if (item.kind != ItemKind::kProgramError) end_conversation();
    }
    break;
  }
  out.request_to_send = take_request_to_send();
  complete_receive(std::move(out));
  return true;
}

// What the partner's error or end means to this end's program; a send error that came while a
// basic record was unfinished says that the record was cut short. The record stream starts over.
Result ConversationEnd::end_of_record_result(const Item& item) {
  const bool cut_short = type_ == ConversationType::kBasic && !receive_cursor_.at_boundary();
  receive_cursor_ = {};
  if (cut_short && item.kind == ItemKind::kProgramError && !item.purging) {
    return {Outcome::kProgramErrorTrunc, 0};
  }
  return error_result(item);
}

ConversationEnd::Take ConversationEnd::take_data(ReceiveResult& out) {
  Item& front = inbound_.front();
  const std::size_t available = front.data.size() - front_offset_;
  const std::size_t max = receive_request_.max_length;
  const auto begin = front.data.begin() + static_cast<std::ptrdiff_t>(front_offset_);

  if (type_ == ConversationType::kMapped) {
    const std::size_t take = std::min(available, max);
    if (front_offset_ == 0 && take == available) {
      out.data = std::move(front.data);  // the whole record: no copy
      out.data_kind = DataKind::kComplete;
      front.data.clear();
      inbound_.pop_front();
      front_offset_ = 0;
      note_consumed(take + kDataItemCharge);
      take_status_after_data(out);
      return Take::kDone;
    }
    out.data.assign(begin, begin + static_cast<std::ptrdiff_t>(take));
    out.data_kind = take < available ? DataKind::kIncomplete : DataKind::kComplete;
    consume_data(take);
    if (out.data_kind == DataKind::kComplete) take_status_after_data(out);
    return Take::kDone;
  }

  if (!receive_request_.fill_by_record) {
    const std::size_t take = std::min(available, max);
    out.data.assign(begin, begin + static_cast<std::ptrdiff_t>(take));
    out.data_kind = DataKind::kBuffer;
    consume_data(take);
    if (inbound_.empty() || inbound_.front().kind != ItemKind::kData) take_status_after_data(out);
    return Take::kDone;
  }

  // Basic, one logical record: all of it when it fits, else as much as fits, marked incomplete.
  // A record that what follows the data (an error, an end) cut short will not grow: what came of
  // it is received as incomplete, and the next receive tells what cut it.
  const bool cut_short = inbound_.size() > 1 && inbound_[1].kind != ItemKind::kData;
  std::size_t due = receive_cursor_.left;
  if (receive_cursor_.length_bytes == 1) {
    due = std::max(record_length(receive_cursor_.length_high, *begin), kMinRecordLength) - 1;
  } else if (due == 0) {
    if (available < kRecordLengthWidth) {
      if (!cut_short) return Take::kWait;
      consume_data(available);
      return Take::kDropped;
    }
    due = std::max(record_length(*begin, *(begin + 1)), kMinRecordLength);
  }
  if (due > available && available < max && !cut_short) return Take::kWait;
  const std::size_t take = std::min({due, available, max});
  out.data.assign(begin, begin + static_cast<std::ptrdiff_t>(take));
  consume_data(take);
  // A receive of no bytes with a record waiting takes none of it: the record is incomplete.
  out.data_kind = receive_cursor_.at_boundary() && take > 0 ? DataKind::kComplete
                                                            : DataKind::kIncomplete;
  if (out.data_kind == DataKind::kComplete &&
      (inbound_.empty() || inbound_.front().kind != ItemKind::kData)) {
    take_status_after_data(out);
  }
  return Take::kDone;
}

void ConversationEnd::take_status_after_data(ReceiveResult& out) {
  if (!receive_request_.status_with_data || inbound_.empty()) return;
  const ItemKind kind = inbound_.front().kind;
  if (!is_status(kind)) return;
  inbound_.pop_front();
  apply_status(kind, out);
}

void ConversationEnd::apply_status(ItemKind kind, ReceiveResult& out) {
  const bool with_data = out.data_kind != DataKind::kNone;
  switch (kind) {
    case ItemKind::kSend:
      out.status = StatusKind::kSend;
      state_ = (api_ == Interface::kCpic && with_data) ? EndState::kSendPending : EndState::kSend;
      break;
    case ItemKind::kConfirm:
      out.status = StatusKind::kConfirm;
      state_ = EndState::kConfirm;
      break;
    case ItemKind::kConfirmSend:
      out.status = StatusKind::kConfirmSend;
      state_ = EndState::kConfirmSend;
      break;
    case ItemKind::kConfirmDealloc:
      out.status = StatusKind::kConfirmDealloc;
      state_ = EndState::kConfirmDealloc;
      break;
    default: break;
  }
}

void ConversationEnd::consume_data(std::size_t count) {
  if (type_ == ConversationType::kBasic) {
    receive_cursor_.advance(inbound_.front().data.data() + front_offset_, count);
  }
  front_offset_ += count;
  data_bytes_received_ += count;
  std::size_t released = count;
  if (front_offset_ >= inbound_.front().data.size()) {
    inbound_.pop_front();
    front_offset_ = 0;
    released += kDataItemCharge;
  }
  note_consumed(released);
}

void ConversationEnd::drop_inbound_data() {
  std::size_t dropped = 0;
  bool first = true;
  for (auto it = inbound_.begin(); it != inbound_.end();) {
    if (it->kind == ItemKind::kData || is_status(it->kind)) {
      dropped += it->data.size() - (first ? std::min(front_offset_, it->data.size()) : 0);
      if (it->kind == ItemKind::kData) dropped += kDataItemCharge;
      it = inbound_.erase(it);
    } else {
      ++it;
    }
    first = false;
  }
  front_offset_ = 0;
  receive_cursor_ = {};
  // Purged data counts as received: the sender is not held back for it.
  note_consumed(dropped);
}

void ConversationEnd::note_consumed(std::size_t count) {
  backlog_bytes_ -= std::min(backlog_bytes_, count);
  if (count > 0 && peer_ != nullptr) peer_->data_consumed(count);
  if (congested_reported_ && backlog_bytes_ < kBacklogLow) {
    congested_reported_ = false;
    if (peer_ != nullptr) peer_->peer_drained();
  }
}

void ConversationEnd::accept_items(std::vector<Item>&& items) {
  bool asked_to_send = false;
  for (auto& item : items) {
    switch (item.kind) {
      case ItemKind::kRequestToSend:
        request_to_send_ = true;
        asked_to_send = true;
        continue;
      case ItemKind::kAttachAccepted:
        attach_pending_ = false;
        continue;
      case ItemKind::kAttachRefused:
        attach_pending_ = false;
        break;
      case ItemKind::kConfirmed:
        if (waiting_kind_ == Waiting::kConfirmed) {
          Done done = end_wait();
          state_ = after_confirmed_;
          if (state_ == EndState::kReset) detach_peer();
          done(Result::okay());
        }
        continue;
      case ItemKind::kData:
        backlog_bytes_ += item.data.size();
        if (type_ == ConversationType::kBasic && !inbound_.empty() &&
            inbound_.back().kind == ItemKind::kData) {
          auto& last = inbound_.back().data;
          if (inbound_.size() == 1 && front_offset_ > last.size() / 2) {
            last.erase(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(front_offset_));
            front_offset_ = 0;
          }
          last.insert(last.end(), item.data.begin(), item.data.end());
          // Joined to the item before it, it costs only its bytes: its charge is released now.
          if (peer_ != nullptr) peer_->data_consumed(kDataItemCharge);
          if (backlog_bytes_ > kBacklogHigh) congested_reported_ = true;
          continue;
        }
        backlog_bytes_ += kDataItemCharge;
        if (backlog_bytes_ > kBacklogHigh) congested_reported_ = true;
        break;
      default:
        break;
    }
    inbound_.push_back(std::move(item));
  }

  // A request to send that comes while a verb waits (a send held while the partner is behind) is
  // news for the program's next send too. Told before the wait may end: the verb's completion may
  // release this end.
  if (asked_to_send && waiting() && arrival_hook_) arrival_hook_();
  switch (waiting_kind_) {
    case Waiting::kReceive:
      try_receive();
      break;
    case Waiting::kHeldSend:
      if (held_behind_) {
        if (error_pending()) complete_wait(Result::okay());
        break;
      }
      [[fallthrough]];
    case Waiting::kConfirmed:
      if (auto error = take_pending_error()) complete_wait(*error);
      break;
    case Waiting::kAttach:
      if (auto error = take_pending_error()) {
        complete_wait(*error);
      } else if (!attach_pending_) {
        // The send may still be held by pacing.
        finish_send(end_wait());
      }
      break;
    case Waiting::kNothing:
      if (arrival_hook_) arrival_hook_();
      break;
  }
}

void ConversationEnd::peer_drained() {
  if (waiting_kind_ == Waiting::kHeldSend) complete_wait(Result::okay());
}

// The partner end is gone without a word (its node released it); an active conversation fails.
void ConversationEnd::peer_gone() {
  peer_ = nullptr;
  attach_pending_ = false;
  if (!is_active()) return;
  if (waiting_kind_ == Waiting::kHeldSend) {
    peer_drained();
    return;
  }
  // The partner ended while this end still expected more: tell it as an abnormal end, unless
  // the partner's last word (a normal end, an error) is already queued.
  bool told = false;
  for (const auto& item : inbound_) {
    if (item.kind != ItemKind::kData && !is_status(item.kind) && item.kind != ItemKind::kConfirmed &&
        item.kind != ItemKind::kRequestToSend) {
      told = true;
    }
  }
  if (!told) {
    Item item = Item::of(ItemKind::kDeallocAbend);
    item.abend = AbendKind::kService;
    inbound_.push_back(std::move(item));
  }
  accept_items({});  // a verb waiting ends with it; else the arrival hook hears of it
}

void ConversationEnd::refuse_attach(std::uint32_t sense) {
  state_ = EndState::kReset;
  Item item = Item::of(ItemKind::kAttachRefused);
  item.sense = sense;
  detach_peer(std::move(item));
}

void ConversationEnd::abandon() {
  waiting_kind_ = Waiting::kNothing;
  done_ = nullptr;
  receive_done_ = nullptr;
  outbound_.clear();
  if (is_active()) {
    Item item = Item::of(ItemKind::kDeallocAbend);
    item.abend = AbendKind::kService;
    detach_peer(std::move(item));
  } else {
    detach_peer();
  }
  state_ = EndState::kReset;
}

bool ConversationEnd::fail_resource() {
  if (!is_active() || peer_ == nullptr) return false;
  Item failure = Item::of(ItemKind::kResourceFailure);
  failure.retry = true;
  // This end fails before the partner hears of it, so that what the partner does in return (its
  // end letting go of this one) finds the failure already here.
  Peer* peer = peer_;
  peer_ = nullptr;
  attach_pending_ = false;
  outbound_.clear();
  outbound_bytes_ = 0;
  send_cursor_ = {};
  drop_inbound_data();
  accept_items({failure});
  peer->accept_items({std::move(failure)});
  peer->peer_gone();
  return true;
}

void ConversationEnd::wait_for(Waiting kind, Done done) {
  waiting_kind_ = kind;
  done_ = std::move(done);
}

ConversationEnd::Done ConversationEnd::end_wait() {
  waiting_kind_ = Waiting::kNothing;
  held_behind_ = false;
  return std::move(done_);
}

void ConversationEnd::complete_wait(Result result) { end_wait()(result); }

void ConversationEnd::complete_receive(ReceiveResult out) {
  waiting_kind_ = Waiting::kNothing;
  ReceiveDone done = std::move(receive_done_);
  done(std::move(out));
}

void ConversationEnd::detach_peer(std::optional<Item> last) {
  Peer* peer = peer_;
  peer_ = nullptr;
  if (peer == nullptr) return;
  if (last) peer->accept_items({std::move(*last)});
  peer->peer_gone();
}

}  // namespace tavrin::node
