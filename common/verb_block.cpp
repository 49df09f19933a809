/*
 * Prepares a verb control block for a call and reads both return codes back out of it, converting
 * to and from big-endian bytes.
 */
#include "common/verb_block.h"

#include <cstring>

#include "tavrin/byte_order.h"
#include "tavrin/vcb_header.h"

namespace common {

void clear_vcb(std::uint8_t* vcb, std::size_t size, std::uint16_t opcode) {
  std::memset(vcb, 0, size);
  // A block under two bytes is only zeroed.
  if (size >= 2) tavrin::put_be16(vcb + tavrin::vcb::kOpcode, opcode);
}

VerbCodes read_codes(const std::uint8_t* vcb) {
  return VerbCodes{tavrin::get_be16(vcb + tavrin::vcb::kPrimaryRc),
                   tavrin::get_be32(vcb + tavrin::vcb::kSecondaryRc)};
}

}  // namespace common
