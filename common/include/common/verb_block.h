// Verb control blocks as the programs prepare and read them: clearing a block for a verb, and the
// two return codes it answers with. The block belongs to the caller; nothing here keeps it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace common {

struct VerbCodes {
  std::uint16_t primary_rc = 0;
  std::uint32_t secondary_rc = 0;
};

// Zeroes size bytes of the block and stores the opcode in its first two bytes, most significant
// byte first (a block shorter than 2 bytes is only zeroed).
void clear_vcb(std::uint8_t* vcb, std::size_t size, std::uint16_t opcode);

// primary_rc and secondary_rc of a block of at least the 10-byte header.
VerbCodes read_codes(const std::uint8_t* vcb);

}  // namespace common
