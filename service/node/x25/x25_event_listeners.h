// The programs that wait for X.25 events, and the events each has not yet been given.
//
// A program becomes a listener with its first wait and stays one until forget (its connection to
// the node ended). An event raised while a listener waits answers that wait; an event raised while
// it is between two waits is kept for it, at most kKeptEvents of them (the oldest is dropped when
// one more comes), and its next wait is answered with the oldest kept event at once. So a program
// that waits again after handling an event misses none raised meanwhile. A program that has never
// waited is given nothing. A wait with nothing to answer ends empty after kEmptyWaitMilliseconds.
//
// This keeps no events of its own making: the X.25 adapter (x25_adapter.h) raises them. Each done
// is called at most once, from the io_context's thread; one dropped by forget is never called.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "tavrin/x25.h"

namespace tavrin::node {

class X25EventListeners {
 public:
  static constexpr std::size_t kKeptEvents = 16;

  using Record = std::vector<std::uint8_t>;
  // The event record, or empty when the wait ended with none.
  using Done = std::function<void(Record record)>;

  // empty_wait: how long a wait with nothing to answer lasts (tests shorten it).
  explicit X25EventListeners(
      asio::io_context& io,
      std::chrono::milliseconds empty_wait = std::chrono::milliseconds(x25::kEmptyWaitMilliseconds))
      : io_(io), empty_wait_(empty_wait) {}
  X25EventListeners(const X25EventListeners&) = delete;
  X25EventListeners& operator=(const X25EventListeners&) = delete;

  // program names the waiting program (its connection to the node). A wait of a program that is
  // waiting already ends the earlier wait empty first.
  void wait(std::uint64_t program, Done done);
  // Answers every waiting listener with the record and keeps it for every other one.
  void raise(const Record& record);
  // The program is gone: its wait, if any, is dropped unanswered, and what was kept for it.
  void forget(std::uint64_t program);

  // Programs inside a wait now.
  std::size_t waiting() const;

 private:
  struct Listener {
    std::deque<Record> kept;
    std::unique_ptr<asio::steady_timer> timer;  // while a wait is open
    Done done;                                  // set while a wait is open
    std::uint64_t wait_number = 0;              // tells a stale timer from the open wait's
  };

  static void end_wait(Listener& listener, Record record);

  asio::io_context& io_;
  std::chrono::milliseconds empty_wait_;
  std::map<std::uint64_t, Listener> listeners_;
};

}  // namespace tavrin::node
