/*
 * Allocates a giveable segment and fills the caller's buffer only once that has worked; on failure
 * it prints the Zolvane code, returns it and leaves the buffer untouched.
 */
#include "common/shared_buffer.h"

#include <cstdio>

#include "zolvane/segments.h"

namespace common {

Ending allocate_shared_buffer(std::uint32_t size, SharedBuffer& buffer) {
  std::uint16_t selector = 0;
  const std::uint16_t code = DosAllocSeg(size, &selector, zolvane::kSegGiveable);
  if (code != 0) {
    std::printf("Error allocating shared buffer.  Zolvane return code = %d\n", code);
    return code;
  }
  buffer.pointer = zolvane::make_far_ptr(selector);
  buffer.data = zolvane::segment_address(selector);
  buffer.size = size;
  return kGoOn;
}

}  // namespace common
