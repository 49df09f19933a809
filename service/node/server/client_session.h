// One program's connection to the node's local socket.
//
// The session reads frames for as long as the connection is open, so that the node learns at once
// when the process ends, even while one of its verbs is waiting. The first frame must be a hello;
// after it each request is handed to its handler and answered exactly once, in order. Requests
// the program wrote behind (wire/local_protocol.h) wait their turn here, and so does the one
// request that may follow them. A malformed or oversized frame, a second request while one is in
// flight that is not behind, or more behind than the protocol allows, ends this session only. When the
// session ends the engine ends every program and conversation of the process. While it waits for
// the program's next request the session holds no read buffer.
//
// A program may pass a shared area with its hello (wire/shared_area.h); the session maps it when
// it is sealed as the area must be, takes the data of requests from it where their frames say it
// is, and sends large records ahead through it while it has room (inline otherwise). The mapping
// lives as long as the session.
//
// A session admitted from the reserve (see LocalServer) serves only tavrinctl and the programs the
// attach manager started; it ends any other program at its hello, and a connection that sends no
// hello in time.
//
// A control request may be answered by a stream (wire/control_protocol.h): its live replies are
// queued only while the connection's queue is under kStreamQueueBytes, and are dropped otherwise
// (server/control_answer.h counts them). When the session ends its streams end with it.
#pragma once

#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "server/node_services.h"
#include "wire/frame_buffer.h"
#include "wire/local_protocol.h"
#include "wire/shared_area.h"

namespace tavrin::node {

class NodeServices;

class ClientSession : public std::enable_shared_from_this<ClientSession> {
 public:
  enum class Admission { kAny, kReserve };
  using Request = std::variant<wire::VerbRequest, wire::CallRequest, wire::ControlRequest>;

  // loop: the parts of the event loop the socket's executor runs on (NodeServices::first_loop()
  // for the node's first).
  ClientSession(asio::local::stream_protocol::socket socket, std::uint64_t id,
                NodeServices& services, LoopParts loop, Admission admission = Admission::kAny);
  ~ClientSession();

  void start();
  void close();
  std::uint64_t id() const { return id_; }

 private:
  void read_more();
  void read_ready();
  // The hello's read: the shared area's file, when one comes with it, is kept in area_fd_.
  std::size_t read_hello(std::span<std::uint8_t> room, std::error_code& ec);
  void take_area(bool offered);
  void taken_from_area();
  void dispatch();
  void take(Request request);
  void perform(Request request);
  void performed();
  void perform_waiting();
  void send(std::vector<std::uint8_t> frame, std::vector<std::uint8_t> data = {});
  // The reply to a send written behind that succeeded: the program needs it only to free its
  // window, so it may wait to go with what follows it (see may_write).
  void send_later(std::vector<std::uint8_t> frame, std::size_t request_bytes);
  void write_next();
  bool may_write() const;
  void end(const char* reason);
  // Runs task on the node's first loop: at once on it, else posted there.
  void on_first_loop(std::function<void()> task);
  void perform_call(wire::CallRequest request, bool behind, std::size_t bytes);

  asio::local::stream_protocol::socket socket_;
  const std::uint64_t id_;
  NodeServices& services_;
  const LoopParts loop_;
  // What has been read and not yet taken as frames; payload_ is the frame being handled. Requests
  // are read into the node's read scratch and taken from it at once; only a request that is partly
  // in is kept here, in storage as large as it needs (kReadRoom beyond, if the program streams).
  static constexpr std::size_t kReadRoom = 64 * 1024;
  wire::FrameBuffer input_;
  std::span<const std::uint8_t> payload_;
  // Replies waiting to be written, each a head and the data that follows it (possibly empty); the
  // first writing_frames_ of them are in the write under way.
  std::deque<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> writes_;
  std::size_t writing_frames_ = 0;
  bool gathering_ = false;  // the requests of one read are being taken: replies wait for the end
  const Admission admission_;
  std::unique_ptr<asio::steady_timer> hello_deadline_;  // reserve sessions only
  bool greeted_ = false;
  int area_fd_ = -1;  // a file passed with the hello, until the hello is taken
  std::unique_ptr<wire::SharedArea> area_;
  wire::RingReader from_program_;
  wire::RingWriter to_program_;
  bool in_flight_ = false;
  bool performing_waiting_ = false;  // perform_waiting is taking the waiting requests in turn
  // Requests read that were not written behind and are not answered yet (at most one: the
  // program waits for its reply). While there is one, the replies to requests written behind
  // and records sent ahead wait to go with its reply: the program reads them only then anyway,
  // and is woken once rather than once for each.
  std::size_t plain_open_ = 0;
  // Of the frames queued and not in the write under way: those that are to go at once, and the
  // successes of sends written behind with the data their requests held.
  std::size_t urgent_frames_ = 0;
  std::size_t later_frames_ = 0;
  std::size_t later_bytes_ = 0;
  // The bytes of every frame queued and not yet written, the write under way's included. A live
  // reply of a stream (log --follow, trace) is dropped rather than queued past kStreamQueueBytes:
  // a reader that reads slowly costs the node that much memory at most, and never holds it up.
  static constexpr std::size_t kStreamQueueBytes = 64 * 1024;
  std::size_t queued_bytes_ = 0;
  // Requests read while one is in flight, in order, and whether the last one read was behind.
  std::deque<Request> waiting_;
  std::size_t waiting_bytes_ = 0;
  bool last_behind_ = false;
  bool ended_ = false;
  std::uint32_t pid_ = 0;
};

}  // namespace tavrin::node
