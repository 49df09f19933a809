// The message-log verb (entry ACSSVC, opcode 0x1F00): records a numbered message, with its
// inserts, in the node's message log.
#pragma once

#include <cstddef>

namespace tavrin::log_message {
inline constexpr std::size_t kSize = 30;
inline constexpr std::size_t kMessageNumber = 10;  // 2, least significant first
inline constexpr std::size_t kOrigin = 12;         // 8 characters: the program's name
inline constexpr std::size_t kOriginWidth = 8;
inline constexpr std::size_t kMessageFile = 20;    // 3 characters: "APC" names APC.MSG
inline constexpr std::size_t kMessageFileWidth = 3;
inline constexpr std::size_t kAction = 23;         // 1
inline constexpr std::size_t kInsertLength = 24;   // 2, least significant first
inline constexpr std::size_t kInsertPointer = 26;  // 4, far pointer, null with no inserts
}  // namespace tavrin::log_message
