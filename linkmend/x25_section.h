// Reading DISPLAY section 8, the node's X.25 physical links (layout in
// tavrin/display/x25_section_header.h and x25_link_entry.h), as LINKMEND does: the first-entry
// offset and each entry length by their low 2 bytes, exactly as many entries as the header counts,
// and of every entry whose state byte is 2 (adapter failed) or 3 (connect failed) its link name and
// kind byte; the last such entry wins.
//
// The section is read only inside the data it is given. A header or an entry that does not lie
// wholly inside it makes the section count as missing: nothing is found, whatever entries before
// it held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "tavrin/display/x25_link_entry.h"

namespace linkmend {

struct LinkToRecover {
  std::array<std::uint8_t, tavrin::display::x25_link_entry::kLinkNameWidth> name{};  // as listed
  std::uint8_t kind = 0;
};

// data, size: the DISPLAY data as received; section: where section 8 starts in it.
std::optional<LinkToRecover> last_failed_link(const std::uint8_t* data, std::size_t size,
                                              std::size_t section);

}  // namespace linkmend
