// STOP_AM (opcode 0x2900, entry APPC): stops the attach manager, so that incoming conversations
// no longer start transaction programs. Carries the management key. A stopped attach manager
// answers kStateCheck / kAmNotActive.
#pragma once

#include <cstddef>

namespace tavrin::stop_am {
inline constexpr std::size_t kSize = 18;
inline constexpr std::size_t kKey = 10;  // 8: management key, upper case, blank-filled; zero: none
inline constexpr std::size_t kKeyWidth = 8;
}  // namespace tavrin::stop_am
