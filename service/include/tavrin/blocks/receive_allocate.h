// RECEIVE_ALLOCATE (opcode 0x1600): waits for an incoming conversation for a TP name and returns
// the new program's tp_id, the conversation and who the partner is.
#pragma once

#include <cstddef>

namespace tavrin::receive_allocate {
inline constexpr std::size_t kSize = 150;
inline constexpr std::size_t kTpName = 10;            // 64, EBCDIC
inline constexpr std::size_t kTpNameWidth = 64;
inline constexpr std::size_t kTpId = 74;              // 8, returned
inline constexpr std::size_t kTpIdWidth = 8;
inline constexpr std::size_t kConvId = 82;            // 4, returned
inline constexpr std::size_t kConvIdWidth = 4;
inline constexpr std::size_t kSyncLevel = 86;         // 1, returned
inline constexpr std::size_t kConversationType = 87;  // 1, returned
inline constexpr std::size_t kLuAlias = 98;           // 8, returned: the local LU's alias
inline constexpr std::size_t kPartnerLuAlias = 106;   // 8, returned, ASCII; 0x40 first: no alias
inline constexpr std::size_t kPartnerLuAliasWidth = 8;
inline constexpr std::size_t kModeName = 114;         // 8, returned, EBCDIC
inline constexpr std::size_t kFqPartnerLuName = 128;  // 17, returned, EBCDIC
inline constexpr std::size_t kFqPartnerLuNameWidth = 17;
}  // namespace tavrin::receive_allocate
