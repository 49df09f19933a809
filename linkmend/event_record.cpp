// The X.25 event record, read within the stored bytes.

#include "event_record.h"

#include "tavrin/byte_order.h"
#include "tavrin/x25.h"

namespace linkmend {

namespace x25 = tavrin::x25;

std::optional<X25Event> read_x25_event(const std::uint8_t* area, std::size_t stored) {
  // The offset field itself takes two bytes, so at offset 4 a record needs at least 6 stored
  // bytes.
  if (area == nullptr || stored < x25::event_record::kInfoBlockOffset + 2) return std::nullopt;
  const std::size_t info = tavrin::get_host16(area + x25::event_record::kInfoBlockOffset);
  // Comparing info with stored first keeps the unsigned subtraction from wrapping when the offset
  // points past the record.
  if (info > stored || stored - info < x25::event_info::kSize) return std::nullopt;
  X25Event event;
  event.code = tavrin::get_host32(area + info + x25::event_info::kEventCode);
  event.qualifier = tavrin::get_host32(area + info + x25::event_info::kQualifier);
  return event;
}

// The code alone is not enough: 23 with qualifier 1 reports an active adapter.
bool is_adapter_failure(const X25Event& event) {
  return event.code == x25::kEventAdapter && event.qualifier == x25::kAdapterFailed;
}

}  // namespace linkmend
