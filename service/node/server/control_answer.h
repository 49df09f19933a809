// How the node answers one operator command (wire/control_protocol.h): a ControlAnswer sends its
// replies, once or as a stream, to the connection the request came on; StreamReaders keeps the
// open streams of one kind (log --follow, trace) and feeds each what it asked for.
//
// A stream's live replies are offered, not forced: the connection takes one only while what it
// has queued for its reader is under its bound (ClientSession), so a reader that reads slowly
// loses replies instead of growing the node's memory or holding up its loop. Each reader counts
// what it lost, and the next reply it takes says so in its `dropped` field.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <utility>

#include "wire/control_codec.h"
#include "wire/control_protocol.h"
#include "wire/local_protocol.h"

namespace tavrin::node {

enum class ControlSent {
  kQueued,   // on its way to the reader
  kDropped,  // offered, and the reader's queue was full: not sent
  kGone,     // the connection is gone (a stream then ends)
};

// Gets each reply frame, whether the node is to stop once it is sent, and whether it is a live
// reply of a stream that the connection may drop when its queue is full.
using ControlSend = std::function<ControlSent(wire::ControlReply reply, bool stop, bool offered)>;

// How a handler answers one request: done() or refuse() once, after any number of part()s or
// offer()s. connection() names the connection it came on (see ControlHandler::connection_closed).
template <class Reply> class ControlAnswer {
 public:
  ControlAnswer(wire::ControlCommand command, ControlSend send, std::uint64_t connection = 0)
      : command_(static_cast<std::uint16_t>(command)), send_(std::move(send)),
        connection_(connection) {}

  void done(const Reply& reply, bool stop = false) const { send(reply, false, stop, false); }
  // A reply of a stream that must arrive (what the reader asked for at first); false once the
  // reader is gone.
  bool part(const Reply& reply) const {
    return send(reply, true, false, false) != ControlSent::kGone;
  }
  // A live reply of a stream, dropped when the reader's queue is full.
  ControlSent offer(const Reply& reply) const { return send(reply, true, false, true); }
  void refuse(const std::string& why) const {
    send_({command_, wire::kControlRefused, false, why, {}}, false, false);
  }
  std::uint64_t connection() const { return connection_; }

 private:
  ControlSent send(const Reply& reply, bool more, bool stop, bool offered) const {
    return send_({command_, wire::kControlDone, more, {}, wire::encode_body(reply)}, stop, offered);
  }
  std::uint16_t command_;
  ControlSend send_;
  std::uint64_t connection_;
};

// The open streams of one kind, each with what its reader asked (Filter). Reply has a `dropped`
// count.
template <class Reply, class Filter> class StreamReaders {
 public:
  struct Reader {
    ControlAnswer<Reply> answer;
    Filter filter;
    std::uint64_t dropped = 0;  // lost since the last reply it took
  };

  bool empty() const { return readers_.empty(); }
  std::size_t size() const { return readers_.size(); }
  const std::list<Reader>& readers() const { return readers_; }

  void add(ControlAnswer<Reply> answer, Filter filter) {
    readers_.push_back(Reader{std::move(answer), std::move(filter), 0});
  }
  // Forgets the streams of a connection that has ended.
  void connection_closed(std::uint64_t connection) {
    std::erase_if(readers_, [&](const Reader& r) { return r.answer.connection() == connection; });
  }
  // Offers the reply to every reader whose filter wants(filter) accepts; a reader whose
  // connection is gone is forgotten.
  template <class Wants> void feed(Reply reply, const Wants& wants) {
    std::erase_if(readers_, [&](Reader& reader) {
      if (!wants(reader.filter)) return false;
      reply.dropped = reader.dropped;
      switch (reader.answer.offer(reply)) {
        case ControlSent::kQueued: reader.dropped = 0; return false;
        case ControlSent::kDropped: ++reader.dropped; return false;
        case ControlSent::kGone: return true;
      }
      return false;
    });
  }

 private:
  std::list<Reader> readers_;
};

}  // namespace tavrin::node
