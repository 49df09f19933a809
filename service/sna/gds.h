// The records of LU 6.2 conversations and the general data stream (GDS) variables that carry
// them. A mapped conversation sends each record as a GDS variable: a 2-byte LL (bit 0:
// another segment follows; bits 1-15: this segment's length, the LL included), a 2-byte ID
// (X'12FF' application data, X'12F1' null data, ...) and the data; a record longer than one
// segment goes on in segments of LL and data only. A basic conversation's logical record has
// the same LL and no ID.
//
// The decoders read one whole record or variable, every segment of it, at the front of their
// input and hand back what follows as rest(). A record split across RUs or chains is the
// conversation's to gather: these functions see contiguous bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sna/bytes.h"

namespace tavrin::sna {

namespace gds {
inline constexpr std::size_t kLength = 0;  // 2
inline constexpr std::size_t kId = 2;      // 2, first segment only
inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::size_t kLlSize = 2;
inline constexpr std::uint16_t kContinued = 0x8000;
inline constexpr std::uint16_t kLengthMask = 0x7FFF;
inline constexpr std::size_t kMaxSegment = 0x7FFF;

inline constexpr std::uint16_t kApplicationData = 0x12FF;
inline constexpr std::uint16_t kNullData = 0x12F1;
inline constexpr std::uint16_t kUserControlData = 0x12F2;
inline constexpr std::uint16_t kMapName = 0x12F3;
inline constexpr std::uint16_t kErrorData = 0x12F4;
inline constexpr std::uint16_t kPip = 0x12F5;
inline constexpr std::uint16_t kErrorLog = 0x12E1;
inline constexpr std::uint16_t kCnos = 0x1210;
inline constexpr std::uint16_t kRouteSetup = 0x12CE;
}  // namespace gds

struct GdsVariable {
  std::uint16_t id = gds::kApplicationData;
  Bytes data;  // every segment's data, joined
  bool operator==(const GdsVariable&) const = default;
};

// Segments of at most gds::kMaxSegment bytes; an empty record is one header.
Bytes encode_gds(std::uint16_t id, ByteView data);
Bytes encode_logical_record(ByteView data);

// Refuse an LL below its header (X'0000', X'0001', X'8000', X'8001' for a logical record) and
// a segment that runs past the input.
Decoded<GdsVariable> decode_gds(ByteView input);
Decoded<Bytes> decode_logical_record(ByteView input);

}  // namespace tavrin::sna
