// The walk of DISPLAY section 8, bounds-checked against the data received.

#include "x25_section.h"

#include <algorithm>

#include "tavrin/byte_order.h"
#include "tavrin/display/x25_section_header.h"

namespace linkmend {

namespace header = tavrin::display::x25_section_header;
namespace entry = tavrin::display::x25_link_entry;

namespace {

// Follows a chain of variable-length entries through a byte buffer and keeps the latest failed
// one, testing each range before reading it. The start is compared first because size - start
// would wrap for a start beyond the end: size 100 and start 200 must answer false.
bool fits(std::size_t size, std::size_t start, std::size_t width) {
  return start <= size && size - start >= width;
}

bool is_failed(std::uint8_t state) {
  return state == entry::kStateAdapterFailed || state == entry::kStateConnectFailed;
}

}  // namespace

std::optional<LinkToRecover> last_failed_link(const std::uint8_t* data, std::size_t size,
                                              std::size_t section) {
  if (data == nullptr || !fits(size, section, header::kEntryCount + header::kEntryCountWidth)) {
    return std::nullopt;
  }
  const std::uint16_t count = tavrin::get_host16(data + section + header::kEntryCount);
  // The offset counts from the section's start, not from the start of data.
  std::size_t at = section + tavrin::get_host16(data + section + header::kFirstEntryOffset);
  std::optional<LinkToRecover> found;
  for (std::uint16_t i = 0; i < count; ++i) {
    // Gives up the whole result, including a failed link already stored in found.
    if (!fits(size, at, entry::kFixedSize)) return std::nullopt;
    const std::uint8_t* current = data + at;
    if (is_failed(current[entry::kState])) {
      LinkToRecover link;
      std::copy_n(current + entry::kLinkName, entry::kLinkNameWidth, link.name.begin());
      link.kind = current[entry::kKind];
      found = link;
    }
    // A length of 0 rereads the same entry, but count still ends the loop.
    at += tavrin::get_host16(current + entry::kLength);
  }
  return found;
}

}  // namespace linkmend
