// The trace of the verbs and calls the node performs for programs (`tavrinctl trace`): the open
// trace streams, what each asked to see, and the events offered to them.
//
// Off unless a stream is open: the verb and call handlers test empty() first and do nothing more
// while it holds. While a process is traced (follows()), the node also answers the calls its
// entries would otherwise answer in the process (set and extract calls, sends written behind,
// receives from records sent ahead), as it does for a program with an injected fault, so that
// each of its calls reaches the node and the trace. A reader that reads slowly loses events
// (StreamReaders); the node never waits for it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/conversation_end.h"
#include "engine/node_engine.h"
#include "server/control_answer.h"
#include "wire/control_protocol.h"

namespace tavrin::node {

class Tracer {
 public:
  explicit Tracer(const NodeEngine& engine) : engine_(engine) {}

  bool empty() const { return readers_.empty(); }
  // Whether a stream wants the verbs and calls of this session's process.
  bool follows(std::uint64_t session) const;

  void add(ControlAnswer<wire::TraceReply> answer, wire::TraceRequest request);
  void connection_closed(std::uint64_t connection) { readers_.connection_closed(connection); }
  // Names the session's process in the event and offers it to the streams that want it.
  void record(std::uint64_t session, wire::TraceEvent event);

  std::size_t readers() const { return readers_.size(); }
  std::uint64_t events() const { return events_; }  // recorded since the node started

 private:
  const NodeEngine& engine_;
  StreamReaders<wire::TraceReply, wire::TraceRequest> readers_;
  std::uint64_t events_ = 0;
};

// How the trace, `tavrinctl conversations` and the log name a conversation's state.
const char* end_state_word(EndState state);

// The first bytes and the length of data, for an event; masked: the length alone.
wire::TraceData trace_data(const std::vector<std::uint8_t>& data, bool masked = false);
// Microseconds since the epoch, now.
std::int64_t trace_clock_us();

}  // namespace tavrin::node
