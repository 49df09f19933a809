// One end of a conversation: the state a program sees through its verbs or calls, the data and
// indications that have arrived from the partner and not yet been received, and the data the
// program has buffered and not yet sent.
//
// An end talks to its partner only through a Peer: the partner's own end when both are on this
// node, or a link session when the partner is on another node. Every verb takes a completion that
// is called exactly once, at once or when the partner's answer arrives (a receive waits for data,
// a confirmation waits for CONFIRMED, a send waits while the partner is too far behind). An end
// never blocks and never calls its program's completion from inside another end's completion
// except through accept_items/peer_drained, which a peer calls only as the last step of a verb.
//
// The end does not know which program owns it; the caller checks ownership before each verb.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "names/fq_lu_name.h"
#include "items.h"
#include "outcome.h"
#include "record_cursor.h"

namespace tavrin::node {

// The far side of an end, as the end sees it.
class Peer {
 public:
  virtual ~Peer() = default;
  // A batch from the other side, in order; it arrives as a whole.
  virtual void accept_items(std::vector<Item>&& items) = 0;
  // Bytes of data delivered to this peer's program and not yet received by it.
  virtual std::size_t backlog() const = 0;
  // The other side's backlog has fallen low: held sends may go on.
  virtual void peer_drained() = 0;
  // The other side is going away; no call is made on it after this.
  virtual void peer_gone() = 0;
  // The other side's program received this many bytes of what this peer delivered (a data item
  // taken or joined to the one before it counts kDataItemCharge more).
  virtual void data_consumed(std::size_t) {}
  // From now on this peer talks to other rather than to the side it talked to (a conversation
  // end moved to another event loop leaves a LoopBridge in its place).
  virtual void connect(Peer*) {}
  // Items this peer holds from the other side and its program has not received (as far as
  // this side knows: an upper bound).
  virtual std::size_t held_items() const { return 0; }
};

enum class Interface : std::uint8_t { kAppc, kCpic };
enum class ConversationType : std::uint8_t { kBasic, kMapped };
enum class SyncLevel : std::uint8_t { kNone, kConfirm };

enum class EndState : std::uint8_t {
  kInitialize,      // CPI-C: after CMINIT, before CMALLC
  kUnattached,      // incoming: not yet taken by a program
  kSend,
  kSendPending,     // CPI-C: data and the permission to send came together
  kReceive,
  kConfirm,
  kConfirmSend,
  kConfirmDealloc,
  kEnded,           // the partner ended it; APPC waits for DEALLOCATE LOCAL or TP_ENDED
  kReset,           // over; the end is released
};

enum class SendKind : std::uint8_t {
  kBuffer,
  kFlush,
  kConfirm,
  kPrepareToReceiveSync,
  kPrepareToReceiveFlush,
  kDeallocateFlush,
  kDeallocateSync,
  kDeallocateAbend,
};

enum class DeallocateKind : std::uint8_t { kSyncLevel, kFlush, kConfirm, kAbend, kLocal };

struct ReceiveRequest {
  std::size_t max_length = 0;
  bool fill_by_record = true;   // basic: one LL record; false: as many bytes as fit
  bool status_with_data = true;
  bool immediate = false;       // only what has arrived: kUnsuccessful rather than a wait
};

// Limits that keep a node's memory bounded per conversation. Buffered data and the backlog count
// each data item as its bytes and kDataItemCharge more, what holding the item costs, so that
// small or empty records cannot hold more memory than these limits say.
inline constexpr std::size_t kSendBufferLimit = 128 * 1024; // buffered data sent on its own
inline constexpr std::size_t kBacklogHigh = 1024 * 1024;    // a sender is held above this
inline constexpr std::size_t kBacklogLow = 512 * 1024;      // and let go below this
inline constexpr std::size_t kDataItemCharge = 64;

class ConversationEnd : public Peer {
 public:
  using Done = std::function<void(Result)>;
  using ReceiveDone = std::function<void(ReceiveResult)>;

  ConversationEnd(std::uint32_t id, Interface api, ConversationType type, SyncLevel sync,
                  EndState initial);
  ~ConversationEnd() override;
  ConversationEnd(const ConversationEnd&) = delete;
  ConversationEnd& operator=(const ConversationEnd&) = delete;

  std::uint32_t id() const { return id_; }
  Interface api() const { return api_; }
  ConversationType type() const { return type_; }
  SyncLevel sync_level() const { return sync_; }
  EndState state() const { return state_; }
  bool busy() const { return waiting(); }
  // The partner asked for the permission to send; reading the flag clears it.
  bool take_request_to_send();

  // Characteristics a CPI-C program may set before CMALLC.
  void set_type(ConversationType type) { type_ = type; }
  void set_sync_level(SyncLevel sync) { sync_ = sync; }
  // An incoming end speaks the interface of the program that takes it.
  void set_interface(Interface api) { api_ = api; }

  void connect(Peer* peer) override { peer_ = peer; }
  Peer* peer() const { return peer_; }
  // Makes an initialized or unattached end live in the given state.
  void start(EndState state) { state_ = state; }

  // Verbs. Each calls its completion exactly once. In a basic conversation a verb that would
  // leave a logical record unfinished (confirm, prepare to receive, receive, a deallocation
  // other than abend, a send of one of those kinds) is a state check and changes nothing; a send
  // error or an abnormal deallocation cuts the record short, and the partner is told so.
  void send_data(std::vector<std::uint8_t> data, SendKind kind, Done done);
  void flush(Done done);
  void receive(const ReceiveRequest& request, ReceiveDone done);
  void confirm(Done done);
  void confirmed(Done done);
  void prepare_to_receive(bool at_sync_level, Done done);
  void deallocate(DeallocateKind kind, Done done);
  // purging: the error is about received data (the partner's data not yet received is purged).
  void send_error(bool about_received_data, Done done);
  void request_to_send(Done done);

  // Whether a send of data alone (buffered or flushed, or with a prepare to receive that waits
  // for no confirmation) would be taken now with nothing to report:
  // the end is in Send state, no verb waits, the partner's node has taken the conversation and no
  // error from the partner nor its request to send waits to be told.
  bool takes_send_behind() const;
  bool error_pending() const;
  // The partner asked for the permission to send and the program has not been told yet.
  bool request_to_send_pending() const { return request_to_send_; }
  // A send the program was told had completed before it came (sent behind): performed as
  // send_data, but when it is held while the partner is behind, an error that arrives meanwhile
  // ends the hold without being told, and waits for the program's next verb.
  void send_behind(std::vector<std::uint8_t> data, SendKind kind, Done done);
  // A send sent behind that an error from the partner came before: the program was told it
  // completed, so the end stands where that send left it (in Receive state after a prepare to
  // receive) and the program's next verb is told the error, which purges the data.
  void send_behind_after_error(SendKind kind);

  // Records received ahead: a program's entries may hold data records of a mapped conversation
  // before the program asks for them. take_record_ahead takes the front data record (or what
  // is left of it) off as if a receive had taken it, when the end is mapped, in Receive state, no
  // verb waits, and another data item follows it, so that no status could have come with it; or,
  // with_turn, when the permission to send follows it: both go, and the end stays in Receive
  // state until the program takes the permission (take_turn_ahead). A purging verb of the
  // program (a send error, an abnormal deallocation) drops a permission not yet taken.
  struct RecordAhead {
    std::vector<std::uint8_t> data;
    bool then_send = false;
  };
  std::optional<RecordAhead> take_record_ahead(bool with_turn);
  void take_turn_ahead();
  bool turn_ahead() const { return turn_ahead_; }
  // What has come cannot go ahead (or the partner's request to send waits to be told) and no verb
  // waits for it: a receive the program waits with in its own process is to be passed to the node.
  bool receive_needs_node() const;
  // After the permission to send that went ahead is taken, a send of data alone would be taken
  // at once with nothing to report (takes_send_behind then), as far as is known now.
  bool takes_send_behind_after_turn() const;
  // Called after items arrived while no verb waits for them (the hook may take records ahead;
  // it must not call into the partner). Empty: none.
  void set_arrival_hook(std::function<void()> hook) { arrival_hook_ = std::move(hook); }

  // A conversation allocated across a link: until the partner's node says whether it took the
  // conversation, a send that would complete at once waits for that answer, so that a refusal
  // reaches the first verb that sends.
  void set_attach_pending() { attach_pending_ = true; }

  // An incoming conversation that no program takes: the allocating end is told the sense code.
  void refuse_attach(std::uint32_t sense);

  // The owning program or process ended: an active conversation ends abnormally for the partner.
  void abandon();

  // The service that carries this conversation stopped at once: the partner is told a resource
  // failure (a retry may work) and lets go of this end, and this end's next verb (or the verb
  // waiting now) ends with the same failure, as when the link under a conversation drops. Data
  // from the partner not yet received is lost. Nothing for an end that is not active or whose
  // partner is already gone. True when the end failed.
  bool fail_resource();

  // Items from the partner not yet received (one for each record of a mapped conversation).
  std::size_t held_items() const override { return inbound_.size(); }

  // Whom the conversation is with, for the operator's view of it; set by whoever makes the end.
  struct Label {
    FqLuName partner_lu;
    std::string mode;
    std::string link;        // empty: the partner is on this node
    std::int64_t started = 0;  // seconds since the epoch
  };
  void set_label(Label label) { label_ = std::move(label); }
  const Label& label() const { return label_; }
  // Data bytes the program gave to send, and took in its receives.
  std::uint64_t data_bytes_sent() const { return data_bytes_sent_; }
  std::uint64_t data_bytes_received() const { return data_bytes_received_; }

  // Peer, for the other side.
  void accept_items(std::vector<Item>&& items) override;
  std::size_t backlog() const override { return backlog_bytes_; }
  void peer_drained() override;
  void peer_gone() override;

 private:
  enum class Waiting : std::uint8_t { kNothing, kReceive, kConfirmed, kHeldSend, kAttach };

  bool waiting() const { return waiting_kind_ != Waiting::kNothing; }
  // A verb starts waiting for the partner; end_wait ends the wait and hands back its completion
  // (for the caller to call last), complete_wait ends it and calls it. A receive's wait ends with
  // complete_receive.
  void wait_for(Waiting kind, Done done);
  Done end_wait();
  void complete_wait(Result result);
  void complete_receive(ReceiveResult out);
  // Lets go of the peer: it is told last (when given), then that this end is gone. The peer is
  // forgotten before it hears either, so what it does in return cannot reach it through this end.
  void detach_peer(std::optional<Item> last = std::nullopt);
  bool in_send_state() const;
  bool is_active() const;
  std::optional<Result> take_pending_error();
  std::optional<Result> take_partner_end();
  Result error_result(const Item& item);
  bool mid_record() const;
  void send_and_then(std::vector<std::uint8_t>* data, const RecordCursor& after, SendKind kind,
                     Done done);
  void buffer_data(std::vector<std::uint8_t> data);
  void push_status(ItemKind kind);
  void send_buffered();
  void finish_send(Done done);
  void complete_after_attach(Done done);
  void wait_for_confirmed(EndState after, Done done);
  void end_conversation();
  bool try_receive();
  enum class Take : std::uint8_t { kWait, kDone, kDropped };
  Take take_data(ReceiveResult& out);
  Result end_of_record_result(const Item& item);
  void take_status_after_data(ReceiveResult& out);
  void apply_status(ItemKind kind, ReceiveResult& out);
  void consume_data(std::size_t count);
  void drop_inbound_data();
  void note_consumed(std::size_t count);

  const std::uint32_t id_;
  Interface api_;
  ConversationType type_;
  SyncLevel sync_;
  EndState state_;
  Peer* peer_ = nullptr;

  // From the partner, not yet received. front_offset_ bytes of the front data item are consumed.
  std::deque<Item> inbound_;
  std::size_t front_offset_ = 0;
  std::size_t backlog_bytes_ = 0;
  Label label_;
  std::uint64_t data_bytes_sent_ = 0;
  std::uint64_t data_bytes_received_ = 0;
  bool congested_reported_ = false;  // this end's backlog went high; tell the peer when low
  RecordCursor receive_cursor_;  // basic: where the program's receives stand in the records
  bool request_to_send_ = false;
  bool attach_pending_ = false;
  bool held_behind_ = false;  // the held send was sent behind (send_behind)
  bool turn_ahead_ = false;   // the permission to send went ahead and is not yet taken
  std::function<void()> arrival_hook_;

  // Buffered by the program, not yet sent.
  std::vector<Item> outbound_;
  std::size_t outbound_bytes_ = 0;
  RecordCursor send_cursor_;     // basic: where the program's sends stand in the records

  // The verb waiting for the partner.
  Waiting waiting_kind_ = Waiting::kNothing;
  Done done_;
  ReceiveDone receive_done_;
  ReceiveRequest receive_request_;
  EndState after_confirmed_ = EndState::kSend;
};

}  // namespace tavrin::node
