// The X.25 event interface: entry 2 of the X.25 interface library waits for an event of the node's
// X.25 links and adapters and stores it as an event record in an area the caller gives. It is a
// 16-bit entry: its addresses are far pointers. The caller owns the area and the result for the
// whole call; the entry writes only inside them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zolvane/far_ptr.h"

namespace tavrin::x25 {

inline constexpr std::uint16_t kEntryEventWait = 2;

inline constexpr std::uint16_t kWaitForEvent = 1;  // the one wait type: block until an event

// Return codes of X25WaitEvent (the result field says whether an event was stored).
inline constexpr std::uint16_t kOk = 0;
inline constexpr std::uint16_t kBadParameter = 1;   // unknown wait type, a far pointer that does
                                                    // not resolve, an area below kMinAreaSize
inline constexpr std::uint16_t kNotStarted = 0xF012;  // no node is running

// A call that returns without an event has waited at least this long first, so that a caller
// that calls again at once does not spin.
inline constexpr std::uint32_t kEmptyWaitMilliseconds = 1000;

namespace event_record {  // at the start of the area
inline constexpr std::size_t kLength = 0;           // 2, host order: bytes stored
inline constexpr std::size_t kInfoBlockOffset = 4;  // 2, host order: from the area start to the
                                                    //    information block; readers follow it
inline constexpr std::size_t kInfoBlockStart = 8;   // where the node puts the block
}  // namespace event_record

namespace event_info {  // the information block
inline constexpr std::size_t kEventCode = 189;  // 4, host order
inline constexpr std::size_t kQualifier = 193;  // 4, host order
inline constexpr std::size_t kSize = 197;
}  // namespace event_info

inline constexpr std::size_t kMinAreaSize = event_record::kInfoBlockStart + event_info::kSize;

// Event codes and their qualifiers.
inline constexpr std::uint32_t kEventAdapter = 23;       // an adapter changed state
inline constexpr std::uint32_t kAdapterActive = 1;       //   it is working again
inline constexpr std::uint32_t kAdapterFailed = 2;       //   it failed: its links are down

}  // namespace tavrin::x25

// Waits for the next X.25 event. wait_type is kWaitForEvent. event_area points at the caller's
// area (at least kMinAreaSize bytes); result at a 32-bit host-order field. On return *result is 0
// when no event was stored, else the length of the event record now at the start of the area.
// The return code is one of the codes above; callers may rely on *result alone.
std::uint16_t X25WaitEvent(std::uint16_t wait_type, zolvane::FarPtr event_area,
                           zolvane::FarPtr result);
