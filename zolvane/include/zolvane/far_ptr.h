// Far pointers: the 4-byte addresses that verb blocks and records carry, offset first (2 bytes,
// host order), then selector (2 bytes, host order). A selector names a segment from DosAllocSeg or
// a buffer registered with far_ptr_to; resolving a far pointer checks that the whole range lies
// inside that segment, so a bad pointer is a null result, never a wild access.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolvane {

struct FarPtr {
  std::uint16_t offset = 0;
  std::uint16_t selector = 0;

  bool is_null() const { return offset == 0 && selector == 0; }
  friend bool operator==(const FarPtr&, const FarPtr&) = default;
};

inline constexpr std::size_t kFarPtrWidth = 4;

// Reads and writes a far pointer field inside a block.
FarPtr get_far_ptr(const std::uint8_t* field);
void put_far_ptr(std::uint8_t* field, FarPtr pointer);

// The far pointer to offset 0 of a segment.
inline FarPtr make_far_ptr(std::uint16_t selector, std::uint16_t offset = 0) {
  return FarPtr{offset, selector};
}

// Gives a buffer the program owns a far pointer (a selector of its own covering exactly
// [buffer, buffer + size), size 1 to 65536). Registering the same buffer and size again returns
// the same selector. The buffer must outlive every use of the pointer; release_far_ptr ends it.
// Returns a null pointer when the size is out of range or no selector is left.
FarPtr far_ptr_to(void* buffer, std::size_t size);
void release_far_ptr(FarPtr pointer);

// The address of length bytes at the pointer, or nullptr when the selector is unknown or freed, or
// the range does not lie inside its segment. length 0 is allowed at any offset up to the end.
std::uint8_t* resolve_far_ptr(FarPtr pointer, std::size_t length);

// How many bytes lie between the pointer and the end of its segment (0 for a bad pointer).
std::size_t far_ptr_room(FarPtr pointer);

}  // namespace zolvane
