// display_probe: a test program that issues one DISPLAY (or second display verb) and prints what
// came back, for end-to-end tests of the node's sections.
//
//   display_probe ENTRY LAYOUT SECTIONS [BUFFER_LENGTH [BUFFER_OFFSET [short]]]
//     ENTRY          appc | acsmgt
//     LAYOUT         52 (DISPLAY, 18 sections), 44 (DISPLAY, 9), 40 (the second verb, 6)
//     SECTIONS       request indexes, comma-separated ("0,1,5"; "-" for none)
//     BUFFER_LENGTH  buffer_length (default 65530); the segment holds that many bytes past
//                    BUFFER_OFFSET (default 0), where buffer_pointer points; with "short", one
//                    byte less, so the buffer reaches past its segment
// Output: "rc PPPP SSSSSSSS" in hex, one "pointer I null" or "pointer I OFFSET" line per section
// pointer of the layout (OFFSET from the buffer's start, in decimal; "other SEL:OFF" for a
// pointer outside the buffer), then "data HEX" of the buffer up to its last non-zero byte.
// Exit code 0, or 2 on bad arguments.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavrin/blocks/display.h"
#include "tavrin/blocks/second_display.h"
#include "tavrin/byte_order.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/vcb_header.h"
#include "zolvane/far_ptr.h"
#include "zolvane/segments.h"

namespace {

namespace dp = tavrin::display;

int usage() {
  std::fputs("usage: display_probe appc|acsmgt 52|44|40 SECTIONS [BUFFER_LENGTH [OFFSET]]\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 7) return usage();
  const std::string entry = argv[1];
  const unsigned layout = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  std::uint32_t count = 0;
  std::uint16_t opcode = tavrin::op::kDisplay;
  if (layout == 52) count = dp::kNewSectionCount;
  else if (layout == 44) count = dp::kOldSectionCount;
  else if (layout == 40) {
    count = tavrin::second_display::kSectionCountValue;
    opcode = tavrin::op::kSecondDisplay;
  } else {
    return usage();
  }
  if (entry != "appc" && entry != "acsmgt") return usage();
  const std::uint32_t length = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 65530;
  const std::uint16_t offset =
      static_cast<std::uint16_t>(argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 0);

  const bool short_segment = argc > 6 && std::string(argv[6]) == "short";
  std::uint16_t selector = 0;
  if (DosAllocSeg(length + offset - (short_segment ? 1 : 0), &selector, 0) != 0) return 8;
  std::uint8_t* buffer = zolvane::segment_address(selector) + offset;

  std::vector<std::uint8_t> block(dp::kNewSize, 0);
  tavrin::put_be16(block.data() + tavrin::vcb::kOpcode, opcode);
  tavrin::put_host32(block.data() + dp::kInitialSectionLength, layout);
  tavrin::put_host32(block.data() + dp::kBufferLength, length);
  zolvane::put_far_ptr(block.data() + dp::kBufferPointer, zolvane::make_far_ptr(selector, offset));
  tavrin::put_host32(block.data() + dp::kSectionCount, count);
  const std::string sections = argv[3];
  if (sections != "-") {
    std::size_t at = 0;
    while (at <= sections.size()) {
      const std::size_t comma = std::min(sections.find(',', at), sections.size());
      const unsigned i = static_cast<unsigned>(std::strtoul(sections.substr(at, comma - at).c_str(),
                                                            nullptr, 10));
      if (i >= count) return usage();
      block[dp::section_request(i)] = dp::kRequested;
      at = comma + 1;
    }
  }

  zolvane::FarPtr pointer = zolvane::far_ptr_to(block.data(), block.size());
  if (entry == "appc") APPC(pointer); else ACSMGT(pointer);
  zolvane::release_far_ptr(pointer);

  std::printf("rc %04X %08X\n", tavrin::get_be16(block.data() + tavrin::vcb::kPrimaryRc),
              tavrin::get_be32(block.data() + tavrin::vcb::kSecondaryRc));
  for (unsigned i = 0; i < count; ++i) {
    const zolvane::FarPtr p = zolvane::get_far_ptr(block.data() + dp::section_pointer(layout, i));
    if (p.is_null()) {
      std::printf("pointer %u null\n", i);
    } else if (p.selector == selector && p.offset >= offset) {
      std::printf("pointer %u %u\n", i, static_cast<unsigned>(p.offset - offset));
    } else {
      std::printf("pointer %u other %04X:%04X\n", i, p.selector, p.offset);
    }
  }
  std::size_t used = length - (short_segment ? 1 : 0);
  while (used > 0 && buffer[used - 1] == 0) --used;
  std::printf("data ");
  for (std::size_t i = 0; i < used; ++i) std::printf("%02X", buffer[i]);
  std::printf("\n");
  return 0;
}
