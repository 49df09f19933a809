/*
 * Reads the local node's DISPLAY sections and takes from them what the rest of the run needs.
 * display_section builds the verb for the current level, issues it and checks the returned
 * pointer; the probe and the two readers work on its result. The level sits in program and only
 * ever goes from kNew to kOld, so once a node has rejected the newer layout, later calls start
 * with the older one. A section stays readable only until the next verb, so names are copied out
 * first.
 */
#include "local_display.h"

#include <array>
#include <cstring>

#include "apd_messages.h"
#include "tavrin/blocks/display.h"
#include "tavrin/blocks/second_display.h"
#include "tavrin/byte_order.h"
#include "tavrin/display/link_entry.h"
#include "tavrin/display/node_section.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "verbs.h"
#include "zolvane/far_ptr.h"

namespace hubwatch {
namespace {

namespace dp = tavrin::display;
namespace sd = tavrin::second_display;
namespace node = tavrin::display::node_section;
namespace link = tavrin::display::link_entry;

constexpr std::uint8_t kEbcdicBlank = 0x40;
constexpr std::uint8_t kEbcdicPeriod = 0x4B;

// One row of the level table.
struct Layout {
  std::uint16_t opcode;
  std::uint32_t initial_section_length;
  std::uint32_t section_count;
};

// The initial section length and section count are sent in the request, and the length is also
// used to find the section's pointer in the reply, so all of them must come from the same row.
Layout layout_for(DisplayLevel level, bool second_verb) {
  if (second_verb) {
    // The second verb has no old layout. A count of 0 makes the index check in display_section
    // fail for each section, so no verb is issued.
    if (level == DisplayLevel::kOld) return Layout{tavrin::op::kSecondDisplay, 0, 0};
    return Layout{tavrin::op::kSecondDisplay, sd::kInitialSectionLengthValue,
                  sd::kSectionCountValue};
  }
  if (level == DisplayLevel::kOld) {
    return Layout{tavrin::op::kDisplay, dp::kOldInitialSectionLength, dp::kOldSectionCount};
  }
  return Layout{tavrin::op::kDisplay, dp::kNewInitialSectionLength, dp::kNewSectionCount};
}

}  // namespace

std::optional<Section> display_section(Hubwatch& program, int n, common::VerbCodes& codes) {
  // Runs at most twice: only a rejection at kNew loops, and it sets kOld first. If the repeated
  // section does not exist at kOld, the call returns nothing while codes still holds the
  // rejection.
  while (true) {
    if (n < 0 || n > static_cast<int>(kLastDisplaySection)) return std::nullopt;
    const bool second_verb = n >= static_cast<int>(sd::kFirstSection);
    // Section numbers run on across both verbs, but each verb counts its own from 0.
    const unsigned index = second_verb ? n - sd::kFirstSection : static_cast<unsigned>(n);
    const Layout layout = layout_for(program.level, second_verb);
    if (index >= layout.section_count) return std::nullopt;

    std::array<std::uint8_t, dp::kNewSize> block;
    common::clear_vcb(block.data(), block.size(), layout.opcode);
    tavrin::put_host32(block.data() + dp::kInitialSectionLength, layout.initial_section_length);
    tavrin::put_host32(block.data() + dp::kBufferLength, kWorkingBufferSize);
    zolvane::put_far_ptr(block.data() + dp::kBufferPointer, program.buffer.pointer());
    tavrin::put_host32(block.data() + dp::kSectionCount, layout.section_count);
    block[dp::section_request(index)] = dp::kRequested;

    const EntryPoint entry =
        !second_verb && n <= static_cast<int>(dp::kSectionX25Links) ? EntryPoint::kAcsmgt
                                                                    : EntryPoint::kAppc;
    codes = issue(entry, block.data(), block.size());

    if (codes.primary_rc == tavrin::rc::kOk) {
      // A good return code alone does not prove that there is a section: a null or foreign pointer
      // gives nothing while codes still says kOk. The probe relies on this to tell a missing
      // section from a failed verb.
      const zolvane::FarPtr pointer = zolvane::get_far_ptr(
          block.data() + dp::section_pointer(layout.initial_section_length, index));
      // Only a pointer into the working buffer names a section HUBWATCH can read.
      if (pointer.is_null() || pointer.selector != program.buffer.selector ||
          pointer.offset >= kWorkingBufferSize) {
        return std::nullopt;
      }
      // Only the start is known to lie inside the buffer. Callers must check the length they read,
      // as section_at and section_entries do.
      return Section{program.buffer.data, kWorkingBufferSize, pointer.offset};
    }
    if (codes.primary_rc == tavrin::rc::kParameterCheck &&
        codes.secondary_rc == tavrin::rc::kTooManySections && program.level == DisplayLevel::kNew) {
      program.level = DisplayLevel::kOld;
      continue;
    }
    return std::nullopt;
  }
}

bool probe_display_level(Hubwatch& program) {
  common::VerbCodes codes;
  const std::optional<Section> section = display_section(program, kProbeSection, codes);
  if (section && codes.primary_rc == tavrin::rc::kOk) {
    program.second_display_available = true;
    return true;
  }
  switch (codes.primary_rc) {
    // The node not knowing the verb is a valid answer and not a failure: the run goes on with the
    // shorter header and session layouts.
    case tavrin::rc::kNotSupported:
      program.second_display_available = false;
      return true;
    case tavrin::rc::kOk:
      return false;
    case tavrin::rc::kNotLoaded:
      show_message(program.catalogue, apd::kServiceNotStarted);
      return false;
    default:
      report_probe_failure(program, codes);
      return false;
  }
}

void report_probe_failure(Hubwatch& program, common::VerbCodes codes) {
  Catalogue& catalogue = program.catalogue;
  show_message(catalogue, apd::kProbeFailed);
  write_number_message(catalogue, slot_text(catalogue, apd::kProbePrimaryRc), codes.secondary_rc);
  write_guarded(catalogue, " X'%04X'\n", static_cast<unsigned>(codes.primary_rc));
  show_message(catalogue, apd::kProbeSecondaryRc);
  write_guarded(catalogue, " X'%08lX'\n", static_cast<unsigned long>(codes.secondary_rc));
}

bool get_local_node_name(Hubwatch& program, std::uint8_t* target) {
  common::VerbCodes codes;
  const std::optional<Section> found = display_section(program, dp::kSectionNode, codes);
  if (codes.primary_rc != tavrin::rc::kOk || !found) return false;
  const std::optional<Section> section =
      section_at(found->data, found->size, found->start, node::kSize);
  if (!section) return false;
  const std::uint8_t* names = section->begin();

  // The blanks go in first, so whatever the two names leave over is already padded.
  std::memset(target, kEbcdicBlank, kNodeNameWidth);
  std::memcpy(target, names + node::kNetworkId, node::kNetworkIdWidth);
  std::size_t period = 0;
  // The period replaces the first blank of the network ID, or follows the ID when it fills its
  // field. NET and HUB1 put the period at index 3 and the node name from index 4, giving NET.HUB1
  // and then blanks. A blank network ID gives a name that starts with the period.
  if (target[0] != kEbcdicBlank) {
    period = 1;
    while (period < node::kNetworkIdWidth && target[period] != kEbcdicBlank) ++period;
  }
  target[period] = kEbcdicPeriod;
  std::memcpy(target + period + 1, names + node::kNodeName, node::kNodeNameWidth);
  return true;
}

AdjacentNodeList get_adjacent_nodes(Hubwatch& program) {
  AdjacentNodeList list;
  common::VerbCodes codes;
  const std::optional<Section> section = display_section(program, dp::kSectionLinks, codes);
  if (codes.primary_rc != tavrin::rc::kOk || !section) return list;
  // The callback tells section_entries how many bytes of an entry are read here: those up to the
  // end of the adjacent node name.
  const auto entries = section_entries(*section, [](const std::uint8_t*, std::size_t) {
    return link::kAdjacentNodeName + link::kAdjacentNodeNameWidth;
  });
  if (!entries) return list;
  for (const std::size_t offset : *entries) {
    std::uint8_t* name = section->data + offset + link::kAdjacentNodeName;
    // Converts the name inside the working buffer itself, so this entry no longer holds EBCDIC
    // afterwards.
    convert_to_ascii(program.buffer, name, link::kAdjacentNodeNameWidth);
    AdjacentNodeName node_name{};
    std::memcpy(node_name.data(), name, link::kAdjacentNodeNameWidth);
    node_name[kNodeNameWidth] = '\0';
    list.push_front(node_name);
  }
  return list;
}

}  // namespace hubwatch
