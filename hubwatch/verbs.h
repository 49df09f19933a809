// Passing verb blocks to the three entries, and the plain EBCDIC-to-ASCII conversion of the
// report and of the link section. A block belongs to the caller and lives on its stack; its far
// pointer lasts only for the call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/verb_block.h"

namespace hubwatch {

struct WorkingBuffer;

enum class EntryPoint { kAppc, kAcssvc, kAcsmgt };

// Passes the block to the entry and returns its codes. A block the entry cannot be given (no far
// pointer left for it) answers as a parameter check with kBadPointer.
common::VerbCodes issue(EntryPoint entry, std::uint8_t* block, std::size_t size);

// Converts width bytes (1 to 65535) in place from EBCDIC to ASCII with CONVERT, character set 0,
// without the period swap; the result code is not looked at. A field inside the working buffer is
// named by the buffer's own segment; any other field gets a far pointer for the call only.
void convert_to_ascii(const WorkingBuffer& buffer, std::uint8_t* field, std::size_t width);

}  // namespace hubwatch
