// DEACTIVATE_SESSION (opcode 0x2E00, entry APPC): ends the sessions between a local LU and a
// partner LU on one mode, or the one session named by its identifier. Carries the management key.
// Names are copied as DISPLAY gives them: aliases ASCII, the mode name EBCDIC.
#pragma once

#include <cstddef>

namespace tavrin::deactivate_session {
inline constexpr std::size_t kSize = 93;
inline constexpr std::size_t kKey = 10;             // 8: management key; zero: none
inline constexpr std::size_t kKeyWidth = 8;
inline constexpr std::size_t kSessionId = 18;       // 8: one session; all zero: every session of
inline constexpr std::size_t kSessionIdWidth = 8;   //    the LU, partner and mode below
inline constexpr std::size_t kLuAlias = 26;         // 8, ASCII, blank-filled
inline constexpr std::size_t kLuAliasWidth = 8;
inline constexpr std::size_t kPartnerLuAlias = 34;  // 8, ASCII, blank-filled
inline constexpr std::size_t kPartnerLuAliasWidth = 8;
inline constexpr std::size_t kModeName = 42;        // 8, EBCDIC
inline constexpr std::size_t kModeNameWidth = 8;
}  // namespace tavrin::deactivate_session
