// The IEEE 802.2 LLC header that opens every HPR/IP datagram: DSAP, SSAP (whose low bit tells a
// command from a response) and the control field, then the information field, which the caller
// decodes by the frame's kind (an XID3 for XID, an NLP for UI, any bytes for TEST).
//
// LDLC uses only unnumbered frames (UI, XID, TEST, DISC, DM, UA); the decoder also reads the
// two-byte control field of the numbered I and supervisory formats, so that a link can answer
// an LLC2 peer rather than misread it. A U-format control byte this header does not list is
// refused. Frames that carry no information field (DISC, DM, UA, supervisory) are refused when
// bytes follow their header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sna/bytes.h"

namespace tavrin::sna {

namespace llc {
inline constexpr std::size_t kDsap = 0;     // 1
inline constexpr std::size_t kSsap = 1;     // 1: SAP, low bit the C/R bit
inline constexpr std::size_t kControl = 2;  // 1 (U format) or 2 (I, supervisory)
inline constexpr std::size_t kUHeaderSize = 3;
inline constexpr std::size_t kNumberedHeaderSize = 4;

inline constexpr std::uint8_t kResponseBit = 0x01;  // in the SSAP
inline constexpr std::uint8_t kDefaultSap = 0x04;

// U-format control bytes with the P/F bit clear; kPollFinal sets it.
inline constexpr std::uint8_t kPollFinal = 0x10;
inline constexpr std::uint8_t kUi = 0x03;
inline constexpr std::uint8_t kXid = 0xAF;
inline constexpr std::uint8_t kTest = 0xE3;
inline constexpr std::uint8_t kDisc = 0x43;
inline constexpr std::uint8_t kDm = 0x0F;
inline constexpr std::uint8_t kUa = 0x63;

// The low bits of the first control byte tell the format: xxxxxxx0 I, xxxxxx01 supervisory,
// xxxxxx11 unnumbered. Supervisory functions in bits 2-3 of that byte.
inline constexpr std::uint8_t kUnnumberedMask = 0x03;
inline constexpr std::uint8_t kSupervisoryFunctionMask = 0x0C;
inline constexpr std::uint8_t kSupervisoryReservedMask = 0xF0;
}  // namespace llc

enum class LlcKind : std::uint8_t {
  kUi,
  kXid,
  kTest,
  kDisc,
  kDm,
  kUa,
  kInformation,  // I format: LLC2, not used by LDLC
  kReceiveReady,
  kReceiveNotReady,
  kReject,  // supervisory: LLC2, not used by LDLC
};

struct LlcHeader {
  std::uint8_t dsap = llc::kDefaultSap;
  std::uint8_t ssap = llc::kDefaultSap;  // without the C/R bit
  bool response = false;
  LlcKind kind = LlcKind::kUi;
  bool poll_final = false;
  std::uint8_t send_sequence = 0;     // N(S), I format only (0-127)
  std::uint8_t receive_sequence = 0;  // N(R), I and supervisory formats (0-127)
  bool operator==(const LlcHeader&) const = default;
};

struct LlcFrame {
  LlcHeader header;
  ByteView information;  // points into the decoder's input
};

// The header and, after it, the information field.
Bytes encode_llc(const LlcHeader& header, ByteView information = {});
void encode_llc_header(const LlcHeader& header, Writer& out);

// Refuses a shortened header, an unknown U-format or supervisory control byte, and information
// after a frame kind that carries none. The SAPs are the caller's to check.
Decoded<LlcFrame> decode_llc(ByteView datagram);

// Whether a frame of this kind may carry an information field.
bool carries_information(LlcKind kind);

}  // namespace tavrin::sna
