// Files: DosOpen, DosRead, DosWrite, DosClose on POSIX files. Names are POSIX paths used as given
// (relative to the current directory). A handle is a 16-bit number naming a file this layer
// opened; handles 0, 1 and 2 are standard input, output and error and may be read, written and
// closed without DosOpen. Any other number is an invalid handle (6), so DosClose can never close a
// descriptor that another part of the program opened.
//
// Sharing (the sharing bits of the open mode) is enforced between all openers of the same file,
// in this process or any other, with Linux open-file-description locks on marker bytes far beyond
// any real data (offset 0x7FFFFFFFFFFFFF00 and up): each opener holds a shared lock on the markers
// of its access (read, write) and of what it denies (read, write), and an open is refused with 32
// when it would conflict with a marker another opener holds. Locks go with the handle: DosClose or
// the end of the process releases them. A handle inherited by a child process is the same opener.
// Two openers that race each other may both be refused; neither is ever let in wrongly.
// Limits: sharing applies to regular files only (devices, FIFOs and the standard handles are
// shared freely); a file opened write-only that its owner may not read cannot carry markers, so
// that opener is checked against others but does not itself deny anything; on a file system
// without record locks nothing is enforced. The sharing value 0 (compatibility mode) is refused.
//
// Owns: the descriptors behind its handles, until DosClose. Not thread-safe beyond a guard on the
// handle table.
#pragma once

#include <cstdint>

namespace zolvane {

// Open flag: what to do when the file exists (low nibble) and when it does not (high nibble).
inline constexpr std::uint16_t kOpenIfExistsFail = 0x00;
inline constexpr std::uint16_t kOpenIfExistsOpen = 0x01;
inline constexpr std::uint16_t kOpenIfExistsReplace = 0x02;
inline constexpr std::uint16_t kOpenIfMissingFail = 0x00;
inline constexpr std::uint16_t kOpenIfMissingCreate = 0x10;

// Open mode: access (bits 0-2), sharing (bits 4-6) and options.
inline constexpr std::uint16_t kAccessRead = 0x0000;
inline constexpr std::uint16_t kAccessWrite = 0x0001;
inline constexpr std::uint16_t kAccessReadWrite = 0x0002;
inline constexpr std::uint16_t kAccessMask = 0x0007;
inline constexpr std::uint16_t kShareDenyReadWrite = 0x0010;
inline constexpr std::uint16_t kShareDenyWrite = 0x0020;
inline constexpr std::uint16_t kShareDenyRead = 0x0030;
inline constexpr std::uint16_t kShareDenyNone = 0x0040;
inline constexpr std::uint16_t kShareMask = 0x0070;
inline constexpr std::uint16_t kNoInherit = 0x0080;      // not passed to programs started later
inline constexpr std::uint16_t kFailOnError = 0x2000;    // accepted; errors are always returned
inline constexpr std::uint16_t kWriteThrough = 0x4000;   // each DosWrite reaches the disk (O_DSYNC)

// Action reported by DosOpen.
inline constexpr std::uint16_t kActionExisted = 1;
inline constexpr std::uint16_t kActionCreated = 2;
inline constexpr std::uint16_t kActionReplaced = 3;

// File attribute on create: 0 normal; kAttributeReadOnly creates the file without write
// permission. Hidden, system and archive bits are accepted and ignored.
inline constexpr std::uint16_t kAttributeReadOnly = 0x0001;

}  // namespace zolvane

// Opens or creates name. size is the file's length after create or replace (usually 0);
// reserved must be 0. On success stores the handle and the action (existed, created, replaced).
// Returns 0, or:
//   3   a directory of the path does not exist (whatever the open flag)
//   4   too many open files
//   5   access denied: permissions, a directory, a read-only file system
//   32  sharing violation: an opener (in any process) denies this access, or this open denies
//       an access another opener holds; a file to be replaced is left untouched
//   87  a null pointer, an empty name, a reserved bit, an access or sharing value out of range,
//       open flag 0x00 or a nibble out of range
//   110 the open flag says fail for this case: the file is missing and may not be created, or it
//       exists and may not be opened
//   112 disk full while sizing the file
//   206 name too long
std::uint16_t DosOpen(const char* name, std::uint16_t* handle, std::uint16_t* action,
                      std::uint32_t size, std::uint16_t attribute, std::uint16_t open_flag,
                      std::uint16_t open_mode, std::uint32_t reserved);

// Reads up to count bytes at the file position; *bytes_read 0 means end of file.
// Returns 0; 5 for a handle opened write-only; 6 for an unknown handle; 30 read fault; 87 for a
// null pointer.
std::uint16_t DosRead(std::uint16_t handle, void* buffer, std::uint16_t count,
                      std::uint16_t* bytes_read);

// Writes count bytes at the file position; *bytes_written says how many went out (all of them on
// success). Returns 0; 5 for a handle opened read-only; 6 unknown handle; 112 disk full (with
// *bytes_written the bytes written before it filled); 109 the reader of a pipe is gone; 29 write
// fault; 87 a null pointer.
std::uint16_t DosWrite(std::uint16_t handle, const void* buffer, std::uint16_t count,
                       std::uint16_t* bytes_written);

// Closes a handle; its sharing locks go with it. Returns 0, or 6 for an unknown handle.
std::uint16_t DosClose(std::uint16_t handle);
