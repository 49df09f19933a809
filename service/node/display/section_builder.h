// Lays out DISPLAY sections as bytes from a DisplayState: each section as its header and its
// entries (host order, offsets and lengths as the headers under tavrin/display/ name them), and
// the requested sections one after another in the caller's buffer, as many as fit. It reads no
// verb block and knows nothing of far pointers; the verb handler (server/display_verbs.h) does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "display/display_state.h"

namespace tavrin::node::display {

// Sections 0-23 exist at the new level, 0-8 at the old one; every section without data of its own
// is there with a header and no entries.
inline constexpr unsigned kLastSection = 23;
inline constexpr unsigned kLastOldSection = 8;

using Bytes = std::vector<std::uint8_t>;

// A section before it is placed: its header, then its entries. Section 0 is one block of bytes
// with no entries (entry_count_at is then 0 and never patched).
struct Section {
  Bytes header;
  std::vector<Bytes> entries;
  std::size_t entry_count_at = 0;  // where the header keeps its entry count (2 bytes)
  bool has_entries = true;
};

// The section numbered n, or none when the level has no such section.
std::optional<Section> build_section(unsigned n, const DisplayState& state);

// The requested sections placed in a buffer of capacity bytes, in the order given.
struct Placement {
  Bytes buffer;
  std::vector<std::optional<std::size_t>> offsets;  // one per request; none: not placed
  bool truncated = false;  // some section, or some of its entries, did not fit
};

// A section whose header does not fit is left out; of one whose entries do not all fit, the
// header is placed with the entries that do, and its count says how many.
Placement place_sections(const std::vector<unsigned>& requested, const DisplayState& state,
                         std::size_t capacity);

}  // namespace tavrin::node::display
