// EBCDIC code page 037 and the CONVERT verb (entry ACSSVC, opcode 0x1A00).
//
// The tables map every one of the 256 byte values of the host code page (ISO 8859-1, whose first
// half is ASCII) to code page 037 and back; the two tables are inverse to each other, so any byte
// string converts there and back unchanged. CONVERT converts a field with them under one of two
// character sets: the full set (every byte), or the network-name set, which holds only what names
// of LUs, modes and networks may contain: A-Z, 0-9, $, #, the at sign, and the blank that pads
// every name field. A byte outside the network-name set (a lower-case letter, the period, ...)
// fails the whole verb and leaves the target as it was.
//
// This unit only converts. Entries (the real client and the test fake) hand CONVERT blocks to
// perform_convert; finding the block and checking its opcode is theirs. Nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin::rc {

// secondary_rc with kParameterCheck from CONVERT, besides kBadBlockLength (block shorter than
// 22 bytes) and kBadPointer (source or target does not resolve for length bytes).
inline constexpr std::uint32_t kConvertBadDirection = 0x000001A1;     // direction not 0 or 1
inline constexpr std::uint32_t kConvertBadCharacterSet = 0x000001A2;  // character_set not 0 or 1
inline constexpr std::uint32_t kConvertBadCharacter = 0x000001A3;     // a byte outside the set

}  // namespace tavrin::rc

namespace tavrin::codepage {

std::uint8_t to_ebcdic(std::uint8_t host);
std::uint8_t to_host(std::uint8_t ebcdic);

// Whether a byte belongs to the network-name set, in the host code or in EBCDIC.
bool is_network_name_host(std::uint8_t host);
bool is_network_name_ebcdic(std::uint8_t ebcdic);

// Converts length bytes from source into target (direction and character_set as the CONVERT
// block has them, tavrin/blocks/convert.h). source and target may be the same field or overlap.
// Returns 0, or the secondary_rc of the fault (kConvertBadDirection, kConvertBadCharacterSet,
// kConvertBadCharacter); on a fault nothing is written to target.
std::uint32_t convert_text(const std::uint8_t* source, std::uint8_t* target, std::size_t length,
                           std::uint8_t direction, std::uint8_t character_set);

}  // namespace tavrin::codepage

namespace tavrin {

// Performs the CONVERT verb on a block of block_size bytes (what the caller can read and write of
// it) and answers in its primary_rc and secondary_rc: kOk, or kParameterCheck with
// kBadBlockLength (block_size below 22), kConvertBadDirection, kConvertBadCharacterSet,
// kBadPointer (source or target, far pointers resolved through zolvane::resolve_far_ptr, do not
// cover length bytes) or kConvertBadCharacter. The checks run in that order; on any fault the
// target is left as it was. A block too short to hold the return codes (under 10 bytes) is left
// untouched. The opcode field is not looked at.
void perform_convert(std::uint8_t* block, std::size_t block_size);

}  // namespace tavrin
