// The THDR's optional segments that RTP uses, read from and built into the (type, body) pairs
// that nlp.h keeps: connection setup, status, client out-of-band bits, connection identifier
// exchange, connection fault, switching information and adaptive rate-based flow control (ARB).
// Offsets count from the segment's first byte (its length byte), as the layouts are written.
//
// A segment of a type not listed here is for the caller to skip: RTP ignores what it does not
// know. Parsers refuse a body of the wrong size, a control vector that runs past its segment and
// padding that is not zero or longer than needed, so that a parsed segment builds back to the
// same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sna/bytes.h"
#include "sna/nlp.h"

namespace tavrin::sna {

namespace rtp {
inline constexpr std::uint8_t kSetupSegment = 0x0D;
inline constexpr std::uint8_t kStatusSegment = 0x0E;
inline constexpr std::uint8_t kClientOobSegment = 0x0F;
inline constexpr std::uint8_t kConnectionIdSegment = 0x10;
inline constexpr std::uint8_t kConnectionFaultSegment = 0x12;
inline constexpr std::uint8_t kSwitchingSegment = 0x14;
inline constexpr std::uint8_t kArbSegment = 0x22;

// X'0D' connection setup
inline constexpr std::size_t kSetupVersion = 2;   // 2: X'0101'
inline constexpr std::size_t kSetupFlags = 4;     // 1
inline constexpr std::size_t kSetupReserved = 5;  // 3
inline constexpr std::size_t kSetupVectors = 8;   // LT control vectors, each padded to 4
inline constexpr std::uint16_t kSetupVersion0101 = 0x0101;
inline constexpr std::uint8_t kSetupTargetResource = 0x80;
inline constexpr std::uint8_t kSetupArb = 0x10;
inline constexpr std::uint8_t kSetupReliable = 0x08;
inline constexpr std::uint8_t kSetupDedicated = 0x04;

// X'0E' status
inline constexpr std::size_t kStatusFlags = 2;         // 1
inline constexpr std::size_t kStatusBlockCount = 3;    // 1: number of ABSPs
inline constexpr std::size_t kStatusReportNumber = 4;  // 2: SRN
inline constexpr std::size_t kStatusEcho = 6;          // 2: the SRN being answered
inline constexpr std::size_t kStatusRseq = 8;          // 4: every byte below this BSN received
inline constexpr std::size_t kStatusReserved = 12;     // 8
inline constexpr std::size_t kStatusBlocks = 20;       // ABSPs: 4-byte begin, 4-byte end BSN
inline constexpr std::size_t kStatusBlockSize = 8;
inline constexpr std::uint8_t kStatusGap = 0x80;
inline constexpr std::uint8_t kStatusIdle = 0x40;

// X'0F' client out-of-band bits
inline constexpr std::size_t kOobBits = 2;  // 2
inline constexpr std::uint16_t kOobRequestDeactivation = 0x0001;
inline constexpr std::uint16_t kOobReplyOk = 0x8000;
inline constexpr std::uint16_t kOobReplyReject = 0x8004;

// X'10' connection identifier exchange, X'12' connection fault
inline constexpr std::size_t kIdReserved = 2;     // 2
inline constexpr std::size_t kIdTcid = 4;         // 8: the TCID the partner must send with
inline constexpr std::size_t kFaultReserved = 2;  // 2
inline constexpr std::size_t kFaultSense = 4;     // 4

// X'14' switching information: the switching information CV, padded to 4, then the return
// route TG descriptor CV.
inline constexpr std::size_t kSwitchingReserved = 2;  // 2
inline constexpr std::size_t kSwitchingInfo = 4;
// Within the switching information CV.
inline constexpr std::uint8_t kSwitchingInfoKey = 0x83;
inline constexpr std::size_t kInfoLength = 0;          // 1, itself included
inline constexpr std::size_t kInfoKey = 1;             // 1
inline constexpr std::size_t kInfoFlags = 2;           // 1
inline constexpr std::size_t kInfoReserved = 3;        // 1
inline constexpr std::size_t kInfoMaxPacket = 4;       // 4: largest packet on the return path
inline constexpr std::size_t kInfoPathSwitchTime = 8;  // 4
inline constexpr std::size_t kInfoAliveTimer = 12;     // 4
inline constexpr std::size_t kInfoVectors = 16;        // LT control vectors
inline constexpr std::uint8_t kInfoResequence = 0x80;
inline constexpr std::uint8_t kInfoLimitedResource = 0x10;
// Within the return route CV.
inline constexpr std::uint8_t kReturnRouteKey = 0x85;
inline constexpr std::size_t kRouteLength = 0;  // 1, itself included
inline constexpr std::size_t kRouteKey = 1;     // 1
inline constexpr std::size_t kRouteFlags = 2;   // 1
inline constexpr std::size_t kRouteCount = 3;   // 1: TG descriptor CVs that follow, unpadded
inline constexpr std::size_t kRouteVectors = 4;

// X'22' ARB
inline constexpr std::size_t kArbKind = 2;         // 1: bits below
inline constexpr std::size_t kArbCorrelators = 3;  // 1: request (high nibble), reply (low)
inline constexpr std::size_t kArbFields = 4;       // 4 bytes each: 4 in a setup, else 2
inline constexpr std::uint8_t kArbTypeMask = 0xC0;
inline constexpr unsigned kArbTypeShift = 6;
inline constexpr std::uint8_t kArbActionMask = 0x38;
inline constexpr unsigned kArbActionShift = 3;
inline constexpr std::uint8_t kArbParity = 0x04;
inline constexpr std::uint8_t kArbModeMask = 0x03;
}  // namespace rtp

struct SetupSegment {
  std::uint16_t version = rtp::kSetupVersion0101;
  std::uint8_t flags = rtp::kSetupArb | rtp::kSetupReliable;
  std::array<std::uint8_t, 3> reserved{};
  std::vector<Bytes> vectors;  // whole LT control vectors (length byte first), unpadded
  bool operator==(const SetupSegment&) const = default;
};

struct ReceivedBlock {  // an ABSP: bytes received above a gap
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool operator==(const ReceivedBlock&) const = default;
};

struct StatusSegment {
  bool gap = false;
  bool idle = false;
  std::uint8_t other_flags = 0;
  std::uint16_t report_number = 0;  // SRN
  std::uint16_t echo = 0;
  std::uint32_t rseq = 0;
  std::array<std::uint8_t, 8> reserved{};
  std::vector<ReceivedBlock> blocks;  // at most 255
  bool operator==(const StatusSegment&) const = default;
};

struct ClientOobSegment {
  std::uint16_t bits = 0;
  bool operator==(const ClientOobSegment&) const = default;
};

struct ConnectionIdSegment {
  std::uint16_t reserved = 0;
  Tcid tcid{};
  bool operator==(const ConnectionIdSegment&) const = default;
};

struct ConnectionFaultSegment {
  std::uint16_t reserved = 0;
  std::uint32_t sense = 0;
  bool operator==(const ConnectionFaultSegment&) const = default;
};

struct SwitchingSegment {
  std::uint16_t reserved = 0;
  std::uint8_t info_flags = 0;
  std::uint8_t info_reserved = 0;
  std::uint32_t max_packet = 0;
  std::uint32_t path_switch_time = 0;
  std::uint32_t alive_timer = 0;
  std::vector<Bytes> info_vectors;  // whole LT control vectors, in the switching information CV
  std::uint8_t route_flags = 0;
  std::vector<Bytes> tg_descriptors;  // whole LT control vectors, in the return route CV
  bool operator==(const SwitchingSegment&) const = default;
};

enum class ArbType : std::uint8_t { kSetup = 0, kRateReply = 1, kRateRequest = 2, kBoth = 3 };
enum class ArbAction : std::uint8_t {
  kNormal = 0,
  kRestraint = 1,
  kSlowdown1 = 2,
  kSlowdown2 = 3,
  kCritical = 4,
};

struct ArbSegment {
  ArbType type = ArbType::kSetup;
  std::uint8_t action = 0;  // ArbAction, 0-7 as read
  bool parity = false;
  std::uint8_t mode = 1;                // 0 base, 1 responsive
  std::uint8_t request_correlator = 0;  // 0-15
  std::uint8_t reply_correlator = 0;    // 0-15
  std::vector<std::uint32_t> fields;    // 4 in a setup, else 2
  bool operator==(const ArbSegment&) const = default;
};

// An LT control vector: its length byte (itself included), key, value.
Bytes lt_cv(std::uint8_t key, ByteView value);

Segment to_segment(const SetupSegment& s);
Segment to_segment(const StatusSegment& s);
Segment to_segment(const ClientOobSegment& s);
Segment to_segment(const ConnectionIdSegment& s);
Segment to_segment(const ConnectionFaultSegment& s);
Segment to_segment(const SwitchingSegment& s);
Segment to_segment(const ArbSegment& s);

// Offsets in errors count from the segment's length byte.
Decoded<SetupSegment> parse_setup(const Segment& segment);
Decoded<StatusSegment> parse_status(const Segment& segment);
Decoded<ClientOobSegment> parse_client_oob(const Segment& segment);
Decoded<ConnectionIdSegment> parse_connection_id(const Segment& segment);
Decoded<ConnectionFaultSegment> parse_connection_fault(const Segment& segment);
Decoded<SwitchingSegment> parse_switching(const Segment& segment);
Decoded<ArbSegment> parse_arb(const Segment& segment);

// The first segment of a type, or nullptr.
const Segment* find_segment(const Thdr& thdr, std::uint8_t type);

}  // namespace tavrin::sna
