// The path information unit that RTP carries for an LU-LU session: the 12-byte FID5
// transmission header (TH), the 3-byte request/response header (RH), then the request or
// response unit (RU), which the caller reads by what the RH says it is (see ru.h, fmh.h, gds.h,
// bind.h, cnos.h).
//
// The RH is one struct for requests and responses: a response carries only the fields that a
// response has (its RTI in place of a request's ERI; no bracket or direction bits), and the
// bits this header does not name are kept as read, so a decoded PIU encodes back to its own
// bytes. Which indicators a verb sets (chains, brackets, CD, CEB, definite response) is the
// session's business, not this unit's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sna/bytes.h"

namespace tavrin::sna {

namespace th {
inline constexpr std::size_t kFormat = 0;          // 1: bits 0-3 FID, bits 4-5 MPF, bit 7 EFI
inline constexpr std::size_t kReserved = 1;        // 1
inline constexpr std::size_t kSnf = 2;             // 2: sequence number field
inline constexpr std::size_t kSessionAddress = 4;  // 8
inline constexpr std::size_t kSessionAddressWidth = 8;
inline constexpr std::size_t kSize = 12;
inline constexpr std::uint8_t kFidMask = 0xF0;
inline constexpr std::uint8_t kFid5 = 0x50;
inline constexpr std::uint8_t kMpfMask = 0x0C;
inline constexpr unsigned kMpfShift = 2;
inline constexpr std::uint8_t kReservedBit = 0x02;
inline constexpr std::uint8_t kExpedited = 0x01;
}  // namespace th

namespace rh {
inline constexpr std::size_t kSize = 3;
// byte 0
inline constexpr std::uint8_t kResponse = 0x80;
inline constexpr std::uint8_t kCategoryMask = 0x60;
inline constexpr unsigned kCategoryShift = 5;
inline constexpr std::uint8_t kReserved0 = 0x10;
inline constexpr std::uint8_t kFormatIndicator = 0x08;  // FI
inline constexpr std::uint8_t kSenseData = 0x04;        // SDI
inline constexpr std::uint8_t kBeginChain = 0x02;       // BCI
inline constexpr std::uint8_t kEndChain = 0x01;         // ECI
// byte 1
inline constexpr std::uint8_t kDefinite1 = 0x80;            // DR1I
inline constexpr std::uint8_t kCompressed = 0x40;           // LCCI
inline constexpr std::uint8_t kDefinite2 = 0x20;            // DR2I
inline constexpr std::uint8_t kExceptionOrNegative = 0x10;  // ERI in a request, RTI in a response
inline constexpr std::uint8_t kReserved1 = 0x08;
inline constexpr std::uint8_t kLargerWindow = 0x04;  // RLWI
inline constexpr std::uint8_t kQueued = 0x02;        // QRI
inline constexpr std::uint8_t kPacing = 0x01;        // PI
// byte 2, requests only
inline constexpr std::uint8_t kBeginBracket = 0x80;     // BBI
inline constexpr std::uint8_t kEndBracket = 0x40;       // EBI
inline constexpr std::uint8_t kChangeDirection = 0x20;  // CDI
inline constexpr std::uint8_t kReserved2 = 0x10;
inline constexpr std::uint8_t kCodeSelection = 0x08;          // CSI
inline constexpr std::uint8_t kEnciphered = 0x04;             // EDI
inline constexpr std::uint8_t kPadded = 0x02;                 // PDI
inline constexpr std::uint8_t kConditionalEndBracket = 0x01;  // CEBI
}  // namespace rh

// MPF: how much of a BIU this PIU holds.
enum class Mpf : std::uint8_t { kMiddle = 0, kLast = 1, kFirst = 2, kWhole = 3 };
enum class RuCategory : std::uint8_t { kFmd = 0, kNc = 1, kDfc = 2, kSc = 3 };

using SessionAddress = std::array<std::uint8_t, th::kSessionAddressWidth>;

struct Fid5Th {
  Mpf mpf = Mpf::kWhole;
  bool expedited = false;
  bool reserved_bit = false;
  std::uint8_t reserved = 0;  // byte 1
  std::uint16_t snf = 0;
  SessionAddress session_address{};
  bool operator==(const Fid5Th&) const = default;
};

struct Rh {
  bool response = false;
  RuCategory category = RuCategory::kFmd;
  bool fi = false;
  bool sdi = false;
  bool bci = true;
  bool eci = true;
  bool dr1 = false;
  bool lcci = false;
  bool dr2 = false;
  bool eri = false;  // requests: exception response only
  bool rti = false;  // responses: negative
  bool rlwi = false;
  bool qri = false;
  bool pi = false;
  bool bbi = false;  // requests only, like the five below
  bool ebi = false;
  bool cdi = false;
  bool csi = false;
  bool edi = false;
  bool pdi = false;
  bool cebi = false;
  // Bits this header does not name: byte 0 rh::kReserved0, byte 1 rh::kReserved1, byte 2
  // rh::kReserved2 in a request, all of byte 2 in a response.
  std::array<std::uint8_t, 3> reserved{};
  bool operator==(const Rh&) const = default;
};

struct Piu {
  Fid5Th th;
  Rh rh;
  ByteView ru;  // into the decoder's input
};

void encode_th(const Fid5Th& th, Writer& out);
void encode_rh(const Rh& rh, Writer& out);
Bytes encode_piu(const Fid5Th& th, const Rh& rh, ByteView ru);

// A TH at the front of the input; rest() is what follows it. Refuses a FID other than 5.
Decoded<Fid5Th> decode_th(ByteView input);
// An RH at the front of the input; rest() is what follows it.
Decoded<Rh> decode_rh(ByteView input);
// A whole PIU: TH, RH and the RU (possibly empty) that fills the rest.
Decoded<Piu> decode_piu(ByteView data);

}  // namespace tavrin::sna
