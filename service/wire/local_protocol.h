// The program-to-node protocol spoken on a node's local socket.
//
// Every message is a frame: a 32-bit little-endian payload length, then the payload, whose first
// byte is the message kind. A node answers each request exactly once and in order, possibly much
// later (RECEIVE_AND_WAIT waits for its partner). A program's entries wait for each reply, except
// for requests they write behind: sends whose answer they know in advance (see kReplySendBehind),
// whose replies they read later. Behind requests, at most kMaxBehindRequests of them holding at
// most kMaxBehindBytes of data, may be followed by one request of any kind before the entries
// read a reply.
//
// Records ahead: a node may also send, unasked and between replies, data records of a mapped
// conversation in Receive state before the program receives them (kRecordAhead), at most
// kMaxAheadBytes of them not yet told taken; the entries tell what the program took with
// kAheadTaken notices, which have no reply. A receive that reaches the node while records it sent
// ahead are not all taken by the program (the request's ahead_taken, the records it took whole,
// is fewer than the node sent: they are on their way or waiting in the program) is answered with
// kReplyTakeAhead: the entries answer it from those records.
//
// The permission to send may go ahead with the last data record before it (kAheadThenSend): the
// receive that completes the record, when it takes status with data, or else the receive after
// it, brings it. Until the entries tell the node it was taken (kAheadTaken with turn set, passed
// before any other frame of the program) the node keeps the conversation in Receive state, as
// the program sees it; a purging verb of the program drops it on both sides.
//
// A receive may wait in the program's process for what comes next: the node sends whatever it
// can ahead, and when what has come cannot go ahead (an error, an end, a last record whose status
// may come with it, a confirmation) it tells so, unasked (kPassReceive), once until the program's
// next receive it answers or a record it sends ahead; the entries pass the program's receives of
// that conversation to the node until then.
//
// Sends behind ended: a node tells, unasked (kSendBehindEnded), that an error from the partner
// has come on a conversation whose sends the program may have been told may go behind; the
// entries write no send of it behind until a reply says so again, so that the program's next send
// is told the error.
// Shared area: a program may pass, with its hello, a memory file (wire/shared_area.h) that the
// node maps when it takes it (HelloReply::area). From then on the data of a request, or of a
// record ahead, of kSharedMinimum bytes or more may travel in the area: its frame's kind carries
// kAreaData and the data field is the ring position (u64) and the length (u32) in place of the
// length and the bytes. The reader copies the bytes out when it takes the frame and publishes its
// progress in the area; a frame of that form on a connection without an area is malformed.
//
// The node treats everything it reads as untrusted: decode_* reject short, oversized or trailing
// input, and the node answers such a frame by closing that connection only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tavrin/catalogue.h"

namespace tavrin::wire {

inline constexpr std::uint32_t kLocalProtocolVersion = 5;
inline constexpr std::size_t kFrameHeaderSize = 4;
inline constexpr std::size_t kMaxLocalPayload = 1u << 20;  // larger frames end the connection
inline constexpr std::size_t kMaxBlockSize = 65536;
inline constexpr std::size_t kMaxVerbData = 65536;
inline constexpr std::size_t kMaxCallData = 1u << 19;
inline constexpr std::size_t kMaxCharacteristics = 1024;
inline constexpr std::size_t kMaxBehindRequests = 64;
inline constexpr std::size_t kMaxBehindBytes = 1024 * 1024;
inline constexpr std::size_t kMaxAheadBytes = 1024 * 1024;

// What a reply tells about the conversation its request named, as the node sees it once the
// request is done (the mirror the entries keep).
//   kReplySendBehind   a send of data alone (APPC SEND_DATA or CMSEND, buffer or flush, mapped)
//                      would be taken at once with nothing to report: the conversation is in Send
//                      state, no error from the partner waits, no fault is armed for it
//   kReplyAnswerHere   CPI-C: the set and extract calls may be answered by the entries (no fault
//                      is armed for this program's calls)
//   kReplyAllocated    CPI-C: the conversation has its end (after CMALLC or CMACCP)
//   kReplyGone         CPI-C: the conversation_ID names no conversation any more
inline constexpr std::uint32_t kReplySendBehind = 1u << 0;
inline constexpr std::uint32_t kReplyAnswerHere = 1u << 1;
inline constexpr std::uint32_t kReplyAllocated = 1u << 2;
inline constexpr std::uint32_t kReplyGone = 1u << 3;
//   kReplyTakeAhead    a receive: not performed; the records sent ahead answer it
//   kReplyReceiving    APPC: the conversation is mapped and in Receive state
inline constexpr std::uint32_t kReplyTakeAhead = 1u << 4;
inline constexpr std::uint32_t kReplyReceiving = 1u << 5;

enum class LocalKind : std::uint8_t {
  kHello = 0x01,
  kVerb = 0x02,
  kCall = 0x03,
  kControl = 0x04,
  kVerbBehind = 0x06,  // a verb or call written behind: the program does not wait for its reply
  kCallBehind = 0x07,
  kAheadTaken = 0x08,  // a notice: bytes of records ahead the program took; no reply
  kHelloReply = 0x81,
  kVerbReply = 0x82,
  kCallReply = 0x83,
  kControlReply = 0x84,
  kRecordAhead = 0x85,  // unasked: a data record of a conversation, before the program asks
  kSendBehindEnded = 0x86,  // unasked: no send of the conversation may go behind now
  kPassReceive = 0x87,  // unasked: the conversation's next receive is for the node to answer
};

// The bit of a frame's kind byte that says its data is in the shared area (kVerb, kVerbBehind,
// kCall, kCallBehind, kRecordAhead); payload_kind reports the kind without it.
inline constexpr std::uint8_t kAreaData = 0x40;

class RingReader;

// Which entry a verb block was passed to.
using Entry = catalogue::VerbEntry;

struct Hello {
  std::uint32_t version = kLocalProtocolVersion;
  std::uint32_t pid = 0;
  std::string program;    // argv[0]'s last component, for logs
  std::string attach_id;  // set when the attach manager started this process
  bool area = false;      // a shared area's memory file goes with this frame

  bool operator==(const Hello&) const = default;
};

struct HelloReply {
  std::uint32_t version = kLocalProtocolVersion;
  std::string node;
  bool area = false;  // the node took the shared area: data may travel in it

  bool operator==(const HelloReply&) const = default;
};

// A verb block and the data its far pointers name. data_in is what the node reads (SEND_DATA's
// data, the message-log inserts); out_capacity is how much the program can take back (the
// receive buffer, the DISPLAY buffer).
struct VerbRequest {
  Entry entry = Entry::kAppc;
  std::vector<std::uint8_t> block;
  std::vector<std::uint8_t> data_in;
  std::uint32_t out_capacity = 0;
  bool behind = false;  // sent as kVerbBehind
  std::uint32_t ahead_taken = 0;  // RECEIVE_AND_WAIT: records ahead its program took whole

  bool operator==(const VerbRequest&) const = default;
};

struct VerbReply {
  std::vector<std::uint8_t> block;
  std::vector<std::uint8_t> data_out;
  std::uint32_t flags = 0;  // kReply*, about the conversation the block names

  bool operator==(const VerbReply&) const = default;
};

// One CPI-C call, the same for both call forms (the client converts byte order), or one service
// call of the remote query entries and the X.25 event wait. Which call sets which field is in
// wire/cpic_calls.h and wire/service_calls.h; a field a call does not name stays 0.
struct CallRequest {
  bool behind = false;  // sent as kCallBehind
  std::uint16_t call = 0;
  std::array<std::uint8_t, 8> conversation_id{};
  std::int32_t value = 0;     // a CPI-C call's integer; a query kind or stop mode
  std::int32_t service = 0;   // a service call's service number
  std::int32_t selector = 0;  // kQueryServices
  std::int32_t count = 0;     // kQueryServices: how many records the answer area holds
  // The conversation's characteristics as the program's set calls left them, when they changed
  // since the node last told them (cpic_rules::encode); empty otherwise.
  std::vector<std::uint8_t> characteristics;
  std::uint32_t ahead_taken = 0;  // CMRCV: records ahead its program took whole (mod 2^32)
  std::vector<std::uint8_t> data_in;
  std::uint32_t out_capacity = 0;

  bool operator==(const CallRequest&) const = default;
};

struct CallReply {
  std::int32_t return_code = 0;
  std::array<std::uint8_t, 8> conversation_id{};
  std::int32_t value = 0;  // an extract call's value, a returned text's or entry's length; a count
                           // or state a service call answers
  std::int32_t data_received = 0;  // CMRCV
  std::int32_t received_length = 0;
  std::int32_t status_received = 0;
  std::int32_t request_to_send_received = 0;  // CMSEND, CMRCV, CMCFM, CMSERR
  // The conversation once the call is done: kReply* flags, the state CMECS would tell and the
  // characteristics (cpic_rules::encode; empty when the call named no conversation there is).
  std::uint32_t flags = 0;
  std::int32_t state = 0;
  std::vector<std::uint8_t> characteristics;
  std::vector<std::uint8_t> data_out;

  bool operator==(const CallReply&) const = default;
};

// Which conversation records ahead belong to: a CPI-C conversation_ID, or an APPC tp_id and
// conv_id.
struct AheadRef {
  enum class Api : std::uint8_t { kCpic = 0, kAppc = 1 };
  Api api = Api::kCpic;
  std::array<std::uint8_t, 8> id{};  // conversation_ID or tp_id
  std::uint32_t conv_id = 0;         // APPC only

  auto operator<=>(const AheadRef&) const = default;
};

// What follows a record ahead (RecordAhead::then):
//   kAheadThenSend     the permission to send: the conversation is in Send state once it is taken
//   kAheadSendBehind   and then the program's next send may go behind (see kReplySendBehind)
inline constexpr std::uint8_t kAheadThenSend = 1u << 0;
inline constexpr std::uint8_t kAheadSendBehind = 1u << 1;

struct RecordAhead {
  AheadRef conversation;
  std::uint8_t then = 0;  // kAhead* flags
  std::vector<std::uint8_t> data;

  bool operator==(const RecordAhead&) const = default;
};

struct SendBehindEnded {
  AheadRef conversation;

  bool operator==(const SendBehindEnded&) const = default;
};

struct PassReceive {
  AheadRef conversation;

  bool operator==(const PassReceive&) const = default;
};

struct AheadTaken {
  AheadRef conversation;
  std::uint32_t bytes = 0;
  bool turn = false;  // the program took the permission to send that went ahead

  bool operator==(const AheadTaken&) const = default;
};

// Operator commands from tavrinctl (control_protocol.h): the command's number and its request
// body; the reply names the same command, says whether it was done (kControlDone, else error says
// why), whether more replies of a stream follow, and carries the reply body.
struct ControlRequest {
  std::uint16_t command = 0;
  std::vector<std::uint8_t> body;

  bool operator==(const ControlRequest&) const = default;
};

struct ControlReply {
  std::uint16_t command = 0;
  std::uint8_t status = 0;  // kControlDone, kControlRefused, kControlUnknown
  bool more = false;        // a stream: another reply follows
  std::string error;        // why it was refused
  std::vector<std::uint8_t> body;

  bool operator==(const ControlReply&) const = default;
};

// Each encode_ returns a whole frame (header included). Each decode_ takes a payload (after the
// header) and fails on anything malformed.
std::vector<std::uint8_t> encode(const Hello& message);
std::vector<std::uint8_t> encode(const HelloReply& message);
std::vector<std::uint8_t> encode(const VerbRequest& message);
std::vector<std::uint8_t> encode(const VerbReply& message);
std::vector<std::uint8_t> encode(const CallRequest& message);
std::vector<std::uint8_t> encode(const CallReply& message);
std::vector<std::uint8_t> encode(const RecordAhead& message);
std::vector<std::uint8_t> encode(const AheadTaken& message);
std::vector<std::uint8_t> encode(const SendBehindEnded& message);
std::vector<std::uint8_t> encode(const PassReceive& message);
std::vector<std::uint8_t> encode(const ControlRequest& message);
std::vector<std::uint8_t> encode(const ControlReply& message);

// The head of a frame whose last field is data of data_size bytes: everything but the data, the
// frame length counting it. Writers send the head and then the data where it lies.
std::vector<std::uint8_t> encode_head(const VerbRequest& message, std::size_t data_size);
std::vector<std::uint8_t> encode_head(const VerbReply& message, std::size_t data_size);
std::vector<std::uint8_t> encode_head(const CallRequest& message, std::size_t data_size);
std::vector<std::uint8_t> encode_head(const CallReply& message, std::size_t data_size);
std::vector<std::uint8_t> encode_head(const RecordAhead& message, std::size_t data_size);

// The same frame with its data in the shared area at position: head is what encode_head gave
// for data_size bytes (the data not sent inline); the result is a whole frame.
std::vector<std::uint8_t> area_frame(std::vector<std::uint8_t> head, std::uint64_t position);
// Where the data of a frame in the area form lies: true, with position and length, for such a
// frame; false for any other.
bool area_data(std::span<const std::uint8_t> payload, std::uint64_t& position,
               std::uint32_t& length);

std::optional<LocalKind> payload_kind(std::span<const std::uint8_t> payload);
bool decode(std::span<const std::uint8_t> payload, Hello& message);
bool decode(std::span<const std::uint8_t> payload, HelloReply& message);
// The requests and records ahead take their data from area when their frame says it is there
// (no area: such a frame is malformed).
bool decode(std::span<const std::uint8_t> payload, VerbRequest& message,
            const RingReader* area = nullptr);
bool decode(std::span<const std::uint8_t> payload, VerbReply& message);
bool decode(std::span<const std::uint8_t> payload, CallRequest& message,
            const RingReader* area = nullptr);
bool decode(std::span<const std::uint8_t> payload, CallReply& message);
bool decode(std::span<const std::uint8_t> payload, RecordAhead& message,
            const RingReader* area = nullptr);
bool decode(std::span<const std::uint8_t> payload, AheadTaken& message);
bool decode(std::span<const std::uint8_t> payload, SendBehindEnded& message);
bool decode(std::span<const std::uint8_t> payload, PassReceive& message);
bool decode(std::span<const std::uint8_t> payload, ControlRequest& message);
bool decode(std::span<const std::uint8_t> payload, ControlReply& message);

// Decodes a frame about a conversation (RecordAhead, PassReceive, SendBehindEnded) and says
// whether it is well formed and about a conversation of the given interface.
// Its data (RecordAhead) is copied out of area only when the frame is of that interface.
template <class Message>
bool decode_for(std::span<const std::uint8_t> payload, AheadRef::Api api, Message& message) {
  return decode(payload, message) && message.conversation.api == api;
}
bool decode_for(std::span<const std::uint8_t> payload, AheadRef::Api api, RecordAhead& message,
                const RingReader* area);
// The same, leaving the record's data where it lies: data views it inline in payload or in
// area's ring (message.data stays empty), valid as long as they are.
bool decode_view_for(std::span<const std::uint8_t> payload, AheadRef::Api api,
                     RecordAhead& message, const RingReader* area,
                     std::span<const std::uint8_t>& data);

// Reads the payload length from a frame header.
std::uint32_t frame_payload_length(const std::uint8_t* header);

}  // namespace tavrin::wire
