// ALLOCATE (opcode 0x0100): starts a conversation with a transaction program on a partner LU.
// Exactly one of partner_lu_alias (ASCII) and fq_partner_lu_name (EBCDIC, network ID, period,
// LU name) is filled; the service uses the filled one.
#pragma once

#include <cstddef>

namespace tavrin::allocate {
inline constexpr std::size_t kSize = 180;
inline constexpr std::size_t kTpId = 10;              // 8
inline constexpr std::size_t kTpIdWidth = 8;
inline constexpr std::size_t kConvId = 18;            // 4, returned, host order
inline constexpr std::size_t kConvIdWidth = 4;
inline constexpr std::size_t kConversationType = 22;  // 1: 0 basic, 1 mapped
inline constexpr std::size_t kSyncLevel = 23;         // 1: 0 none, 1 confirm
inline constexpr std::size_t kReturnControl = 26;     // 1: 0 when a session is allocated
inline constexpr std::size_t kSenseData = 32;         // 4, returned, most significant first
inline constexpr std::size_t kPartnerLuAlias = 36;    // 8, ASCII, blank-filled
inline constexpr std::size_t kPartnerLuAliasWidth = 8;
inline constexpr std::size_t kModeName = 44;          // 8, EBCDIC
inline constexpr std::size_t kModeNameWidth = 8;
inline constexpr std::size_t kTpName = 52;            // 64, EBCDIC
inline constexpr std::size_t kTpNameWidth = 64;
inline constexpr std::size_t kSecurity = 116;         // 1: 0 none, 1 same
inline constexpr std::size_t kFqPartnerLuName = 155;  // 17, EBCDIC
inline constexpr std::size_t kFqPartnerLuNameWidth = 17;

inline constexpr unsigned char kBasic = 0;
inline constexpr unsigned char kMapped = 1;
inline constexpr unsigned char kSyncNone = 0;
inline constexpr unsigned char kSyncConfirm = 1;
// security: the block has no user ID or password fields, so a program names no other user.
inline constexpr unsigned char kSecurityNone = 0;
inline constexpr unsigned char kSecuritySame = 1;  // the user this program runs for
}  // namespace tavrin::allocate
