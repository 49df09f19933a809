// Name fields of verb blocks: fixed width, blank-filled, converted in place to EBCDIC (or back)
// with the CONVERT verb of the common-services entry. The network-name character set has no
// period, so the first period of a field (the one of a fully qualified LU name) travels through
// CONVERT as the at sign and is put back as the period of the target code afterwards.
// The field belongs to the caller and must hold width bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/ending.h"
#include "common/verb_block.h"

namespace common {

// Copies the text into the field and fills the rest of its width with blanks (0x20). A text
// longer than the width is cut to the width.
void fill_field(std::uint8_t* field, std::string_view text, std::size_t width);

// fill_field, then convert_field of the whole width to EBCDIC with the character set; answers
// convert_field's Ending.
[[nodiscard]] Ending set_name_field(std::uint8_t* field, std::string_view text, std::size_t width,
                                    std::uint8_t character_set);

// Converts width bytes (1 to 65535) of the field in place (direction and character_set as the
// CONVERT block has them, tavrin/blocks/convert.h), swapping its first period for the at sign
// around the conversion. Returns CONVERT's codes and prints nothing; on a failure the field stays
// as CONVERT left it and the period is still put back.
VerbCodes convert_field_quiet(std::uint8_t* field, std::size_t width, std::uint8_t direction,
                              std::uint8_t character_set);

// convert_field_quiet, and a failure is reported with report_unexpected_code ("CONVERT"); 0xF012
// then also prints "\tTavrin is not started\n" and answers the Ending kExitServiceUnusable, any
// other failure answers no Ending and the caller goes on.
[[nodiscard]] Ending convert_field(std::uint8_t* field, std::size_t width, std::uint8_t direction,
                                   std::uint8_t character_set);

}  // namespace common
