/*
 * Pushes a conversation's records to its program before the program asks for them, within a window
 * of bytes. A session needs its sink first; watch then registers the conversation and hooks its
 * end, and arrivals and the program's notices lead to push, which drains the end until the window
 * fills or nothing is ready. Sinks and conversations are looked up afresh at each step, so a task
 * that finds either gone does nothing.
 */
#include "records_ahead.h"

#include <algorithm>

namespace tavrin::node {

void RecordsAhead::session_closed(std::uint64_t session) {
  sinks_.erase(session);
  std::erase_if(watched_, [session](const auto& item) { return item.first.first == session; });
}

void RecordsAhead::watch(std::uint64_t session, const Ref& ref, ConversationEnd& end,
                         Locate locate, bool waits_here, SendsUnfaulted unfaulted) {
  if (sinks_.find(session) == sinks_.end()) return;
  Watched watched;
  watched.locate = std::move(locate);
  watched.waits_here = waits_here;
  watched.unfaulted = std::move(unfaulted);
  watched_[{session, ref}] = std::move(watched);
  // The hook stays on the end and may outlast this object, so it tests the token before touching
  // this.
  const std::weak_ptr<int> alive = alive_;
  end.set_arrival_hook([this, alive, session, ref] {
    if (!alive.expired()) push_later(session, ref);
  });
  push_later(session, ref);  // records that came before the program took the conversation
}

std::uint32_t RecordsAhead::sent(std::uint64_t session, const Ref& ref) const {
  const auto it = watched_.find({session, ref});
  return it == watched_.end() ? 0 : it->second.sent;
}

void RecordsAhead::taken(std::uint64_t session, const Ref& ref, std::uint32_t bytes, bool turn) {
  const auto it = watched_.find({session, ref});
  if (it == watched_.end()) return;
  // Clamped because the count is unsigned: with 100 outstanding, a notice of 150 gives 0 instead
  // of wrapping to a huge value that would shut the window.
  it->second.outstanding -= std::min<std::size_t>(it->second.outstanding, bytes);
  if (turn) {
    if (ConversationEnd* end = it->second.locate()) end->take_turn_ahead();
  }
  push(it->first);
}

void RecordsAhead::receive_answered(std::uint64_t session, const Ref& ref) {
  const auto it = watched_.find({session, ref});
  if (it != watched_.end()) it->second.pass_told = false;
}

void RecordsAhead::faults_changed() {
  for (auto& [key, watched] : watched_) {
    const auto sink = sinks_.find(key.first);
    if (sink == sinks_.end()) continue;
    if (watched.waits_here && sink->second.pass_receive) sink->second.pass_receive(key.second);
    if (sink->second.end_sends_behind) sink->second.end_sends_behind(key.second);
    // Marks the notice as given, so the next push does not repeat it.
    watched.pass_told = true;
  }
}

void RecordsAhead::push_later(std::uint64_t session, const Ref& ref) {
  const auto sink = sinks_.find(session);
  if (sink == sinks_.end() || watched_.find({session, ref}) == watched_.end()) return;
  const std::weak_ptr<int> alive = alive_;
  sink->second.post([this, alive, session, ref] {
    if (!alive.expired()) push({session, ref});
  });
}

void RecordsAhead::push(const Key& key) {
  const auto sink = sinks_.find(key.first);
  const auto it = watched_.find(key);
  if (sink == sinks_.end() || it == watched_.end()) return;
  ConversationEnd* end = it->second.locate();
  if (end == nullptr) {
    // The key may be a reference into this very entry (taken passes it->first), so it must not be
    // used after the erase.
    watched_.erase(it);  // gone: nothing more goes ahead, and no call can name it
    return;
  }
  Watched& watched = it->second;
  // Once, each time an error or a request to send from the partner comes: the program's next
  // send is to be told it.
  const bool news = end->error_pending() || end->request_to_send_pending();
  if (news && !watched.news_told && sink->second.end_sends_behind) {
    sink->second.end_sends_behind(key.second);
  }
  // Falls back to false once the news is gone, so later news is told again.
  watched.news_told = news;
  // Tested before a record is taken, so the last one may overrun the limit: one byte of room still
  // lets a whole record go.
  while (watched.outstanding < wire::kMaxAheadBytes) {
    auto record = end->take_record_ahead(watched.waits_here);
    if (!record) break;
    std::uint8_t then = 0;
    if (record->then_send) {
      then = wire::kAheadThenSend;
      if (end->type() == ConversationType::kMapped && end->takes_send_behind_after_turn() &&
          (!watched.unfaulted || watched.unfaulted())) {
        then |= wire::kAheadSendBehind;
      }
    }
    ++watched.sent;
    watched.outstanding += record->data.size();
    // A record went ahead, so a later block is a new one and must be told again.
    watched.pass_told = false;
    sink->second.write(key.second, then, std::move(record->data));
  }
  // A receive the program waits with here cannot be answered ahead: it goes to the node.
  if (watched.waits_here && watched.outstanding < wire::kMaxAheadBytes &&
      end->receive_needs_node() && !watched.pass_told && sink->second.pass_receive) {
    watched.pass_told = true;
    sink->second.pass_receive(key.second);
  }
}

}  // namespace tavrin::node
