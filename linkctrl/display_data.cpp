/*
 * Steps through the chained entry lists of DISPLAY data using offsets, never stored pointers. A
 * section header, LU entry or partner entry yields an EntryList, and next_entry then checks each
 * position before handing it out and moving on. A start position is not checked when the list is
 * made, only when its first entry is asked for.
 */
#include "display_data.h"

#include "tavrin/byte_order.h"
#include "tavrin/display/lu_entries.h"
#include "tavrin/display/section_header.h"

namespace linkctrl {
namespace {

namespace section_header = tavrin::display::section_header;
namespace entry = tavrin::display::entry;
namespace lu_entry = tavrin::display::lu_entry;
namespace partner_lu_entry = tavrin::display::partner_lu_entry;

// Written without offset + width, which could overflow. With 40 bytes of data and a width of 6,
// offset 34 fits and 35 does not; 41 fails the first test, before the subtraction could wrap.
bool inside(const DisplayData& display, std::uint64_t offset, std::size_t width) {
  return offset <= display.size && width <= display.size - offset;
}

// A sub-entry offset is counted from offset 4 of the entry that holds it.
std::uint64_t sub_entry_start(const DisplayData& display, std::size_t holder,
                              std::size_t offset_field) {
  // The offset field is its own base: an LU entry at 30 with 28 in the field at its offset 4 has
  // its first partner at 62. The 64-bit sum cannot wrap back into the data.
  return std::uint64_t{holder} + offset_field +
         tavrin::get_host32(display.data + holder + offset_field);
}

}  // namespace

std::optional<EntryList> section_entries(const DisplayData& display, std::size_t section) {
  if (!inside(display, section, section_header::kSize)) return std::nullopt;
  const std::uint8_t* header = display.data + section;
  return EntryList{
      std::uint64_t{section} + tavrin::get_host32(header + section_header::kFirstEntryOffset),
      tavrin::get_host16(header + section_header::kEntryCount)};
}

std::optional<std::size_t> next_entry(const DisplayData& display, EntryList& list,
                                      std::size_t fixed_size) {
  if (list.remaining == 0) return std::nullopt;
  // The second test makes sure the bytes just checked include the length field read below.
  if (!inside(display, list.next, fixed_size) || fixed_size < entry::kLength + entry::kLengthWidth) {
    // Clearing the count closes the list for good, so asking again also gives none.
    list.remaining = 0;
    return std::nullopt;
  }
  const auto at = static_cast<std::size_t>(list.next);
  // A zero length yields the same entry again, but the count still falls, so a loop over the list
  // ends.
  list.next += tavrin::get_host32(display.data + at + entry::kLength);
  --list.remaining;
  return at;
}

EntryList partner_entries(const DisplayData& display, std::size_t lu) {
  return EntryList{sub_entry_start(display, lu, lu_entry::kFirstPartnerOffset),
                   tavrin::get_host16(display.data + lu + lu_entry::kPartnerCount)};
}

EntryList mode_entries(const DisplayData& display, std::size_t partner) {
  return EntryList{sub_entry_start(display, partner, partner_lu_entry::kFirstModeOffset),
                   tavrin::get_host16(display.data + partner + partner_lu_entry::kModeCount)};
}

}  // namespace linkctrl
