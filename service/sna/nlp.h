// The HPR network layer packet (NLP) that a UI frame carries: the network header (NHDR), then,
// for ANR-routed RTP traffic, the RTP transport header (THDR) and its data, or, for function
// routing (the LDLC XID_DONE exchange), the one-byte FR header and its data.
//
// The NHDR's route field is kept as bytes: where one ANR label ends and the next begins only the
// node that assigned a label knows, so popping a label is the router's business. The THDR's
// optional segments are kept as (type, body) pairs in order, unparsed; rtp_segments.h reads and
// builds the ones RTP uses. Reserved bits are kept as read, so a decoded NLP encodes back to its
// own bytes. What the fields mean for a connection (which TCID to send, what to resend) is RTP's,
// not this unit's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sna/bytes.h"
#include "sna/choices.h"

namespace tavrin::sna {

namespace nhdr {
inline constexpr std::size_t kModePriority = 0;  // 1: bits 0-2 switching mode, bits 5-6 TPF
inline constexpr std::size_t kFunction = 1;      // 1: bits 0-3 FR function type; flags below
inline constexpr std::size_t kRoute = 2;         // var: ANR labels or FR address, then X'FF'
inline constexpr std::uint8_t kModeMask = 0xE0;
inline constexpr unsigned kModeShift = 5;
inline constexpr std::uint8_t kPriorityMask = 0x06;
inline constexpr unsigned kPriorityShift = 1;
inline constexpr std::uint8_t kReserved0Mask = 0x19;
inline constexpr std::uint8_t kFunctionTypeMask = 0xF0;
inline constexpr unsigned kFunctionTypeShift = 4;
inline constexpr std::uint8_t kTimeSensitive = 0x08;
inline constexpr std::uint8_t kSlowdown1 = 0x04;
inline constexpr std::uint8_t kSlowdown2 = 0x02;
inline constexpr std::uint8_t kReserved1Mask = 0x01;
inline constexpr std::uint8_t kRouteEnd = 0xFF;
inline constexpr std::uint8_t kFunctionTypeLdlc = 0x1;
// FR header bytes of the LDLC function.
inline constexpr std::uint8_t kXidDoneRequest = 0x03;
inline constexpr std::uint8_t kXidDoneResponse = 0x04;
}  // namespace nhdr

namespace thdr {
inline constexpr std::size_t kTcid = 0;  // 8
inline constexpr std::size_t kTcidWidth = 8;
inline constexpr std::size_t kFlags8 = 8;       // 1
inline constexpr std::size_t kFlags9 = 9;       // 1
inline constexpr std::size_t kOffset = 10;      // 2: length of the THDR in 4-byte units
inline constexpr std::size_t kDataLength = 12;  // 4: DLF, the data bytes after the THDR
inline constexpr std::size_t kBsn = 16;         // 4: byte sequence number of the first data byte
inline constexpr std::size_t kFixedSize = 20;   // then the CQF (CQFI), then the segments (OSI)
// kFlags8
inline constexpr std::uint8_t kSetup = 0x40;
inline constexpr std::uint8_t kStartOfMessage = 0x20;
inline constexpr std::uint8_t kEndOfMessage = 0x10;
inline constexpr std::uint8_t kStatusRequested = 0x08;
inline constexpr std::uint8_t kReplyAsap = 0x04;
inline constexpr std::uint8_t kNoRetransmit = 0x02;
inline constexpr std::uint8_t kReserved8Mask = 0x81;
// kFlags9
inline constexpr std::uint8_t kLastMessage = 0x80;
inline constexpr std::uint8_t kQualifierPresent = 0x08;
inline constexpr std::uint8_t kSegmentsPresent = 0x04;
inline constexpr std::uint8_t kReserved9Mask = 0x73;
// An optional segment: byte 0 its length in 4-byte units, byte 1 its type, then its body.
inline constexpr std::size_t kSegmentLength = 0;
inline constexpr std::size_t kSegmentType = 1;
inline constexpr std::size_t kSegmentHeaderSize = 2;
}  // namespace thdr

enum class SwitchingMode : std::uint8_t { kFunctionRouting = 5, kAnr = 6 };
// NHDR transmission priority (TPF).
enum class Priority : std::uint8_t { kLow = 0, kMedium = 1, kHigh = 2, kNetwork = 3 };

using Tcid = std::array<std::uint8_t, thdr::kTcidWidth>;

struct Nhdr {
  SwitchingMode mode = SwitchingMode::kAnr;
  Priority priority = Priority::kNetwork;
  std::uint8_t reserved0 = 0;      // the nhdr::kReserved0Mask bits of byte 0
  std::uint8_t function_type = 0;  // FR only: nhdr::kFunctionTypeLdlc
  bool time_sensitive = false;
  bool slowdown1 = false;
  bool slowdown2 = false;
  std::uint8_t reserved1 = 0;  // the nhdr::kReserved1Mask bit of byte 1
  Bytes route;                 // ANR labels, or the FR address, without the ending X'FF'
  std::array<std::uint8_t, choice::kNhdrBytesAfterRoute> after_route{};
  bool operator==(const Nhdr&) const = default;
};

struct Segment {
  std::uint8_t type = 0;
  Bytes body;  // after the type byte, padding included
  bool operator==(const Segment&) const = default;
};

struct Thdr {
  Tcid tcid{};
  bool setup = false;
  bool start_of_message = true;
  bool end_of_message = true;
  bool status_requested = false;
  bool reply_asap = false;
  bool no_retransmit = false;
  std::uint8_t reserved8 = 0;
  bool last_message = false;
  std::uint8_t reserved9 = 0;
  std::uint32_t bsn = 0;
  Bytes qualifier;                // the CQF's LT control vector, without its padding; empty: none
  std::vector<Segment> segments;  // empty: none
  bool operator==(const Thdr&) const = default;
};

struct Nlp {
  Nhdr nhdr;
  Thdr thdr;                         // ANR NLPs
  std::uint8_t function_header = 0;  // FR NLPs: the FR header byte
  ByteView data;                     // into the decoder's input
};

// An ANR NLP: the DLF is the size of data. Empty when the THDR's segments or qualifier cannot
// be framed (a segment over 1020 bytes, a qualifier over 255).
Bytes encode_nlp(const Nhdr& nhdr, const Thdr& thdr, ByteView data);
// A function-routing NLP (nhdr.mode kFunctionRouting).
Bytes encode_fr_nlp(const Nhdr& nhdr, std::uint8_t function_header, ByteView data = {});
// An LDLC XID_DONE request or response (nhdr::kXidDoneRequest / kXidDoneResponse).
Bytes encode_xid_done(std::uint8_t function_header);

// Reads all of a UI frame's information field. Refuses a switching mode other than ANR or FR, a
// route without its X'FF', a THDR shorter than its fixed part or longer than the input, flags
// that disagree with what follows (OSI without segments, segments without OSI), a segment of
// length zero or one that overruns the THDR, and data that differs from the DLF.
Decoded<Nlp> decode_nlp(ByteView information);

}  // namespace tavrin::sna
