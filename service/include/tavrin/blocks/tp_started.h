// TP_STARTED (opcode 0x1400): starts a transaction program; the service answers with its tp_id.
#pragma once

#include <cstddef>

namespace tavrin::tp_started {
inline constexpr std::size_t kSize = 90;
inline constexpr std::size_t kLuAlias = 10;  // 8, ASCII; zero: the node's default local LU
inline constexpr std::size_t kLuAliasWidth = 8;
inline constexpr std::size_t kTpId = 18;     // 8, returned
inline constexpr std::size_t kTpIdWidth = 8;
inline constexpr std::size_t kTpName = 26;   // 64, EBCDIC
inline constexpr std::size_t kTpNameWidth = 64;
}  // namespace tavrin::tp_started
