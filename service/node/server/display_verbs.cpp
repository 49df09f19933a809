/*
 * Answers a display verb in two stages: the layout the block declares is matched against those the
 * node's level offers, then the requested sections are placed and the block is patched with far
 * pointers to them. The layout accepted in the first stage drives the pointer offsets used in the
 * second, so the block stays unchanged when it is refused. The section bytes travel apart from the
 * block, in the answer's data.
 */
#include "display_verbs.h"

#include <algorithm>

#include "display/section_builder.h"
#include "tavrin/blocks/display.h"
#include "tavrin/blocks/second_display.h"
#include "tavrin/byte_order.h"
#include "tavrin/return_codes.h"
#include "zolvane/far_ptr.h"

namespace tavrin::node {
namespace {

namespace dp = tavrin::display;
namespace sd = tavrin::second_display;

// first_section turns a position in the block into a section number: positions count from 0, while
// the second verb's sections start at sd::kFirstSection in the numbering place_sections takes.
struct Layout {
  std::uint32_t initial_section_length = 0;
  std::uint32_t section_count = 0;
  unsigned first_section = 0;
};

// The layout the block names, or the codes that refuse it.
bool choose_layout(const std::vector<std::uint8_t>& block, bool second_verb,
                   display::DisplayLevel level, Layout& layout, DisplayAnswer& refusal) {
  layout.initial_section_length = get_host32(block.data() + dp::kInitialSectionLength);
  layout.section_count = get_host32(block.data() + dp::kSectionCount);
  const bool is_new = level == display::DisplayLevel::kNew;
  // Stays 0 when the count fits no layout open to this verb and level. Any such count, a smaller
  // one included, is refused with kTooManySections.
  std::uint32_t expected_length = 0;
  if (second_verb) {
    if (!is_new) {
      refusal = {rc::kNotSupported, 0, {}};
      return false;
    }
    layout.first_section = sd::kFirstSection;
    if (layout.section_count == sd::kSectionCountValue) {
      expected_length = sd::kInitialSectionLengthValue;
    }
  } else if (layout.section_count == dp::kOldSectionCount) {
    expected_length = dp::kOldInitialSectionLength;
  } else if (layout.section_count == dp::kNewSectionCount && is_new) {
    expected_length = dp::kNewInitialSectionLength;
  }
  if (expected_length == 0) {
    refusal = {rc::kParameterCheck, rc::kTooManySections, {}};
    return false;
  }
  if (layout.initial_section_length != expected_length) {
    refusal = {rc::kParameterCheck, rc::kBadField, {}};
    return false;
  }
  // Checked last, so the size is worked out only from a length and count that matched a known
  // layout. The pointer writes in perform_display rely on it.
  if (block.size() < dp::required_size(layout.initial_section_length, layout.section_count)) {
    refusal = {rc::kParameterCheck, rc::kBadBlockLength, {}};
    return false;
  }
  return true;
}

}  // namespace

DisplayAnswer perform_display(std::vector<std::uint8_t>& block, std::uint32_t out_capacity,
                              bool second_verb, const display::DisplayState& state) {
  DisplayAnswer answer;
  Layout layout;
  if (!choose_layout(block, second_verb, state.level, layout, answer)) return answer;

  std::vector<unsigned> requested;
  std::vector<unsigned> indexes;
  // Clears the pointer of every section, requested or not, so one that is not placed later reads
  // as null whatever the caller left there. requested and indexes grow together: entry k of both
  // is the same section.
  for (unsigned i = 0; i < layout.section_count; ++i) {
    put_host32(block.data() + dp::section_pointer(layout.initial_section_length, i), 0);
    if (block[dp::section_request(i)] == dp::kRequested) {
      requested.push_back(layout.first_section + i);
      indexes.push_back(i);
    }
  }

  // Every section pointer is an offset from the buffer pointer's offset within its segment, so
  // the sections must end where a 16-bit offset still reaches.
  const zolvane::FarPtr base = zolvane::get_far_ptr(block.data() + dp::kBufferPointer);
  const std::size_t buffer_length = get_host32(block.data() + dp::kBufferLength);
  // With a base offset of 0xFF00 only 0x100 bytes are reachable, so a 4096-byte buffer counts as
  // 256.
  const std::size_t reach = std::size_t{0x10000} - base.offset;
  const std::size_t capacity = std::min({buffer_length, std::size_t{out_capacity}, reach});

  display::Placement placement = display::place_sections(requested, state, capacity);
  for (std::size_t k = 0; k < indexes.size(); ++k) {
    if (!placement.offsets[k]) continue;
    const zolvane::FarPtr pointer{
        static_cast<std::uint16_t>(base.offset + *placement.offsets[k]), base.selector};
    zolvane::put_far_ptr(block.data() + dp::section_pointer(layout.initial_section_length,
                                                            indexes[k]),
                         pointer);
  }
  // A full buffer is not an empty answer: the pointers set above and the data built so far go back
  // with the state check.
  if (placement.truncated) {
    answer.primary = rc::kStateCheck;
    answer.secondary = rc::kDisplayBufferFull;
  }
  answer.data = std::move(placement.buffer);
  return answer;
}

}  // namespace tavrin::node
