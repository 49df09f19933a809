/*
 * Fills fixed-width name fields and converts them in place through a CONVERT block passed to
 * ACSSVC. set_name_field pads the text, then hands the whole width to convert_field, which adds
 * reporting and the Ending to convert_field_quiet. The quiet form hides the first period around
 * run_convert, which builds the block and registers the field for that one call.
 */
#include "common/name_fields.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "common/issue_verb.h"
#include "tavrin/blocks/convert.h"
#include "tavrin/byte_order.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "zolvane/far_ptr.h"

namespace common {
namespace {

// The same two characters in each code: a period leaves as 0x2E and returns as 0x4B towards
// EBCDIC, and the reverse towards ASCII.
constexpr std::uint8_t kHostPeriod = 0x2E;
constexpr std::uint8_t kHostAtSign = 0x40;
constexpr std::uint8_t kEbcdicPeriod = 0x4B;
constexpr std::uint8_t kEbcdicAtSign = 0x7C;

// Passes one CONVERT block for the field to the common-services entry and returns its codes.
VerbCodes run_convert(std::uint8_t* field, std::size_t width, std::uint8_t direction,
                      std::uint8_t character_set) {
  namespace cv = tavrin::convert;
  std::array<std::uint8_t, cv::kSize> block;
  clear_vcb(block.data(), block.size(), tavrin::op::kConvert);
  block[cv::kDirection] = direction;
  block[cv::kCharacterSet] = character_set;
  tavrin::put_host16(block.data() + cv::kLength, static_cast<std::uint16_t>(width));
  // Must stay in scope until call_entry has returned, since the block refers to the field through
  // it. Source and target share this one pointer, which makes the conversion in place.
  const CallPointer field_pointer(field, width);
  zolvane::put_far_ptr(block.data() + cv::kSource, field_pointer.get());
  zolvane::put_far_ptr(block.data() + cv::kTarget, field_pointer.get());
  return call_entry(ACSSVC, block.data(), block.size());
}

}  // namespace

void fill_field(std::uint8_t* field, std::string_view text, std::size_t width) {
  const std::size_t length = std::min(text.size(), width);
  std::memcpy(field, text.data(), length);
  // A text that fills or exceeds the width leaves nothing to pad, and no terminator is written.
  std::memset(field + length, ' ', width - length);
}

Ending set_name_field(std::uint8_t* field, std::string_view text, std::size_t width,
                      std::uint8_t character_set) {
  fill_field(field, text, width);
  return convert_field(field, width, tavrin::convert::kAsciiToEbcdic, character_set);
}

VerbCodes convert_field_quiet(std::uint8_t* field, std::size_t width, std::uint8_t direction,
                              std::uint8_t character_set) {
  namespace cv = tavrin::convert;
  // The block's length is 16 bits wide: 65536 would be cut to 0 by the cast in run_convert.
  if (width == 0 || width > 0xFFFF) {
    return VerbCodes{tavrin::rc::kParameterCheck, tavrin::rc::kBadField};
  }

  // The period swap needs to know which code the field is in; with any other direction CONVERT
  // refuses the field and it is left alone.
  const bool known_direction = direction == cv::kAsciiToEbcdic || direction == cv::kEbcdicToAscii;
  const bool to_ebcdic = direction == cv::kAsciiToEbcdic;
  // One past the end means no period was swapped, and the restore below then writes nothing.
  std::uint8_t* period = field + width;
  if (known_direction) {
    period = std::find(field, field + width, to_ebcdic ? kHostPeriod : kEbcdicPeriod);
    if (period != field + width) *period = to_ebcdic ? kHostAtSign : kEbcdicAtSign;
  }

  const VerbCodes codes = run_convert(field, width, direction, character_set);

  // The position still holds because the conversion keeps each character in its place: in NET.LU1,
  // byte 3 goes 0x2E, 0x40, then 0x4B.
  if (period != field + width) *period = to_ebcdic ? kEbcdicPeriod : kHostPeriod;
  return codes;
}

Ending convert_field(std::uint8_t* field, std::size_t width, std::uint8_t direction,
                     std::uint8_t character_set) {
  const VerbCodes codes = convert_field_quiet(field, width, direction, character_set);
  if (codes.primary_rc == tavrin::rc::kOk) return kGoOn;
  report_unexpected_code("CONVERT", codes);
  if (codes.primary_rc != tavrin::rc::kNotStarted) return kGoOn;
  std::printf("\tTavrin is not started\n");
  return kExitServiceUnusable;
}

}  // namespace common
