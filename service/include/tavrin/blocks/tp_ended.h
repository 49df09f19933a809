// TP_ENDED (opcode 0x1300): ends a transaction program and whatever conversations it still holds.
#pragma once

#include <cstddef>

namespace tavrin::tp_ended {
inline constexpr std::size_t kSize = 19;
inline constexpr std::size_t kTpId = 10;  // 8
inline constexpr std::size_t kType = 18;  // 1: 0 soft, 1 hard (both end every conversation)
}  // namespace tavrin::tp_ended
