// The second display verb (opcode 0x3C00, entry APPC): the same block as DISPLAY for the sections
// numbered 18 to 23, which request byte and section pointer i (i = section - 18) stand for. Only a
// node of the current kind has it; an older node answers kNotSupported (0xFFFF). The block fields
// are those of DISPLAY (blocks/display.h) at the same offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavrin/blocks/display.h"

namespace tavrin::second_display {

inline constexpr std::size_t kInitialSectionLength = display::kInitialSectionLength;
inline constexpr std::size_t kBufferLength = display::kBufferLength;
inline constexpr std::size_t kBufferPointer = display::kBufferPointer;
inline constexpr std::size_t kSectionCount = display::kSectionCount;
inline constexpr std::size_t kSectionRequests = display::kSectionRequests;  // bytes 34-39

// Its one layout: request bytes 34-39, section pointers 40-63.
inline constexpr std::uint32_t kInitialSectionLengthValue = 40;
inline constexpr std::uint32_t kSectionCountValue = 6;
inline constexpr std::size_t kSize = 64;

inline constexpr unsigned kFirstSection = 18;  // request byte 0 asks for section 18
inline constexpr unsigned kLastSection = 23;

}  // namespace tavrin::second_display
