// Reading the DISPLAY data LINKCTRL walks: a section's header, then its entries one after another,
// each reached from the one before by its 4-byte length, and, inside section 1, the partner entries
// of an LU entry and the mode entries of a partner entry, each list found by a 4-byte offset
// counted from offset 4 of the entry that holds it (tavrin/display/).
//
// Every read is checked against the data the DISPLAY was given to fill: a header, or an entry's
// fields, that would lie even partly outside it is not read. A section whose header lies outside
// is taken as missing; a list whose next entry lies outside ends there. Nothing is written, and
// the data stays the caller's (the DISPLAY buffer, until the next DISPLAY).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace linkctrl {

// The data a DISPLAY filled: size bytes at data.
struct DisplayData {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// The entries of a list still to be read: where the next one starts, as an offset in the data
// (it may lie beyond the data, and then the list ends), and how many remain.
struct EntryList {
  std::uint64_t next = 0;
  std::uint32_t remaining = 0;
};

// The entries of the section that starts at offset section of the data, from its header; none
// when the header does not lie inside the data.
std::optional<EntryList> section_entries(const DisplayData& display, std::size_t section);

// The offset of the list's next entry, when the list has one and its first fixed_size bytes lie
// inside the data; the list then moves past it by the entry's length. Otherwise none, and the
// list is done.
std::optional<std::size_t> next_entry(const DisplayData& display, EntryList& list,
                                      std::size_t fixed_size);

// The partner LU entries of the LU entry at offset lu, and the mode entries of the partner LU
// entry at offset partner. The entry must have come from next_entry with its fixed size.
EntryList partner_entries(const DisplayData& display, std::size_t lu);
EntryList mode_entries(const DisplayData& display, std::size_t partner);

}  // namespace linkctrl
