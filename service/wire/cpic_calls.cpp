#include "cpic_calls.h"

#include <array>

namespace tavrin::wire {

std::string_view cpic_call_name(std::uint16_t call) {
  static constexpr std::array<std::string_view, 33> kNames = {
      "?",      "CMINIT", "CMALLC", "CMACCP", "CMSEND", "CMRCV",  "CMCFM",  "CMCFMD", "CMDEAL",
      "CMFLUS", "CMPTR",  "CMRTS",  "CMSERR", "CMSCT",  "CMSSL",  "CMSRC",  "CMSRT",  "CMSST",
      "CMSED",  "CMSDT",  "CMSPTR", "CMSPLN", "CMSMN",  "CMSTPN", "CMSLD",  "CMECS",  "CMECT",
      "CMESL",  "CMEMN",  "CMEPLN", "XCMSSI", "XCMESI", "XCMDSI"};
  if (call >= kNames.size()) return kNames[0];
  return kNames[call];
}

}  // namespace tavrin::wire
