// The binary message file format (.MSG), as mkmsgf writes it and DosGetMessage reads it, both from
// files and from message segments bound into a program. Layout only; message_file.h reads and
// writes it. All integers are little-endian, whatever the host.
//
//   header    kHeaderSize bytes at offset 0
//   index     kEntrySize bytes per message, right after the header, numbers strictly ascending
//   texts     the message texts, in index order, with no terminators (a text may hold any byte)
//
// A reader trusts nothing: the magic, the version, the file size recorded in the header against
// the real size, the index inside the file, ascending numbers, and every text inside the file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolvane::msgfile {

inline constexpr char kMagic[] = {'Z', 'V', 'M', 'S', 'G', 'F', '\r', '\x1A'};
inline constexpr std::size_t kMagicWidth = sizeof(kMagic);
inline constexpr std::uint16_t kVersion = 1;

// Header.
inline constexpr std::size_t kHeaderSize = 24;
inline constexpr std::size_t kMagicOffset = 0;     // kMagicWidth bytes
inline constexpr std::size_t kVersionOffset = 8;   // 2
inline constexpr std::size_t kReserved = 10;       // 2, zero
inline constexpr std::size_t kComponent = 12;      // 3 characters, the component id ("APX")
inline constexpr std::size_t kComponentWidth = 3;
inline constexpr std::size_t kReserved2 = 15;      // 1, zero
inline constexpr std::size_t kCount = 16;          // 4, number of index entries (0 to 65536)
inline constexpr std::size_t kFileSize = 20;       // 4, size of the whole file in bytes

// Index entry.
inline constexpr std::size_t kEntrySize = 12;
inline constexpr std::size_t kEntryNumber = 0;      // 2, the message number
inline constexpr std::size_t kEntryType = 2;        // 1, the type character ('I', 'E', '1', ...)
inline constexpr std::size_t kEntryReserved = 3;    // 1, zero
inline constexpr std::size_t kEntryTextOffset = 4;  // 4, from the start of the file
inline constexpr std::size_t kEntryTextLength = 8;  // 4, at most kMaxTextLength

inline constexpr std::size_t kMaxMessages = 65536;
inline constexpr std::size_t kMaxTextLength = 65535;

}  // namespace zolvane::msgfile
