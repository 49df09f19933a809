// DosGetDBCSEv: the double-byte lead-byte ranges of a code page, so that programs can step over
// the two bytes of a DBCS character.
//
// The current code page is a setting: the environment variable ZOLVANE_CODEPAGE, a decimal code
// page number, read at every call. Unset, empty or not a number means 437 (single-byte). Known
// double-byte code pages and their lead-byte ranges:
//   932, 942, 943 (Japanese, Shift-JIS)        0x81-0x9F, 0xE0-0xFC
//   936, 1381, 1386 (Simplified Chinese, GBK)  0x81-0xFE
//   949 (Korean)                               0x81-0xFE
//   950 (Traditional Chinese, Big5)            0x81-0xFE
// Every other code page is single-byte: its table is just the two closing zero bytes.
#pragma once

#include <cstdint>

namespace zolvane {

struct CountryCode {
  std::uint16_t country = 0;   // 0: the current country (the country does not change the table)
  std::uint16_t codepage = 0;  // 0: the current code page (ZOLVANE_CODEPAGE)
};

// The code page DosGetDBCSEv uses for codepage 0.
std::uint16_t current_codepage();

}  // namespace zolvane

// Fills buffer with (first, last) byte pairs of the lead-byte ranges, ended by two zero bytes, and
// writes at most length bytes: when length is shorter than the table, the table is cut there (the
// closing zeros may be left out, so a caller passing a short length keeps zeros behind its area).
// country may be null (current country and code page).
// Returns 0, or 87 for a null buffer with a non-zero length.
std::uint16_t DosGetDBCSEv(std::uint16_t length, const zolvane::CountryCode* country,
                           char* buffer);
