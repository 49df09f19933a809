/*
 * Finds the entries of a received section by following their length fields, checking each offset
 * against the end of the bytes before reading there. section_at makes the span, section_entries
 * walks it, and one bad entry discards the whole list.
 */
#include "display_data.h"

#include "tavrin/byte_order.h"
#include "tavrin/display/section_header.h"

namespace hubwatch {

namespace header = tavrin::display::section_header;
namespace entry = tavrin::display::entry;

std::optional<Section> section_at(std::uint8_t* data, std::size_t size, std::size_t start,
                                  std::size_t count) {
  // Ruling out start > size first keeps the subtraction from wrapping.
  if (data == nullptr || start > size || count > size - start) return std::nullopt;
  return Section{data, size, start};
}

std::optional<std::vector<std::size_t>> section_entries(const Section& section,
                                                        const EntryNeeds& needs) {
  if (section.start > section.size || section.size - section.start < header::kSize) {
    return std::nullopt;
  }
  const std::uint8_t* head = section.begin();
  const std::size_t count = tavrin::get_host16(head + header::kEntryCount);
  std::size_t offset = section.start + tavrin::get_host16(head + header::kFirstEntryOffset);
  constexpr std::size_t kLengthRead = 2;  // the low 2 bytes of the 4-byte length

  std::vector<std::size_t> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (offset > section.size || section.size - offset < kLengthRead) return std::nullopt;
    const std::size_t room = section.size - offset;
    const std::uint8_t* first = section.data + offset;
    const std::size_t length = tavrin::get_host16(first + entry::kLength);
    // With size 100, an entry at 90 has room 10: length 12 fails, while length 10 moves offset to
    // 100, which fails only if another entry is due.
    if (length > room || needs(first, room) > room) return std::nullopt;
    entries.push_back(offset);
    offset += length;
  }
  return entries;
}

}  // namespace hubwatch
