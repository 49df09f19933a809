// The trace of the verbs and calls the node performs for programs (`tavrinctl trace`): the open
// trace streams, what each asked to see, and the events offered to them.
//
// Off unless a stream is open: the verb and call handlers test empty() first and do nothing more
// while it holds. While a process is traced (follows()), the node also answers the calls its
// entries would otherwise answer in the process (set and extract calls, sends written behind,
// receives from records sent ahead), as it does for a program with an injected fault, so that
// each of its calls reaches the node and the trace. A reader that reads slowly loses events
// (StreamReaders); the node never waits for it.
//
// The streams live on the node's first loop. Another loop's handlers use a Tracer of their own
// made with the first one: it reads what the streams ask to see from a copy the first keeps for
// the other loops (one atomic count while nothing is traced), names the events from its own
// loop's engine and posts them to the first loop's streams.
#pragma once

#include <asio/io_context.hpp>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/conversation_end.h"
#include "engine/node_engine.h"
#include "server/control_answer.h"
#include "wire/control_protocol.h"

namespace tavrin::node {

class Tracer {
 public:
  explicit Tracer(const NodeEngine& engine) : engine_(engine) {}
  // Another loop's: first (on first_loop) outlives it.
  Tracer(const NodeEngine& engine, Tracer& first, asio::io_context& first_loop)
      : engine_(engine), first_(&first), first_loop_(&first_loop) {}

  bool empty() const {
    return first_ != nullptr ? first_->shared_count_.load(std::memory_order_acquire) == 0
                             : readers_.empty();
  }
  // Whether a stream wants the verbs and calls of this session's process.
  bool follows(std::uint64_t session) const;

  void add(ControlAnswer<wire::TraceReply> answer, wire::TraceRequest request);
  void connection_closed(std::uint64_t connection) {
    readers_.connection_closed(connection);
    share_filters();
  }
  // Names the session's process in the event and offers it to the streams that want it.
  void record(std::uint64_t session, wire::TraceEvent event);

  std::size_t readers() const { return readers_.size(); }
  std::uint64_t events() const { return events_; }  // recorded since the node started

 private:
  const NodeEngine& engine_;
  // The first loop's: the readers' filters for the other loops, renewed whenever they change.
  void share_filters();
  void feed(wire::TraceEvent event);

  StreamReaders<wire::TraceReply, wire::TraceRequest> readers_;
  std::uint64_t events_ = 0;
  Tracer* first_ = nullptr;
  asio::io_context* first_loop_ = nullptr;
  mutable std::mutex shared_lock_;
  std::vector<wire::TraceRequest> shared_filters_;
  std::atomic<std::size_t> shared_count_{0};
};

// How the trace, `tavrinctl conversations` and the log name a conversation's state.
const char* end_state_word(EndState state);

// The first bytes and the length of data, for an event; masked: the length alone.
wire::TraceData trace_data(const std::vector<std::uint8_t>& data, bool masked = false);
// Microseconds since the epoch, now.
std::int64_t trace_clock_us();

}  // namespace tavrin::node
