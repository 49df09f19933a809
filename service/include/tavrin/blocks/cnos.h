// CNOS (opcode 0x1500, entry APPC): changes the number of sessions allowed between a local LU and
// a partner LU, for one mode or for every mode between them. Carries the management key. The
// aliases are ASCII as DISPLAY gives them; the mode name is EBCDIC and left zero when the flags
// name every mode. Flag bit n is the value 1 << n of its byte.
#pragma once

#include <cstddef>

namespace tavrin::cnos {
inline constexpr std::size_t kSize = 72;
inline constexpr std::size_t kKey = 10;             // 8: management key; zero: none
inline constexpr std::size_t kKeyWidth = 8;
inline constexpr std::size_t kLuAlias = 18;         // 8, ASCII, blank-filled
inline constexpr std::size_t kLuAliasWidth = 8;
inline constexpr std::size_t kPartnerLuAlias = 26;  // 8, ASCII, blank-filled
inline constexpr std::size_t kPartnerLuAliasWidth = 8;
inline constexpr std::size_t kModeName = 34;        // 8, EBCDIC; ignored with kAllModes
inline constexpr std::size_t kModeNameWidth = 8;
inline constexpr std::size_t kModeFlags = 60;       // 1, bits below
inline constexpr std::size_t kSessionLimit = 62;    // 2, host order: the new session limit
inline constexpr std::size_t kMinWinnersSource = 64;  // 2, host order: contention winners, local LU
inline constexpr std::size_t kMinWinnersTarget = 66;  // 2, host order: contention winners, partner
inline constexpr std::size_t kDrainFlags = 70;      // 1, bits below

// kModeFlags
inline constexpr unsigned char kAllModes = 0x01;       // bit 0: every mode between the two LUs
inline constexpr unsigned char kSetNegotiable = 0x02;  // bit 1: the partner negotiates the limit

// kDrainFlags
inline constexpr unsigned char kDrainSource = 0x01;  // bit 0: the local LU serves queued
                                                     // allocations before its sessions end
inline constexpr unsigned char kDrainTarget = 0x02;  // bit 1: the partner does the same
inline constexpr unsigned char kResponsibleTarget = 0x04;  // bit 2: the partner ends the
                                                            // sessions; clear: the local LU does
}  // namespace tavrin::cnos
