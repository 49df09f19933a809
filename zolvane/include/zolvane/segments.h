// Segments: DosAllocSeg and DosFreeSeg, the memory calls of the programs, and the helpers that turn
// a selector back into memory. A segment is a zero-filled block of 1 to 65536 bytes owned by this
// layer from DosAllocSeg until DosFreeSeg; it is named by a 16-bit selector, and far pointers
// (far_ptr.h) address bytes inside it. Giveable and gettable are recorded but change nothing here:
// the service reads and writes a program's segments through the program's own entries, which
// resolve far pointers in this process.
//
// Selectors are handed out from a rotating space of 65535 numbers; a freed selector is not handed
// out again until every other free number has been used, so a stale far pointer does not resolve
// to a newer segment. Selectors from DosAllocSeg and from far_ptr_to share that space.
//
// One thread: programs are single-threaded; the registry is guarded anyway so that a test or the
// node may call from more than one thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolvane {

inline constexpr std::uint16_t kSegGiveable = 0x0001;
inline constexpr std::uint16_t kSegGettable = 0x0002;
inline constexpr std::uint32_t kMaxSegmentSize = 65536;

// The first byte of a live segment (or of a buffer registered with far_ptr_to), nullptr for an
// unknown or freed selector. Valid until DosFreeSeg (or release_far_ptr) of that selector.
std::uint8_t* segment_address(std::uint16_t selector);
// The size in bytes of a live segment, 0 for an unknown or freed selector.
std::uint32_t segment_size(std::uint16_t selector);
// How many segments from DosAllocSeg are live (registered buffers not counted); for tests that
// check a program releases what it allocated.
std::size_t live_segment_count();

}  // namespace zolvane

// Allocates a zero-filled segment of size bytes (1 to 65536) and stores its selector.
// flags: kSegGiveable | kSegGettable, other bits are a parameter error.
// Returns 0; 87 for a size or flag out of range or a null selector pointer (nothing stored);
// 8 when memory or selectors are exhausted.
std::uint16_t DosAllocSeg(std::uint32_t size, std::uint16_t* selector, std::uint16_t flags);

// Frees a segment from DosAllocSeg; its selector no longer resolves. Returns 0, or 5 for a selector
// that is not a live segment from DosAllocSeg (unknown, already freed, or a far_ptr_to buffer).
std::uint16_t DosFreeSeg(std::uint16_t selector);
