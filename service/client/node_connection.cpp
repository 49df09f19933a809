#include "node_connection.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "area_holds.h"
#include "no_node_notice.h"
#include "wire/blocking_socket.h"
#include "wire/local_endpoint.h"
#include "wire/local_protocol.h"
#include "wire/shared_area.h"

namespace tavrin::client {

namespace {

int g_socket = -1;
// The program's end of the ring to the node, while the node has taken the area (g_holds).
wire::RingWriter g_to_node;
std::shared_ptr<AreaHolds> g_holds;
// The hold of the frame being handed to its readers, until one keeps it (see keep_received).
std::optional<std::uint64_t> g_frame_hold;
std::uint64_t g_connection = 0;
std::uint64_t g_connections_made = 0;

// The requests written behind whose replies are still to be read: their data sizes, oldest first.
std::deque<std::size_t> g_behind;
std::size_t g_behind_bytes = 0;

// Sends of buffered data written behind and not yet passed to the node. Buffered data is not due
// at the partner before the conversation is flushed or the node's send buffer fills, so the
// entries pass such sends several in one write: with the next frame of any other kind, before
// they wait for a reply, or once they hold kHeldLimit bytes (no more than the node's send buffer).
// A program that ends without another verb loses them, as the node would drop its buffer then.
std::vector<std::uint8_t> g_held;
std::size_t g_held_in_area = 0;  // data of held sends that waits in the shared area
constexpr std::size_t kHeldLimit = 128 * 1024;
FrameReader g_verb_reader = nullptr;
FrameReader g_call_reader = nullptr;
// Frames sent unasked go to every reader set for them (one for each interface); each takes its
// own.
FrameReader g_unasked_readers[4] = {nullptr, nullptr, nullptr, nullptr};

// Frames the node has sent and the program has not yet taken, in order: with requests written
// behind, one read may bring more than one reply. A payload handed out stays valid until the next
// call to next or reset.
class Replies {
 public:
  using Clock = std::chrono::steady_clock;

  void reset() {
    start_ = end_ = 0;
    last_read_ = {};
  }
  bool empty() const { return start_ == end_; }

  enum class Got { kFrame, kNothingYet, kBroken };

  // The next whole frame, waiting for it; false when the connection broke or sent a frame too
  // large for the protocol.
  bool next(int fd, std::span<const std::uint8_t>& payload) {
    return take(fd, true, payload) == Got::kFrame;
  }
  // The same without waiting: kNothingYet when no whole frame has arrived.
  Got next_arrived(int fd, std::span<const std::uint8_t>& payload) {
    return take(fd, false, payload);
  }
  // The same, reading the socket only when its last read was `apart` ago or longer.
  Got next_arrived(int fd, Clock::duration apart, std::span<const std::uint8_t>& payload) {
    return take(Clock::now() - last_read_ < apart ? -1 : fd, false, payload);
  }

 private:
  // fd -1: only what has been read.
  Got take(int fd, bool wait, std::span<const std::uint8_t>& payload) {
    for (;;) {
      const std::size_t have = end_ - start_;
      std::size_t whole = wire::kFrameHeaderSize;
      if (have >= wire::kFrameHeaderSize) {
        const std::uint32_t length = wire::frame_payload_length(bytes_.data() + start_);
        if (length > wire::kMaxLocalPayload) return Got::kBroken;
        whole += length;
        if (have >= whole) {
          payload = std::span<const std::uint8_t>(bytes_.data() + start_ + wire::kFrameHeaderSize,
                                                  length);
          start_ += whole;
          return Got::kFrame;
        }
      }
      if (fd < 0) return Got::kNothingYet;
      // Keep what is in at the front, with room for the whole frame and a read beyond it.
      if (start_ > 0) {
        std::memmove(bytes_.data(), bytes_.data() + start_, have);
        start_ = 0;
        end_ = have;
      }
      if (bytes_.size() < whole + kReadRoom) bytes_.resize(whole + kReadRoom);
      const ssize_t n =
          ::recv(fd, bytes_.data() + end_, bytes_.size() - end_, wait ? 0 : MSG_DONTWAIT);
      last_read_ = Clock::now();
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && !wait && (errno == EAGAIN || errno == EWOULDBLOCK)) return Got::kNothingYet;
      if (n <= 0) return Got::kBroken;
      end_ += static_cast<std::size_t>(n);
    }
  }

  static constexpr std::size_t kReadRoom = 128 * 1024;
  std::vector<std::uint8_t> bytes_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  Clock::time_point last_read_;  // when a read of the socket last returned
};

// Writes the parts in order, as many writes as the socket needs.
bool write_parts(int fd, iovec* parts, std::size_t count) {
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = count;
  std::size_t left = 0;
  for (std::size_t i = 0; i < count; ++i) left += parts[i].iov_len;
  while (left > 0) {
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    left -= static_cast<std::size_t>(n);
    // Move past what was sent.
    std::size_t sent = static_cast<std::size_t>(n);
    while (sent > 0 && message.msg_iovlen > 0) {
      iovec& first = message.msg_iov[0];
      const std::size_t take = std::min(sent, first.iov_len);
      first.iov_base = static_cast<std::uint8_t*>(first.iov_base) + take;
      first.iov_len -= take;
      sent -= take;
      if (first.iov_len == 0) {
        ++message.msg_iov;
        --message.msg_iovlen;
      }
    }
  }
  return true;
}

std::string program_name() {
  std::string name;
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    name.assign(path, static_cast<std::size_t>(n));
    const auto slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
  }
  return name;
}

Replies& replies() {
  static Replies instance;
  return instance;
}

void disconnect() {
  if (g_socket >= 0) ::close(g_socket);
  g_socket = -1;
  g_to_node = {};
  g_holds.reset();
  g_frame_hold.reset();
  g_connection = 0;
  g_behind.clear();
  g_behind_bytes = 0;
  g_held.clear();
  g_held_in_area = 0;
  replies().reset();
}

// Copies data bound for the node into the shared area: where it lies there, or nothing when it
// goes inline (it is small, there is no area, or the area has no room now).
std::optional<std::uint64_t> put_in_area(const std::uint8_t* data, std::size_t data_size) {
  if (data_size < wire::shared_area::kSharedMinimum) return std::nullopt;
  return g_to_node.put({data, data_size});
}

// Writes what is held, then head and data (either may be empty), in one write where the socket
// takes it; what is held is gone either way. False when the connection broke (it is closed then).
bool write_with_held(const std::uint8_t* head, std::size_t head_size, const std::uint8_t* data,
                     std::size_t data_size) {
  // Large data goes through the shared area when it has room: the frame names where it lies.
  std::vector<std::uint8_t> area_head;
  if (const auto position = put_in_area(data, data_size)) {
    area_head = wire::area_frame({head, head + head_size}, *position);
    head = area_head.data();
    head_size = area_head.size();
    data_size = 0;
  }
  iovec parts[3];
  std::size_t count = 0;
  if (!g_held.empty()) parts[count++] = {g_held.data(), g_held.size()};
  if (head_size > 0) parts[count++] = {const_cast<std::uint8_t*>(head), head_size};
  if (data_size > 0) parts[count++] = {const_cast<std::uint8_t*>(data), data_size};
  const bool written = count == 0 || write_parts(g_socket, parts, count);
  g_held.clear();
  g_held_in_area = 0;
  if (!written) disconnect();
  return written;
}

bool pass_held() { return g_held.empty() || write_with_held(nullptr, 0, nullptr, 0); }

// Frames the node sends unasked: records ahead, the end of sends behind, receives passed.
bool is_unasked(std::optional<wire::LocalKind> kind) {
  return kind == wire::LocalKind::kRecordAhead || kind == wire::LocalKind::kSendBehindEnded ||
         kind == wire::LocalKind::kPassReceive;
}

// A frame that is not the reply an exchange waits for goes to its reader: a frame sent unasked,
// or else the reply to the oldest request written behind. False for a reply nothing waits for.
bool hand_over(std::span<const std::uint8_t> payload) {
  const auto kind = wire::payload_kind(payload);
  if (is_unasked(kind)) {
    // Data in the area stays there while a reader keeps it; else its space is free at once.
    const std::shared_ptr<AreaHolds> holds = g_holds;
    std::uint64_t position;
    std::uint32_t length;
    if (holds != nullptr && wire::area_data(payload, position, length)) {
      g_frame_hold = holds->hold(position + length);
    }
    for (FrameReader reader : g_unasked_readers) {
      if (reader != nullptr) reader(payload);
    }
    if (g_frame_hold) holds->drop(*g_frame_hold);
    g_frame_hold.reset();
    return true;
  }
  if (g_behind.empty()) return false;
  g_behind_bytes -= g_behind.front();
  g_behind.pop_front();
  FrameReader reader = kind == wire::LocalKind::kVerbReply   ? g_verb_reader
                       : kind == wire::LocalKind::kCallReply ? g_call_reader
                                                             : nullptr;
  if (reader != nullptr) reader(payload);
  return true;
}

// Reads the next frame that is not a record ahead (handing those over on the way): a reply.
bool next_reply(std::span<const std::uint8_t>& payload) {
  for (;;) {
    if (!replies().next(g_socket, payload)) return false;
    if (!is_unasked(wire::payload_kind(payload))) return true;
    hand_over(payload);
  }
}

// Reads the oldest reply to a request written behind and hands it to its reader.
bool read_behind_reply() {
  std::span<const std::uint8_t> payload;
  return next_reply(payload) && hand_over(payload);
}

// Writes the hello frame whole, with the shared area's file when there is one (area_fd >= 0).
bool write_hello(int fd, const std::vector<std::uint8_t>& frame, int area_fd) {
  if (area_fd < 0) return wire::write_all(fd, frame.data(), frame.size());
  iovec part{const_cast<std::uint8_t*>(frame.data()), frame.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &area_fd, sizeof(int));
  ssize_t n;
  do {
    n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  const auto sent = static_cast<std::size_t>(n);
  return sent == frame.size() || wire::write_all(fd, frame.data() + sent, frame.size() - sent);
}

bool connect_to_node() {
  const auto node = wire::current_node();
  if (!node) return false;
  const int fd = wire::connect_node_socket(*node);
  if (fd < 0) return false;

  // The shared area is offered with the hello; without one, all data goes inline.
  int area_fd = -1;
  std::unique_ptr<wire::SharedArea> area = wire::SharedArea::create(area_fd);
  wire::Hello hello;
  hello.pid = static_cast<std::uint32_t>(::getpid());
  hello.program = program_name();
  if (const char* attach = std::getenv("TAVRIN_ATTACH_ID"); attach != nullptr) {
    hello.attach_id = attach;
  }
  hello.area = area != nullptr;
  const auto frame = wire::encode(hello);
  std::span<const std::uint8_t> payload;
  wire::HelloReply reply;
  replies().reset();
  const bool written = write_hello(fd, frame, area_fd);
  if (area_fd >= 0) ::close(area_fd);
  if (!written || !replies().next(fd, payload) || !wire::decode(payload, reply) ||
      reply.version != wire::kLocalProtocolVersion || !replies().empty()) {
    ::close(fd);
    replies().reset();
    return false;
  }
  if (reply.area && area != nullptr) {
    g_holds = std::make_shared<AreaHolds>();
    g_holds->area = std::move(area);
    g_to_node = g_holds->area->program_writer();
    g_holds->from_node = g_holds->area->program_reader();
  }
  g_socket = fd;
  g_connection = ++g_connections_made;
  return true;
}

}  // namespace

ExchangeResult exchange(const std::vector<std::uint8_t>& frame,
                        std::span<const std::uint8_t>& reply) {
  return exchange(frame, nullptr, 0, reply);
}

ExchangeResult exchange(const std::vector<std::uint8_t>& head, const std::uint8_t* data,
                        std::size_t data_size, std::span<const std::uint8_t>& reply) {
  if (g_socket < 0 && !connect_to_node()) {
    notice_no_node();
    return ExchangeResult::kNoNode;
  }
  if (!write_with_held(head.data(), head.size(), data, data_size)) {
    return ExchangeResult::kNodeLost;
  }
  // The node answers in order: first the requests written behind.
  while (!g_behind.empty()) {
    if (!read_behind_reply()) {
      disconnect();
      return ExchangeResult::kNodeLost;
    }
  }
  if (!next_reply(reply)) {
    disconnect();
    return ExchangeResult::kNodeLost;
  }
  return ExchangeResult::kOk;
}

bool take_arrived_frames() { return take_arrived_frames(std::chrono::steady_clock::duration{}); }

bool take_arrived_frames(std::chrono::steady_clock::duration apart) {
  if (g_socket < 0) return true;
  for (;;) {
    std::span<const std::uint8_t> payload;
    switch (replies().next_arrived(g_socket, apart, payload)) {
      case Replies::Got::kNothingYet: return true;
      case Replies::Got::kBroken: disconnect(); return false;
      case Replies::Got::kFrame:
        if (!hand_over(payload)) {  // a reply nothing waits for: the stream is out of step
          disconnect();
          return false;
        }
        break;
    }
  }
}

bool write_notice(const std::vector<std::uint8_t>& frame) {
  if (g_socket < 0) return false;
  return write_with_held(frame.data(), frame.size(), nullptr, 0);
}

bool hold_notice(const std::vector<std::uint8_t>& frame) {
  if (g_socket < 0) return false;
  g_held.insert(g_held.end(), frame.begin(), frame.end());
  return g_held.size() < kHeldLimit || pass_held();
}

bool wait_for_frames(bool (*done)(const void* context), const void* context) {
  if (g_socket < 0) return false;
  if (!pass_held()) return false;
  while (!done(context)) {
    std::span<const std::uint8_t> payload;
    if (!replies().next(g_socket, payload) || !hand_over(payload)) {
      disconnect();
      return false;
    }
  }
  return true;
}

std::uint64_t connection_number() { return g_connection; }

const wire::RingReader* received_area() {
  static const wire::RingReader kNone;
  return g_holds != nullptr ? &g_holds->from_node : &kNone;
}

ReceivedData& ReceivedData::operator=(ReceivedData&& other) noexcept {
  if (this == &other) return *this;
  release();
  copy_ = std::move(other.copy_);
  view_ = copy_.empty() ? other.view_ : std::span<const std::uint8_t>(copy_);
  holds_ = std::move(other.holds_);
  hold_ = other.hold_;
  other.copy_.clear();
  other.view_ = {};
  other.holds_.reset();
  return *this;
}

void ReceivedData::release() {
  if (holds_ != nullptr) holds_->drop(hold_);
  holds_.reset();
  view_ = {};
  copy_.clear();
}

ReceivedData keep_received(std::span<const std::uint8_t> data) {
  ReceivedData kept;
  if (g_frame_hold && g_holds != nullptr) {
    kept.holds_ = g_holds;
    kept.hold_ = *g_frame_hold;
    kept.view_ = data;
    g_frame_hold.reset();
  } else {
    kept.copy_.assign(data.begin(), data.end());
    kept.view_ = kept.copy_;
  }
  return kept;
}

bool room_behind(std::size_t data_size) {
  if (g_socket < 0) return false;
  if (g_behind.size() < wire::kMaxBehindRequests &&
      g_behind_bytes + data_size <= wire::kMaxBehindBytes) {
    return true;
  }
  // The window is full: wait until half of it is free, so that the program is woken once for
  // several replies rather than once for each.
  if (!pass_held()) return false;
  while (!g_behind.empty() && (g_behind.size() > wire::kMaxBehindRequests / 2 ||
                               g_behind_bytes + data_size > wire::kMaxBehindBytes / 2)) {
    if (!read_behind_reply()) {
      disconnect();
      return false;
    }
  }
  return true;
}

bool write_behind(const std::vector<std::uint8_t>& head, const std::uint8_t* data,
                  std::size_t data_size, bool buffered) {
  if (g_socket < 0) return false;
  if (buffered) {
    if (const auto position = put_in_area(data, data_size)) {
      const auto frame = wire::area_frame(head, *position);
      g_held.insert(g_held.end(), frame.begin(), frame.end());
      g_held_in_area += data_size;
    } else {
      g_held.insert(g_held.end(), head.begin(), head.end());
      if (data_size > 0) g_held.insert(g_held.end(), data, data + data_size);
    }
  } else if (!write_with_held(head.data(), head.size(), data, data_size)) {
    return false;
  }
  g_behind.push_back(data_size);
  g_behind_bytes += data_size;
  if (g_held.size() + g_held_in_area >= kHeldLimit) return pass_held();
  return true;
}

void set_frame_reader(wire::LocalKind kind, FrameReader reader) {
  if (kind == wire::LocalKind::kVerbReply) g_verb_reader = reader;
  if (kind == wire::LocalKind::kCallReply) g_call_reader = reader;
  if (is_unasked(kind)) {
    for (FrameReader& slot : g_unasked_readers) {
      if (slot == nullptr || slot == reader) {
        slot = reader;
        break;
      }
    }
  }
}

}  // namespace tavrin::client
