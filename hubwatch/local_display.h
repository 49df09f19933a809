// The local node's DISPLAY: one section at a time into the working buffer, in the layout of the
// current display level, stepping down once to the older layout when the node rejects the
// current one as asking for too many sections. From it: the level probe, the local node name and
// the adjacent node list. Every call overwrites the working buffer.
#pragma once

#include <cstdint>
#include <optional>

#include "common/verb_block.h"
#include "display_data.h"
#include "hubwatch.h"

namespace hubwatch {

inline constexpr unsigned kLastDisplaySection = 23;
inline constexpr unsigned kProbeSection = 18;

// Section n (0 to 23) of the local node's DISPLAY, spanning the whole working buffer; nothing
// when the level has no such section, the verb fails or the node gives no pointer into the
// working buffer. codes gets the primary_rc and secondary_rc of the last verb issued and is left
// alone when none is issued.
std::optional<Section> display_section(Hubwatch& program, int n, common::VerbCodes& codes);

// Asks for section 18 and sets second_display_available. Fails after message 2 (0xF004), after
// the probe failure report (other codes) or silently (success without a section).
bool probe_display_level(Hubwatch& program);

// The probe failure report, through the guarded writer.
void report_probe_failure(Hubwatch& program, common::VerbCodes codes);

// The 17-byte EBCDIC local node name from section 0: network ID, period 0x4B, node name, blanks.
// Fails silently.
bool get_local_node_name(Hubwatch& program, std::uint8_t* target);

// The adjacent nodes of the local node's link section, converted to ASCII, in the reverse order
// of the link entries. Empty on any failure, silently.
AdjacentNodeList get_adjacent_nodes(Hubwatch& program);

}  // namespace hubwatch
