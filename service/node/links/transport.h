// What the node's links are carried by, as the session pool, the conversation router and the
// link manager see it: a set of named links, each up or down, that carry link messages to the
// partner node and hand back (through LinkEvents) what the partner sends. How a link is carried
// (a TCP connection with its handshake and TLS, or another line) is the implementation's; what
// it carries (sessions, pacing, conversations, DISPLAY's view) is the callers' and does not
// change with it.
//
// A Transport is driven from its io_context's thread only. Messages sent on a link that is down
// are dropped; its owner learns of the link's state through link_up and link_down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire/link_protocol.h"

namespace tavrin::node {

class LinkEvents {
 public:
  virtual ~LinkEvents() = default;
  virtual void link_up(const std::string& link) = 0;
  // Called before the transport tries the link again.
  virtual void link_down(const std::string& link) = 0;
  virtual void link_message(const std::string& link, wire::LinkMessage&& message) = 0;
};

// One link as the transport holds it, for status and DISPLAY.
struct LinkDescription {
  std::string name;
  std::string partner;
  bool usable = false;
  bool active = false;
  bool encrypted = false;
  bool held = false;
  bool failing = false;  // the last attempt to reach the partner failed
  bool x25 = false;      // an X.25 physical link: the physical-link verbs bring it back
  bool connector = false;  // this node connects
  std::string address;     // where it connects to, or where it listens
  std::int64_t since = 0;  // when it last came up or went down (seconds since the epoch); 0: not
                           // since the node started
  std::uint64_t times_up = 0;
  std::uint64_t messages_sent = 0;
  std::uint64_t messages_received = 0;
  std::string last_error;  // the last failure to reach the partner or end of a connection
};

// A line trace of one link: its datagrams written to a pcap file the operator names.
struct LineTraceRequest {
  std::string path;  // absolute
  bool overwrite = false;
  std::uint64_t max_bytes = 0;  // the file's size limit
};

// Where a link's line trace is or was, and how far it got.
struct LineTraceState {
  std::string path;
  std::uint64_t datagrams = 0;
  std::uint64_t bytes = 0;
  std::uint64_t max_bytes = 0;
  bool full = false;        // it stopped at its size limit
  std::string write_error;  // why it stopped writing, when the file failed it
};

// What asking for a line trace came to: the trace's state, or why not.
struct LineTraceAnswer {
  bool ok = false;
  std::string error;
  LineTraceState state;
};

class Transport {
 public:
  virtual ~Transport() = default;

  // Reads what each link needs before it starts (its secret); one it cannot use is a startup
  // problem, and that link stays down.
  virtual void load_secrets() = 0;
  // load_secrets, then brings every usable link up (listens, connects).
  virtual void start() = 0;
  // Stops every link; no event follows.
  virtual void stop() = 0;

  virtual void send(const std::string& link, const wire::LinkMessage& message) = 0;
  virtual void send_items(const std::string& link, wire::LinkItems&& message) = 0;
  // Ends the link's line as a broken one would (link_down follows).
  virtual void close(const std::string& link, const std::string& reason) = 0;

  // Administration. A link held down makes no connection and takes none until it is released;
  // the line it has stays until its owner closes it. release reads what the link needs again and
  // brings it up at once. retry does so for a link that is not held but cannot be used or whose
  // partner does not answer. All three answer false for a link this node does not have.
  virtual bool hold_down(const std::string& link) = 0;
  virtual bool release(const std::string& link) = 0;
  virtual bool retry(const std::string& link) = 0;
  virtual bool held(const std::string& link) const = 0;

  // The link to a node; nullptr when there is none. Valid as long as the transport.
  virtual const std::string* link_to(const std::string& node) const = 0;
  virtual bool usable(const std::string& link) const = 0;     // it can be started
  virtual bool active(const std::string& link) const = 0;     // it carries messages now
  virtual bool connector(const std::string& link) const = 0;  // this node names its side so

  // Every link, by name.
  virtual std::vector<LinkDescription> describe() const = 0;

  // Starts writing every datagram the link sends and takes to a pcap file (max_bytes 0: the
  // transport's default limit), or stops that and closes the file; path, when not empty, must be
  // the running trace's, else the stop is refused and the trace goes on. Refused when the link
  // has a trace already, or has none to stop. Only a link carried as datagrams (hpr-ip) has
  // them; by default a link is not one, and a link the node does not have is the caller's to
  // refuse.
  virtual LineTraceAnswer start_line_trace(const std::string& link, const LineTraceRequest&) {
    return not_traced(link);
  }
  virtual LineTraceAnswer stop_line_trace(const std::string& link, const std::string& path) {
    (void)path;
    return not_traced(link);
  }

 protected:
  static LineTraceAnswer not_traced(const std::string& link) {
    return {false, "link " + link + " is not an hpr-ip link: only those carry datagrams to trace",
            {}};
  }
};

}  // namespace tavrin::node
