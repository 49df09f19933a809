// DISPLAY section 1: the local LUs, each with its partner LUs, each partner with the modes it is
// used on. The three levels nest: an LU entry's length covers its partner entries, and a partner
// entry's length covers its mode entries, so stepping by length moves to the next entry of the
// same level. Lengths and sub-entry offsets are 4 bytes, host order (see section_header.h for how
// readers take them). Aliases are ASCII, mode names EBCDIC, all blank-filled, copied as they are
// into CNOS and DEACTIVATE_SESSION.
#pragma once

#include <cstddef>

namespace tavrin::display::lu_entry {
inline constexpr std::size_t kLength = 0;             // 4: offset to the next LU entry
inline constexpr std::size_t kFirstPartnerOffset = 4; // 4: to the first partner entry, counted
                                                       //    from this field (offset 4), not from 0
inline constexpr std::size_t kLuAlias = 16;           // 8, ASCII
inline constexpr std::size_t kLuAliasWidth = 8;
inline constexpr std::size_t kPartnerCount = 24;      // 2: number of partner LU entries
inline constexpr std::size_t kFixedSize = 26;         // the fields above; partners follow
}  // namespace tavrin::display::lu_entry

namespace tavrin::display::partner_lu_entry {
inline constexpr std::size_t kLength = 0;           // 4: offset to the next partner entry
inline constexpr std::size_t kFirstModeOffset = 4;  // 4: to the first mode entry, counted from
                                                     //    this field (offset 4), not from 0
inline constexpr std::size_t kPartnerLuAlias = 8;   // 8, ASCII
inline constexpr std::size_t kPartnerLuAliasWidth = 8;
inline constexpr std::size_t kModeCount = 16;       // 2: number of mode entries
inline constexpr std::size_t kFixedSize = 18;       // the fields above; modes follow
}  // namespace tavrin::display::partner_lu_entry

namespace tavrin::display::mode_entry {
inline constexpr std::size_t kLength = 0;    // 4: offset to the next mode entry
inline constexpr std::size_t kModeName = 4;  // 8, EBCDIC
inline constexpr std::size_t kModeNameWidth = 8;
inline constexpr std::size_t kFixedSize = 12;
}  // namespace tavrin::display::mode_entry
