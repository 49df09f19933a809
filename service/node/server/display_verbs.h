// DISPLAY (0x1B00) and the second display verb (0x3C00) on a verb block: checks the layout the
// block asks for against the node's level, lays the requested sections out (section_builder.h)
// and sets each section pointer to a far pointer into the caller's buffer (offset then selector,
// the buffer pointer's selector), null for a section not asked for, not present or not placed.
// The block's size was checked against the catalogue's smallest block; this checks that it holds
// every section pointer of the layout it names. The data area itself is the client's: it resolved
// buffer_pointer for buffer_length before the verb reached the node, and writes the answer's data
// there.
#pragma once

#include <cstdint>
#include <vector>

#include "display/display_state.h"

namespace tavrin::node {

struct DisplayAnswer {
  std::uint16_t primary = 0;
  std::uint32_t secondary = 0;
  std::vector<std::uint8_t> data;  // the caller's buffer from its start, at most out_capacity
};

DisplayAnswer perform_display(std::vector<std::uint8_t>& block, std::uint32_t out_capacity,
                              bool second_verb, const display::DisplayState& state);

}  // namespace tavrin::node
