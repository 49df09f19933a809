#include "client_session.h"

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "log/node_log.h"
#include "server/call_handler.h"
#include "server/records_ahead.h"
#include "server/verb_handler.h"
#include "server/node_services.h"
#include "tavrin/byte_order.h"
#include "tavrin/cpic/values.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "wire/local_protocol.h"

namespace tavrin::node {
namespace {

// The program name tavrinctl gives in its hello.
constexpr std::string_view kControlProgram = "tavrinctl";
// How long a reserve session waits for the hello.
constexpr auto kReserveHelloTime = std::chrono::seconds(10);

}  // namespace

namespace {

// The name of the user the peer of a local socket runs as (the local server admitted only this
// node's user and root), or empty when the system does not say.
std::string peer_user_name(asio::local::stream_protocol::socket& socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return {};
  }
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> room(16384);
  if (::getpwuid_r(credentials.uid, &entry, room.data(), room.size(), &found) != 0 ||
      found == nullptr || found->pw_name == nullptr) {
    return std::to_string(credentials.uid);
  }
  return found->pw_name;
}

}  // namespace

ClientSession::ClientSession(asio::local::stream_protocol::socket socket, std::uint64_t id,
                             NodeServices& services, LoopParts loop, Admission admission)
    : socket_(std::move(socket)),
      id_(id),
      services_(services),
      loop_(loop),
      input_(kReadRoom, wire::FrameBuffer::kIdleRoom, loop.scratch),
      admission_(admission) {}

ClientSession::~ClientSession() {
  if (area_fd_ >= 0) ::close(area_fd_);
}

void ClientSession::start() {
  std::error_code ignored;
  socket_.non_blocking(true, ignored);
  if (admission_ == Admission::kReserve) {
    hello_deadline_ = std::make_unique<asio::steady_timer>(socket_.get_executor());
    hello_deadline_->expires_after(kReserveHelloTime);
    const std::weak_ptr<ClientSession> weak = shared_from_this();
    hello_deadline_->async_wait([weak](const std::error_code& ec) {
      auto self = weak.lock();
      if (!ec && self && !self->greeted_) self->end("no hello in time");
    });
  }
  read_more();
}

void ClientSession::close() {
  std::error_code ignored;
  socket_.shutdown(asio::socket_base::shutdown_both, ignored);
  socket_.close(ignored);
}

void ClientSession::read_more() {
  if (ended_) return;
  // The replies to the requests of one read (sends written behind, mostly) go in one write once
  // all of them are taken, rather than one write for each.
  gathering_ = true;
  for (;;) {
    const auto next = input_.next(wire::kMaxLocalPayload, payload_);
    if (next == wire::FrameBuffer::Next::kBadLength) {
      gathering_ = false;
      return end("oversized frame");
    }
    if (next == wire::FrameBuffer::Next::kNeedMore) break;
    dispatch();
    if (ended_) {
      gathering_ = false;
      return;
    }
  }
  gathering_ = false;
  if (may_write()) write_next();
  auto self = shared_from_this();
  if (input_.empty()) {
    // Between requests the session waits holding no buffer; once the program has written, the
    // request is read into the node's scratch and taken from there. Each wait costs one call to
    // arm it again; a read started instead would cost one that finds nothing, as the reactor
    // tries a read at once before it waits.
    input_.release();
    socket_.async_wait(asio::socket_base::wait_read, [self](std::error_code ec) {
      if (ec) return self->end(nullptr);
      self->read_ready();
    });
    return;
  }
  // The rest of a frame that is partly in.
  const auto room = input_.room();
  socket_.async_read_some(asio::buffer(room.data(), room.size()),
                          [self](std::error_code ec, std::size_t n) {
                            if (ec) return self->end(nullptr);
                            self->input_.wrote(n);
                            self->read_more();
                          });
}

void ClientSession::read_ready() {
  if (ended_) return;
  const auto room = input_.room();
  std::error_code ec;
  const std::size_t n = greeted_ ? socket_.read_some(asio::buffer(room.data(), room.size()), ec)
                                 : read_hello(room, ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) return read_more();
  if (ec) return end(nullptr);
  input_.wrote(n);
  read_more();
}

std::size_t ClientSession::read_hello(std::span<std::uint8_t> room, std::error_code& ec) {
  iovec part{room.data(), room.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(socket_.native_handle(), &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    ec = std::error_code(errno, std::system_category());
    if (errno == EAGAIN || errno == EWOULDBLOCK) ec = asio::error::would_block;
    return 0;
  }
  if (n == 0) {
    ec = asio::error::eof;
    return 0;
  }
  // One file is taken; anything else passed (more files, other kinds) is closed or refused.
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      if (area_fd_ < 0) {
        area_fd_ = fd;
      } else {
        ::close(fd);
      }
    }
  }
  return static_cast<std::size_t>(n);
}

// Maps the area the hello offered, when it came and is as it must be; the file is closed either
// way (the mapping holds the memory).
void ClientSession::take_area(bool offered) {
  if (offered && area_fd_ >= 0) area_ = wire::SharedArea::attach(area_fd_);
  if (area_fd_ >= 0) ::close(area_fd_);
  area_fd_ = -1;
  if (area_ == nullptr) return;
  from_program_ = area_->node_reader();
  to_program_ = area_->node_writer();
}

void ClientSession::dispatch() {
  if (ended_) return;
  const auto kind = wire::payload_kind(payload_);

  if (!greeted_) {
    wire::Hello hello;
    if (kind != wire::LocalKind::kHello || !wire::decode(payload_, hello) ||
        hello.version != wire::kLocalProtocolVersion) {
      return end("no hello");
    }
    pid_ = hello.pid;
    if (admission_ == Admission::kReserve) {
      if (hello.program != kControlProgram && hello.attach_id.empty()) {
        return end("refused: as many programs are connected as the node's open-file limit allows");
      }
      hello_deadline_->cancel();
    }
    greeted_ = true;
    take_area(hello.area);
    const SessionInfo info{hello.pid, hello.program, hello.attach_id, peer_user_name(socket_), {}};
    loop_.engine->session_opened(id_, info);
    // The first loop's engine knows every process, for the CPI-C calls and node-wide verbs it
    // performs for them, the attach manager and `tavrinctl status`.
    if (!loop_.first) {
      on_first_loop([&services = services_, id = id_, info] {
        services.engine().session_opened(id, info);
      });
    }
    log_debug("session " + std::to_string(id_) + ": " + hello.program + " pid " +
              std::to_string(hello.pid));
    send(wire::encode(wire::HelloReply{wire::kLocalProtocolVersion, loop_.engine->node().name,
                                       area_ != nullptr}));
    const std::weak_ptr<ClientSession> weak = shared_from_this();
    RecordsAhead::Sink sink;
    sink.post = [weak](std::function<void()> task) {
      if (auto session = weak.lock()) asio::post(session->socket_.get_executor(), std::move(task));
    };
    sink.write = [weak](const wire::AheadRef& ref, std::uint8_t then,
                        std::vector<std::uint8_t> data) {
      auto session = weak.lock();
      if (!session) return;
      auto head = wire::encode_head(wire::RecordAhead{ref, then, {}}, data.size());
      if (data.size() >= wire::shared_area::kSharedMinimum) {
        if (const auto position = session->to_program_.put(data)) {
          return session->send(wire::area_frame(std::move(head), *position));
        }
      }
      session->send(std::move(head), std::move(data));
    };
    sink.end_sends_behind = [weak](const wire::AheadRef& ref) {
      if (auto session = weak.lock()) session->send(wire::encode(wire::SendBehindEnded{ref}));
    };
    sink.pass_receive = [weak](const wire::AheadRef& ref) {
      if (auto session = weak.lock()) session->send(wire::encode(wire::PassReceive{ref}));
    };
    loop_.calls->records_ahead().set_sink(id_, sink);
    loop_.verbs->records_ahead().set_sink(id_, std::move(sink));
    return;
  }
  switch (kind.value_or(wire::LocalKind::kHello)) {
    case wire::LocalKind::kVerb:
    case wire::LocalKind::kVerbBehind: {
      wire::VerbRequest request;
      if (!wire::decode(payload_, request, &from_program_)) return end("malformed verb request");
      taken_from_area();
      return take(std::move(request));
    }
    case wire::LocalKind::kCall:
    case wire::LocalKind::kCallBehind: {
      wire::CallRequest request;
      if (!wire::decode(payload_, request, &from_program_)) return end("malformed call request");
      taken_from_area();
      return take(std::move(request));
    }
    case wire::LocalKind::kControl: {
      // tavrinctl's sessions run on the first loop, where the node's operator commands are.
      if (!loop_.first) return end("a control request from a program");
      wire::ControlRequest request;
      if (!wire::decode(payload_, request)) return end("malformed control request");
      return take(std::move(request));
    }
    case wire::LocalKind::kAheadTaken: {
      // A notice, not a request: it has no reply and waits for nothing.
      wire::AheadTaken notice;
      if (!wire::decode(payload_, notice)) return end("malformed notice");
      if (notice.conversation.api == wire::AheadRef::Api::kAppc) {
        return loop_.verbs->records_ahead().taken(id_, notice.conversation, notice.bytes,
                                                  notice.turn);
      }
      return loop_.calls->records_ahead().taken(id_, notice.conversation, notice.bytes,
                                                notice.turn);
    }
    default:
      return end("unknown request kind");
  }
}

// The data of the request just decoded has been copied out of the area: its space is free.
void ClientSession::taken_from_area() {
  std::uint64_t position;
  std::uint32_t length;
  if (wire::area_data(payload_, position, length)) from_program_.taken(position, length);
}

namespace {

bool is_behind(const ClientSession::Request& request) {
  if (const auto* verb = std::get_if<wire::VerbRequest>(&request)) return verb->behind;
  if (const auto* call = std::get_if<wire::CallRequest>(&request)) return call->behind;
  return false;
}

std::size_t data_size(const ClientSession::Request& request) {
  if (const auto* verb = std::get_if<wire::VerbRequest>(&request)) return verb->data_in.size();
  if (const auto* call = std::get_if<wire::CallRequest>(&request)) return call->data_in.size();
  return 0;
}

}  // namespace

// A request is performed at once when none is in flight; else it waits, which only a request
// that follows one written behind may do.
void ClientSession::take(Request request) {
  const bool behind = is_behind(request);
  if (!behind) ++plain_open_;
  if (in_flight_ || !waiting_.empty()) {
    if (!last_behind_) return end("a second request while one is in flight");
    waiting_bytes_ += data_size(request);
    if (waiting_.size() >= wire::kMaxBehindRequests ||
        waiting_bytes_ > wire::kMaxBehindBytes + wire::kMaxCallData) {
      return end("more requests written behind than the protocol allows");
    }
    last_behind_ = behind;
    waiting_.push_back(std::move(request));
    return;
  }
  last_behind_ = behind;
  perform(std::move(request));
}

// After a reply: the next waiting request, from the event loop rather than from inside the
// completion that answered (which may be an engine's).
void ClientSession::performed() {
  in_flight_ = false;
  if (waiting_.empty() || performing_waiting_) return;
  auto self = shared_from_this();
  asio::post(socket_.get_executor(), [self] { self->perform_waiting(); });
}

// The waiting requests in turn, as long as each is answered at once (sends written behind that
// pacing let go, mostly); their replies go in one write rather than one write for each.
void ClientSession::perform_waiting() {
  if (ended_ || in_flight_ || waiting_.empty()) return;
  const bool was_gathering = gathering_;
  gathering_ = true;
  performing_waiting_ = true;
  while (!ended_ && !in_flight_ && !waiting_.empty()) {
    Request next = std::move(waiting_.front());
    waiting_.pop_front();
    waiting_bytes_ -= data_size(next);
    perform(std::move(next));
  }
  performing_waiting_ = false;
  gathering_ = was_gathering;
  if (!ended_ && may_write()) write_next();
}

void ClientSession::perform(Request request) {
  const std::weak_ptr<ClientSession> weak = shared_from_this();
  const bool behind = is_behind(request);
  const std::size_t bytes = data_size(request);
  in_flight_ = true;
  if (auto* verb = std::get_if<wire::VerbRequest>(&request)) {
    loop_.verbs->handle(id_, std::move(*verb), [weak, behind, bytes](wire::VerbReply reply) {
      if (auto session = weak.lock()) {
        if (!behind) --session->plain_open_;
        auto head = wire::encode_head(reply, reply.data_out.size());
        const bool ok = reply.block.size() >= vcb::kHeaderSize &&
                        get_be16(reply.block.data() + vcb::kPrimaryRc) == rc::kOk;
        if (behind && ok) {
          session->send_later(std::move(head), bytes);
        } else {
          session->send(std::move(head), std::move(reply.data_out));
        }
        session->performed();
      }
    });
    return;
  }
  if (auto* call = std::get_if<wire::CallRequest>(&request)) {
    return perform_call(std::move(*call), behind, bytes);
  }
  // A control request is never behind. Its first reply is the one the program waits for; the
  // rest of a stream follow it, and the last ends the request.
  NodeServices& services = services_;
  auto counted = std::make_shared<bool>(false);
  auto answer = [weak, &services, counted](wire::ControlReply reply, bool stop, bool offered) {
    auto session = weak.lock();
    const bool open = session && !session->ended_;
    ControlSent sent = open ? ControlSent::kQueued : ControlSent::kGone;
    if (open && offered && session->queued_bytes_ >= kStreamQueueBytes) {
      sent = ControlSent::kDropped;
    } else if (open) {
      if (!*counted) --session->plain_open_;
      *counted = true;
      const bool last = !reply.more;
      session->send(wire::encode(reply));
      if (last) session->performed();
    }
    if (stop) services.request_stop();
    return sent;
  };
  services_.control().handle(std::get<wire::ControlRequest>(request), std::move(answer), id_);
}

void ClientSession::on_first_loop(std::function<void()> task) {
  if (loop_.first) return task();
  asio::post(services_.io(), std::move(task));
}

void ClientSession::perform_call(wire::CallRequest request, bool behind, std::size_t bytes) {
  const std::weak_ptr<ClientSession> weak = shared_from_this();
  loop_.calls->handle(id_, std::move(request), [weak, behind, bytes](wire::CallReply reply) {
    if (auto session = weak.lock()) {
      if (!behind) --session->plain_open_;
      auto head = wire::encode_head(reply, reply.data_out.size());
      if (behind && reply.return_code == CM_OK) {
        session->send_later(std::move(head), bytes);
      } else {
        session->send(std::move(head), std::move(reply.data_out));
      }
      session->performed();
    }
  });
}

void ClientSession::send(std::vector<std::uint8_t> frame, std::vector<std::uint8_t> data) {
  if (ended_) return;
  queued_bytes_ += frame.size() + data.size();
  writes_.emplace_back(std::move(frame), std::move(data));
  ++urgent_frames_;
  // A reply queued while a write is under way waits for it, and goes with every other reply
  // queued meanwhile in the next write; so does one queued while the requests of a read are taken.
  if (may_write()) write_next();
}

void ClientSession::send_later(std::vector<std::uint8_t> frame, std::size_t request_bytes) {
  if (ended_) return;
  queued_bytes_ += frame.size();
  writes_.emplace_back(std::move(frame), std::vector<std::uint8_t>{});
  ++later_frames_;
  later_bytes_ += request_bytes;
  if (may_write()) write_next();
}

// What is queued goes when nothing is being written or taken, and the program does not wait for
// a reply still to come (it reads everything before that reply only with it), and something
// queued is not a success of a send written behind, or those fill a quarter of the program's
// window: the program, waiting for room, is let go before it waits for them.
bool ClientSession::may_write() const {
  if (writes_.empty() || writing_frames_ != 0 || gathering_ || plain_open_ != 0) return false;
  return urgent_frames_ > 0 || later_frames_ >= wire::kMaxBehindRequests / 4 ||
         later_bytes_ >= wire::kMaxBehindBytes / 4;
}

void ClientSession::write_next() {
  auto self = shared_from_this();
  // Every reply queued so far, head and data from where they lie, in one gathered write.
  std::vector<asio::const_buffer> buffers;
  buffers.reserve(2 * writes_.size());
  for (const auto& [head, data] : writes_) {
    buffers.push_back(asio::buffer(head));
    if (!data.empty()) buffers.push_back(asio::buffer(data));
  }
  writing_frames_ = writes_.size();
  urgent_frames_ = 0;
  later_frames_ = 0;
  later_bytes_ = 0;
  // Replies queued while this write is under way go behind it (a deque keeps its elements where
  // they are), and the write reads the ones it took until it completes.
  asio::async_write(socket_, buffers, [self](std::error_code ec, std::size_t) {
    const std::size_t written = self->writing_frames_;
    self->writing_frames_ = 0;
    if (ec) return self->end(nullptr);
    const auto done = self->writes_.begin() + static_cast<std::ptrdiff_t>(written);
    for (auto it = self->writes_.begin(); it != done; ++it) {
      self->queued_bytes_ -= it->first.size() + it->second.size();
    }
    self->writes_.erase(self->writes_.begin(), done);
    if (self->may_write()) self->write_next();
  });
}

void ClientSession::end(const char* reason) {
  if (ended_) return;
  ended_ = true;
  if (reason != nullptr) {
    log_warning("session " + std::to_string(id_) + " (pid " + std::to_string(pid_) +
                ") closed: " + reason);
  }
  close();
  on_first_loop([&services = services_, id = id_] { services.control().connection_closed(id); });
  if (greeted_) {
    loop_.verbs->records_ahead().session_closed(id_);
    loop_.calls->session_closed(id_);
    if (!loop_.first) loop_.engine->session_closed(id_);
    // The first loop's engine and service calls know every process.
    on_first_loop([&services = services_, id = id_, first = loop_.first] {
      if (!first) services.calls().session_closed(id);
      services.engine().session_closed(id);
    });
  }
  services_.remove_session(id_);
}

}  // namespace tavrin::node
