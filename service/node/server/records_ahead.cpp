#include "records_ahead.h"

#include <algorithm>

namespace tavrin::node {

void RecordsAhead::session_closed(std::uint64_t session) {
  sinks_.erase(session);
  std::erase_if(watched_, [session](const auto& item) { return item.first.first == session; });
}

void RecordsAhead::watch(std::uint64_t session, const Ref& ref, ConversationEnd& end,
                         Locate locate) {
  if (sinks_.find(session) == sinks_.end()) return;
  watched_[{session, ref}] = Watched{std::move(locate)};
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

void RecordsAhead::taken(std::uint64_t session, const Ref& ref, std::uint32_t bytes) {
  const auto it = watched_.find({session, ref});
  if (it == watched_.end()) return;
  it->second.outstanding -= std::min<std::size_t>(it->second.outstanding, bytes);
  push(it->first);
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
    watched_.erase(it);  // gone: nothing more goes ahead, and no call can name it
    return;
  }
  Watched& watched = it->second;
  // Once, each time an error from the partner comes: the program's next send is to be told it.
  const bool error = end->error_pending();
  if (error && !watched.error_told && sink->second.end_sends_behind) {
    sink->second.end_sends_behind(key.second);
  }
  watched.error_told = error;
  while (watched.outstanding < wire::kMaxAheadBytes) {
    auto record = end->take_record_ahead();
    if (!record) break;
    ++watched.sent;
    watched.outstanding += record->size();
    sink->second.write(key.second, std::move(*record));
  }
}

}  // namespace tavrin::node
