// The five UDP ports of an HPR/IP link and the IP precedence of each. Port offset 0 (12000 by
// default) carries LDLC signalling (XID, TEST, DISC, DM, XID_DONE); offsets 1-4 carry NLPs by
// their transmission priority: network, high, medium, low. A datagram goes from and to the
// same well-known port.
#pragma once

#include <cstdint>

#include "sna/nlp.h"

namespace tavrin::sna {

inline constexpr std::uint16_t kDefaultFirstPort = 12000;
inline constexpr unsigned kPortCount = 5;
inline constexpr unsigned kSignallingPortOffset = 0;

inline constexpr unsigned priority_port_offset(Priority priority) {
  switch (priority) {
    case Priority::kNetwork: return 1;
    case Priority::kHigh: return 2;
    case Priority::kMedium: return 3;
    case Priority::kLow: return 4;
  }
  return 1;
}

// The IPv4 type-of-service byte with the precedence of a port offset in bits 0-2.
inline constexpr std::uint8_t precedence_tos(unsigned port_offset) {
  constexpr std::uint8_t kPrecedence[kPortCount] = {0b110, 0b110, 0b100, 0b010, 0b001};
  return static_cast<std::uint8_t>((port_offset < kPortCount ? kPrecedence[port_offset] : 0) << 5);
}

}  // namespace tavrin::sna
