// The program's one connection to its node's local socket, opened on first use.
//
// An exchange sends one frame and waits for its reply. A request whose answer the entries know in
// advance may instead be written behind (wire/local_protocol.h): its reply is read later, before
// the reply of the next exchange or when the window of requests behind is full, and handed to the
// reader its entries set. When no node is reachable the exchange fails and the entries answer as a
// service that is not started; when the node goes away in the middle of a request, that request
// fails as an abnormal end and the next one tries to connect again. The connection is
// process-wide and lives until the process ends; the node treats the process's end as the end of
// all its transaction programs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "wire/local_protocol.h"
#include "wire/shared_area.h"

namespace tavrin::client {

enum class ExchangeResult {
  kOk,
  kNoNode,    // nothing to connect to: the service is not started
  kNodeLost,  // the connection broke while the request was in flight
};

// Sends a whole frame and reads the reply; reply views its payload until the next exchange.
ExchangeResult exchange(const std::vector<std::uint8_t>& frame,
                        std::span<const std::uint8_t>& reply);
// The same for a frame made of a head and the data that ends it (see wire::encode_head): the data
// is sent from where it lies.
ExchangeResult exchange(const std::vector<std::uint8_t>& head, const std::uint8_t* data,
                        std::size_t data_size, std::span<const std::uint8_t>& reply);

// Where the data of a frame the node sent in the shared area form lies (wire/shared_area.h), for
// the readers to decode it with; valid during a FrameReader's call.
const wire::RingReader* received_area();

struct AreaHolds;

// Data that came with a frame from the node, kept where it is for as long as the program needs
// it: a record sent in the shared area stays in the area's ring, and its space goes back to the
// node once this is dropped (space goes back in the order the node wrote it, so a record kept
// holds back the space of those after it); data that came inline is a copy of its own. The
// area's mapping lives as long as anything kept in it, even past the connection's end.
class ReceivedData {
 public:
  ReceivedData() = default;
  ReceivedData(ReceivedData&& other) noexcept { *this = std::move(other); }
  ReceivedData& operator=(ReceivedData&& other) noexcept;
  ReceivedData(const ReceivedData&) = delete;
  ReceivedData& operator=(const ReceivedData&) = delete;
  ~ReceivedData() { release(); }

  const std::uint8_t* data() const { return view_.data(); }
  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  void clear() { release(); }  // the data is dropped now

 private:
  friend ReceivedData keep_received(std::span<const std::uint8_t> data);
  void release();

  std::vector<std::uint8_t> copy_;
  std::span<const std::uint8_t> view_;
  std::shared_ptr<AreaHolds> holds_;  // set while it lies in the area
  std::uint64_t hold_ = 0;
};

// Keeps the data of the frame a FrameReader is taking (data: as wire::decode_view_for gave it):
// in the area when it lies there, else as a copy.
ReceivedData keep_received(std::span<const std::uint8_t> data);

// The number of the connection now open: each new connection has a new one, 0 is none. What the
// entries learn from replies holds only on the connection that gave it.
std::uint64_t connection_number();

// Reads replies to requests written behind until one more, of data_size bytes, fits in the
// window. False when the connection broke on the way (it is closed then).
bool room_behind(std::size_t data_size);
// Writes a request behind (head and data as for exchange) on the open connection; call
// room_behind first. buffered: a send of buffered data, which may be held in the program's
// process to go with what follows it (it is passed with the next frame of another kind, before
// any wait for a reply, or once enough is held). False when there is no connection or it broke
// (it is closed then).
bool write_behind(const std::vector<std::uint8_t>& head, const std::uint8_t* data,
                  std::size_t data_size, bool buffered);

// Where the frames that are not the reply an exchange waits for go, by their kind: replies to
// requests written behind (kVerbReply, kCallReply), and what the node sends unasked: records
// ahead, the end of sends behind and receives passed to the node (set for kRecordAhead,
// kSendBehindEnded or kPassReceive, up to four readers
// that each get every such frame and take those of theirs). The payload is valid during the call; a
// frame without a reader is dropped.
using FrameReader = void (*)(std::span<const std::uint8_t> payload);
void set_frame_reader(wire::LocalKind kind, FrameReader reader);

// Takes the frames the node has sent unasked or in reply to requests written behind, as far as
// they have arrived, without waiting. False when the connection broke (it is closed then).
bool take_arrived_frames();
// The same, except that the socket is read only when its last read was `apart` ago or longer;
// sooner, only the frames already read are taken.
bool take_arrived_frames(std::chrono::steady_clock::duration apart);
// Before a send goes behind (APPC and CPI-C alike), what the node sent meanwhile is taken, as it
// may end the sends behind: the frames already read, and the socket read again when its last read
// (by a receive, a reply or this) is this long ago or more. A program sending in a loop, or a send
// right after a receive, makes no read that finds nothing; what came in between is told by a
// later send or by the next call the node answers.
inline constexpr auto kSendBehindReadApart = std::chrono::milliseconds(1);

// Writes a notice (a frame the node does not answer) on the open connection; false when there is
// none or it broke (it is closed then).
bool write_notice(const std::vector<std::uint8_t>& frame);
// Keeps a notice to go with the next frame written, ahead of it (as a held send goes); false when
// there is no connection.
bool hold_notice(const std::vector<std::uint8_t>& frame);

// Passes what is held, then waits for what the node sends, handing each frame to its reader,
// until done() is true (it is asked first). False when the connection broke (it is closed then).
bool wait_for_frames(bool (*done)(const void* context), const void* context);

}  // namespace tavrin::client
