/*
 * Turns a caller's verb block into a call on one of three entries and reads the return codes back
 * out of the same block. The conversion builds a CONVERT block of its own on the stack and sends
 * it down the same path, so a field can be converted wherever it lies. A far pointer obtained here
 * is given back as soon as the entry has returned.
 */
#include "verbs.h"

#include <array>

#include "hubwatch.h"
#include "tavrin/blocks/convert.h"
#include "tavrin/byte_order.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "zolvane/far_ptr.h"

namespace hubwatch {

common::VerbCodes issue(EntryPoint entry, std::uint8_t* block, std::size_t size) {
  const zolvane::FarPtr pointer = zolvane::far_ptr_to(block, size);
  if (pointer.is_null()) {
    return common::VerbCodes{tavrin::rc::kParameterCheck, tavrin::rc::kBadPointer};
  }
  switch (entry) {
    case EntryPoint::kAppc: APPC(pointer); break;
    case EntryPoint::kAcssvc: ACSSVC(pointer); break;
    case EntryPoint::kAcsmgt: ACSMGT(pointer); break;
  }
  zolvane::release_far_ptr(pointer);
  return common::read_codes(block);
}

void convert_to_ascii(const WorkingBuffer& buffer, std::uint8_t* field, std::size_t width) {
  namespace cv = tavrin::convert;
  // The block's length field is 16 bits wide: 65536 would be stored as 0. Such a field is left as
  // it was.
  if (width == 0 || width > 0xFFFF) return;
  std::array<std::uint8_t, cv::kSize> block;
  common::clear_vcb(block.data(), block.size(), tavrin::op::kConvert);
  block[cv::kDirection] = cv::kEbcdicToAscii;
  block[cv::kCharacterSet] = cv::kSetFull;
  tavrin::put_host16(block.data() + cv::kLength, static_cast<std::uint16_t>(width));

  const bool in_buffer = buffer.holds(field, width);
  // A field 300 bytes into the working buffer becomes its selector with offset 300, and that
  // pointer is not released below, since the segment outlives the call.
  const zolvane::FarPtr field_pointer =
      in_buffer ? zolvane::make_far_ptr(buffer.selector,
                                        static_cast<std::uint16_t>(field - buffer.data))
                : zolvane::far_ptr_to(field, width);
  if (field_pointer.is_null()) return;
  // Naming one address as both source and target makes the conversion happen in place.
  zolvane::put_far_ptr(block.data() + cv::kSource, field_pointer);
  zolvane::put_far_ptr(block.data() + cv::kTarget, field_pointer);
  issue(EntryPoint::kAcssvc, block.data(), block.size());
  if (!in_buffer) zolvane::release_far_ptr(field_pointer);
}

}  // namespace hubwatch
