// The CNOS GDS variable (X'1210') with which two LUs set their session limits for a mode, sent
// on a conversation of mode SNASVCMG (TP X'06F1'): a request, and the target's reply with the
// limits it accepted or negotiated. Offsets count from the variable's LL.
//
// The service, drain and responsibility bytes are kept whole with masks for their named bits;
// the mode name is host text. Whether the limits are acceptable, and what a reply changes, is
// the session pool's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sna/bytes.h"
#include "sna/choices.h"

namespace tavrin::sna {

namespace cnos {
inline constexpr std::size_t kService = 4;         // 1: bits 4-7 request or reply
inline constexpr std::size_t kReplyModifier = 5;   // 1: reserved in a request
inline constexpr std::size_t kAction = 6;          // 1
inline constexpr std::size_t kDrain = 7;           // 1
inline constexpr std::size_t kResponsibility = 8;  // 1
inline constexpr std::size_t kSessionLimit = 9;    // 2: bits 1-15
inline constexpr std::size_t kSourceWinners = 11;  // 2: bits 1-15
inline constexpr std::size_t kTargetWinners = 13;  // 2: bits 1-15
inline constexpr std::size_t kModeName = 15;       // length byte, then the name
inline constexpr std::size_t kFixedSize = 16;
inline constexpr std::size_t kMaxModeName = 8;

inline constexpr std::uint8_t kServiceKindMask = 0x0F;
inline constexpr std::uint8_t kRequest = 0x02;
inline constexpr std::uint8_t kReplyAbnormal = 0x08;
inline constexpr std::uint8_t kReplyAccepted = choice::kCnosNormalReply;
inline constexpr std::uint8_t kNormal = 0x00;
inline constexpr std::uint8_t kCommandRace = 0x01;
inline constexpr std::uint8_t kModeNotRecognised = 0x02;
inline constexpr std::uint8_t kNegotiated = 0x04;
inline constexpr std::uint8_t kSessionLimitZero = 0x05;
inline constexpr std::uint8_t kSetLimits = 0x00;
inline constexpr std::uint8_t kClose = 0x02;
inline constexpr std::uint8_t kDrainSource = 0x10;
inline constexpr std::uint8_t kDrainTarget = 0x01;
inline constexpr std::uint8_t kTargetResponsible = 0x01;
inline constexpr std::uint16_t kCountMask = 0x7FFF;
}  // namespace cnos

struct Cnos {
  std::uint8_t service = cnos::kRequest;  // the whole byte
  std::uint8_t reply_modifier = 0;
  std::uint8_t action = cnos::kSetLimits;
  std::uint8_t drain = 0;
  std::uint8_t responsibility = 0;
  std::uint16_t session_limit = 0;  // the whole field; cnos::kCountMask for the count
  std::uint16_t source_winners = 0;
  std::uint16_t target_winners = 0;
  std::string mode_name;  // empty: every mode
  bool request() const { return (service & cnos::kServiceKindMask) == cnos::kRequest; }
  bool operator==(const Cnos&) const = default;
};

// The whole GDS variable. Empty when the mode name is longer than cnos::kMaxModeName.
Bytes encode_cnos(const Cnos& cnos);
// One variable at the front of input, rest() after it. Refuses another GDS ID, a continued
// variable, a mode name longer than eight bytes or that does not fill the variable.
Decoded<Cnos> decode_cnos(ByteView input);

}  // namespace tavrin::sna
