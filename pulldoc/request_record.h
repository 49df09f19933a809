// The request record: the one record with which a file requester names the file it wants from a
// file server, sent on a mapped conversation. 261 bytes:
//   byte 0        the length n of the filespec plus 2, modulo 256 (it wraps for n of
//                 254 and more, so a reader must not trust it for the length)
//   bytes 1 to n  the filespec as typed
//   byte n + 1    0x00, when n + 1 lies inside the record (a filespec of the full 260
//                 characters has no zero byte among the 261 bytes)
//   the rest      no meaning
// Both ends include this header; neither keeps state here.
#pragma once

#include <cstddef>

namespace pulldoc::request_record {

inline constexpr std::size_t kSize = 261;
inline constexpr std::size_t kCount = 0;     // 1
inline constexpr std::size_t kFilespec = 1;  // up to kMaxFilespec, then the zero byte
inline constexpr std::size_t kMaxFilespec = 260;
inline constexpr std::size_t kCountBias = 2;  // byte 0 holds n + kCountBias, modulo 256

}  // namespace pulldoc::request_record
