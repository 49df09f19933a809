// The record stream between DOCFETCH and DOCVAULT on their mapped conversation, and the sizes of
// the two programs' transfer buffers. Layouts only; docfetch.cpp builds the request record and
// docvault.cpp reads it.
//
// The requester sends one request record naming the file; the server answers with data records,
// each the next 1 to kMaxDataRecord bytes of the file with no header, count or trailer, and ends
// the file by deallocating with a confirmation request (no record). An empty file is no records.
#pragma once

#include <cstddef>

namespace docxfer {

namespace request_record {
inline constexpr std::size_t kSize = 261;      // what the requester sends, whatever the name
inline constexpr std::size_t kCount = 0;       // 1 byte: filespec length + 2, modulo 256
inline constexpr std::size_t kFilespec = 1;    // the filespec as typed, then a zero byte
inline constexpr std::size_t kMaxFilespec = 260;  // at 260 the zero byte falls outside kSize
}  // namespace request_record

inline constexpr std::size_t kMaxDataRecord = 31920;

// DOCFETCH receives in pieces of at most kRequesterBufferSize, so a full data record arrives as
// 30920 bytes marked incomplete and 1000 bytes marked complete.
inline constexpr std::size_t kRequesterBufferSize = 30920;
inline constexpr std::size_t kServerBufferSize = kMaxDataRecord;

}  // namespace docxfer
