#include "common/shared_buffer.h"

#include <cstdio>

#include "end_program.h"
#include "zolvane/segments.h"

namespace common {

SharedBuffer allocate_shared_buffer(std::uint32_t size) {
  std::uint16_t selector = 0;
  const std::uint16_t code = DosAllocSeg(size, &selector, zolvane::kSegGiveable);
  if (code != 0) {
    std::printf("Error allocating shared buffer.  Zolvane return code = %d\n", code);
    detail::end_program(code);
  }
  SharedBuffer buffer;
  buffer.pointer = zolvane::make_far_ptr(selector);
  buffer.data = zolvane::segment_address(selector);
  buffer.size = size;
  return buffer;
}

}  // namespace common
