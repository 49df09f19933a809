/*
 * Hands raised events to waiting programs, with one map entry per program for its open wait and
 * the events kept for it. wait answers from the kept events or arms a timer; raise, that timer or
 * a second wait then closes the open wait through end_wait, while forget erases the entry and
 * calls nothing.
 */
#include "x25_event_listeners.h"

#include <chrono>
#include <utility>

#include "tavrin/x25.h"

namespace tavrin::node {

// The timer and done go first, so that a done which waits again finds the listener free.
void X25EventListeners::end_wait(Listener& listener, Record record) {
  if (listener.timer) listener.timer->cancel();
  listener.timer.reset();
  Done done = std::move(listener.done);
  listener.done = nullptr;
  if (done) done(std::move(record));
}

void X25EventListeners::wait(std::uint64_t program, Done done) {
  Listener& listener = listeners_[program];
  if (listener.done) end_wait(listener, {});
  if (!listener.kept.empty()) {
    Record record = std::move(listener.kept.front());
    listener.kept.pop_front();
    return done(std::move(record));
  }
  listener.done = std::move(done);
  const std::uint64_t number = ++listener.wait_number;
  listener.timer = std::make_unique<asio::steady_timer>(io_, empty_wait_);
  listener.timer->async_wait([this, program, number](const std::error_code& ec) {
    if (ec) return;
    const auto it = listeners_.find(program);
    // Cancelling cannot recall a handler already queued with success, so ec alone does not prove
    // the wait is still open. If wait 4 was answered and wait 5 has begun, the late handler
    // carries 4, finds 5 and leaves.
    if (it == listeners_.end() || it->second.wait_number != number) return;
    end_wait(it->second, {});
  });
}

void X25EventListeners::raise(const Record& record) {
  // The waits are ended after the walk: a done may wait again, and that wait is for the next event.
  std::vector<std::uint64_t> answered;
  for (auto& [program, listener] : listeners_) {
    if (listener.done) {
      answered.push_back(program);
      continue;
    }
    listener.kept.push_back(record);
    if (listener.kept.size() > kKeptEvents) listener.kept.pop_front();
  }
  for (const std::uint64_t program : answered) {
    // Looked up afresh, since a done called earlier in this loop may have called forget and erased
    // the entry.
    const auto it = listeners_.find(program);
    if (it != listeners_.end() && it->second.done) end_wait(it->second, record);
  }
}

void X25EventListeners::forget(std::uint64_t program) {
  const auto it = listeners_.find(program);
  if (it == listeners_.end()) return;
  if (it->second.timer) it->second.timer->cancel();
  listeners_.erase(it);
}

std::size_t X25EventListeners::waiting() const {
  std::size_t count = 0;
  for (const auto& [program, listener] : listeners_) {
    if (listener.done) ++count;
  }
  return count;
}

}  // namespace tavrin::node
