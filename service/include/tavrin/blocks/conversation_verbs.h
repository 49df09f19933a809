// The smaller conversation verbs, each naming only tp_id and conv_id plus a field or two.
#pragma once

#include <cstddef>

namespace tavrin::confirmed {  // opcode 0x0400: answers the partner's confirmation request
inline constexpr std::size_t kSize = 22;
inline constexpr std::size_t kTpId = 10;
inline constexpr std::size_t kConvId = 18;
}  // namespace tavrin::confirmed

namespace tavrin::confirm {  // opcode 0x0300: flushes and waits for the partner's CONFIRMED
inline constexpr std::size_t kSize = 24;
inline constexpr std::size_t kTpId = 10;
inline constexpr std::size_t kConvId = 18;
inline constexpr std::size_t kRtsReceived = 22;  // 1, returned
}  // namespace tavrin::confirm

namespace tavrin::deallocate {  // opcode 0x0500: ends the conversation
inline constexpr std::size_t kSize = 30;
inline constexpr std::size_t kTpId = 10;
inline constexpr std::size_t kConvId = 18;
inline constexpr std::size_t kDeallocType = 23;  // 1
inline constexpr unsigned char kSyncLevel = 0;   // confirm at sync level confirm, else flush
inline constexpr unsigned char kFlush = 1;
inline constexpr unsigned char kAbend = 2;
inline constexpr unsigned char kLocal = 3;       // after the partner has already deallocated
}  // namespace tavrin::deallocate

namespace tavrin::flush {  // opcode 0x0600: sends what is buffered
inline constexpr std::size_t kSize = 22;
inline constexpr std::size_t kTpId = 10;
inline constexpr std::size_t kConvId = 18;
}  // namespace tavrin::flush

namespace tavrin::prepare_to_receive {  // opcode 0x0A00: hands the permission to send over
inline constexpr std::size_t kSize = 24;
inline constexpr std::size_t kTpId = 10;
inline constexpr std::size_t kConvId = 18;
inline constexpr std::size_t kPtrType = 22;     // 1
inline constexpr unsigned char kSyncLevel = 0;  // confirm first at sync level confirm
inline constexpr unsigned char kFlush = 1;
}  // namespace tavrin::prepare_to_receive

namespace tavrin::request_to_send {  // opcode 0x0E00: asks the partner for the permission to send
inline constexpr std::size_t kSize = 22;
inline constexpr std::size_t kTpId = 10;
inline constexpr std::size_t kConvId = 18;
}  // namespace tavrin::request_to_send

namespace tavrin::send_error {  // opcode 0x1000: reports an error to the partner
inline constexpr std::size_t kSize = 28;
inline constexpr std::size_t kTpId = 10;
inline constexpr std::size_t kConvId = 18;
inline constexpr std::size_t kRtsReceived = 22;  // 1, returned
inline constexpr std::size_t kErrorType = 23;    // 1: 0 program, 1 service
}  // namespace tavrin::send_error

namespace tavrin::get_attributes {  // opcode 0x0700: what the service knows of a conversation
inline constexpr std::size_t kSize = 72;
inline constexpr std::size_t kTpId = 10;
inline constexpr std::size_t kConvId = 18;
inline constexpr std::size_t kSyncLevel = 22;         // 1, returned
inline constexpr std::size_t kModeName = 23;          // 8, returned, EBCDIC
inline constexpr std::size_t kLuAlias = 31;           // 8, returned, ASCII
inline constexpr std::size_t kPartnerLuAlias = 39;    // 8, returned, ASCII
inline constexpr std::size_t kFqPartnerLuName = 47;   // 17, returned, EBCDIC
inline constexpr std::size_t kConversationType = 64;  // 1, returned
inline constexpr std::size_t kConversationState = 65; // 1, returned
}  // namespace tavrin::get_attributes
