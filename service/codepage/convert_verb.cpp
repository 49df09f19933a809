// CONVERT: converts a field between the host code and code page 037 under a character set, and
// performs the verb on a block whose far pointers name the field.

#include <algorithm>
#include <vector>

#include "tavrin/blocks/convert.h"
#include "tavrin/byte_order.h"
#include "tavrin/codepage.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "zolvane/far_ptr.h"

namespace tavrin::codepage {

std::uint32_t convert_text(const std::uint8_t* source, std::uint8_t* target, std::size_t length,
                           std::uint8_t direction, std::uint8_t character_set) {
  if (direction != convert::kAsciiToEbcdic && direction != convert::kEbcdicToAscii) {
    return rc::kConvertBadDirection;
  }
  if (character_set != convert::kSetFull && character_set != convert::kSetNetworkName) {
    return rc::kConvertBadCharacterSet;
  }
  const bool to_ebcdic_side = direction == convert::kAsciiToEbcdic;

  // Convert into a copy first: the whole field is checked before the target changes, and a
  // target that overlaps the source still reads every source byte as it was.
  std::vector<std::uint8_t> converted(source, source + length);
  for (std::uint8_t& byte : converted) {
    if (character_set == convert::kSetNetworkName) {
      const bool allowed =
          to_ebcdic_side ? is_network_name_host(byte) : is_network_name_ebcdic(byte);
      if (!allowed) return rc::kConvertBadCharacter;
    }
    byte = to_ebcdic_side ? to_ebcdic(byte) : to_host(byte);
  }
  std::copy(converted.begin(), converted.end(), target);
  return 0;
}

}  // namespace tavrin::codepage

namespace tavrin {
namespace {

void answer(std::uint8_t* block, std::uint16_t primary, std::uint32_t secondary) {
  put_be16(block + vcb::kPrimaryRc, primary);
  put_be32(block + vcb::kSecondaryRc, secondary);
}

}  // namespace

void perform_convert(std::uint8_t* block, std::size_t block_size) {
  if (block == nullptr || block_size < vcb::kHeaderSize) return;
  if (block_size < convert::kSize) {
    answer(block, rc::kParameterCheck, rc::kBadBlockLength);
    return;
  }
  const std::uint8_t direction = block[convert::kDirection];
  const std::uint8_t character_set = block[convert::kCharacterSet];
  if (direction != convert::kAsciiToEbcdic && direction != convert::kEbcdicToAscii) {
    answer(block, rc::kParameterCheck, rc::kConvertBadDirection);
    return;
  }
  if (character_set != convert::kSetFull && character_set != convert::kSetNetworkName) {
    answer(block, rc::kParameterCheck, rc::kConvertBadCharacterSet);
    return;
  }

  const std::size_t length = get_host16(block + convert::kLength);
  const std::uint8_t* source =
      zolvane::resolve_far_ptr(zolvane::get_far_ptr(block + convert::kSource), length);
  std::uint8_t* target =
      zolvane::resolve_far_ptr(zolvane::get_far_ptr(block + convert::kTarget), length);
  if (source == nullptr || target == nullptr) {
    answer(block, rc::kParameterCheck, rc::kBadPointer);
    return;
  }

  const std::uint32_t fault =
      codepage::convert_text(source, target, length, direction, character_set);
  if (fault != 0) {
    answer(block, rc::kParameterCheck, fault);
    return;
  }
  answer(block, rc::kOk, 0);
}

}  // namespace tavrin
