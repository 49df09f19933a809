// The remote display protocol: the records a requester and the display server "RDSPSRVR" on an
// adjacent node exchange over a mapped APPC conversation, each one record. The requester sends a
// section request; the server answers a section it can give with a reply header (no status) and
// then the reply data, its DISPLAY data buffer, passing the right to send back with the data. The
// requester ends the conversation. The reply data is laid out as tavrin/display/ describes; a
// requester checks section_offset, entry counts and lengths against what it received.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin::remote_display {

inline constexpr char kServerTpName[] = "RDSPSRVR";
inline constexpr std::size_t kMaxReplyData = 65530;

namespace section_request {  // requester -> server
inline constexpr std::size_t kSize = 2;
inline constexpr std::size_t kSectionNumber = 0;  // 2, host order
}  // namespace section_request

namespace reply_header {  // server -> requester, before the reply data
inline constexpr std::size_t kSize = 10;
inline constexpr std::size_t kPrimaryRc = 0;      // 2, most significant first: of the server's
                                                  //    DISPLAY for the section
inline constexpr std::size_t kSecondaryRc = 2;    // 4, most significant first
inline constexpr std::size_t kSectionOffset = 6;  // 4, host order: where the section header
                                                  //    lies, from the reply data's first byte
}  // namespace reply_header

}  // namespace tavrin::remote_display
