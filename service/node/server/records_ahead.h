// Records sent ahead to programs (wire/local_protocol.h, kRecordAhead): for each conversation
// watched, its end is asked for records whenever some arrive or a call on it is answered, and
// they go to the program's session while the window allows; the program's notices open it again.
// When an error or a request to send from the partner has come, the program is told that its sends
// may not go behind.
// When what has come cannot go ahead, the program is told that its receive is for the node.
// Both call handlers keep one. Not the records' rules: ConversationEnd::take_record_ahead.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/conversation_end.h"
#include "wire/local_protocol.h"

namespace tavrin::node {

class RecordsAhead {
 public:
  using Ref = wire::AheadRef;
  // post runs a task from the event loop; write sends one record to the program.
  struct Sink {
    std::function<void(std::function<void()>)> post;
    // then: wire::kAhead* flags.
    std::function<void(const Ref&, std::uint8_t then, std::vector<std::uint8_t>)> write;
    // Tells the program that no send of the conversation may go behind now (kSendBehindEnded).
    std::function<void(const Ref&)> end_sends_behind;
    // Tells the program that its next receive on the conversation is for the node (kPassReceive).
    std::function<void(const Ref&)> pass_receive;
  };
  // The conversation's end now, or nullptr once it is gone.
  using Locate = std::function<ConversationEnd*()>;
  // Whether no injected fault waits for the program's sends (so that one may go behind).
  using SendsUnfaulted = std::function<bool()>;

  void set_sink(std::uint64_t session, Sink sink) { sinks_[session] = std::move(sink); }
  void session_closed(std::uint64_t session);

  // Records of the conversation go ahead as they arrive at end (a session without a sink gets
  // none).
  // waits_here: the program's receives may wait in its own process for what comes; then the
  // permission to send goes ahead with the last record before it, and the program is told when
  // what came cannot go ahead.
  void watch(std::uint64_t session, const Ref& ref, ConversationEnd& end, Locate locate,
             bool waits_here, SendsUnfaulted unfaulted);
  // Whether records of the conversation go ahead to the session's program.
  bool watches(std::uint64_t session, const Ref& ref) const {
    return watched_.find({session, ref}) != watched_.end();
  }
  // How many records of the conversation went ahead (mod 2^32).
  std::uint32_t sent(std::uint64_t session, const Ref& ref) const;
  // The program took bytes of them, and the permission to send that went ahead when turn: more
  // may go.
  void taken(std::uint64_t session, const Ref& ref, std::uint32_t bytes, bool turn);
  // The node answered a receive of the conversation itself.
  void receive_answered(std::uint64_t session, const Ref& ref);
  // Faults were injected: every receive the programs wait with in their own processes goes to
  // the node, and no send goes behind, until a reply says otherwise.
  void faults_changed();
  // Sends what may go, from the event loop (after a reply just given).
  void push_later(std::uint64_t session, const Ref& ref);

 private:
  using Key = std::pair<std::uint64_t, Ref>;
  struct Watched {
    Locate locate;
    bool waits_here = false;
    SendsUnfaulted unfaulted;
    std::uint32_t sent = 0;
    std::size_t outstanding = 0;  // bytes sent and not yet told taken
    bool news_told = false;  // the program was told of the partner's error or request to send
    bool pass_told = false;       // the program was told its next receive is for the node
  };
  void push(const Key& key);

  std::map<Key, Watched> watched_;
  std::map<std::uint64_t, Sink> sinks_;
  // Hooks left on ends hold this only weakly.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tavrin::node
