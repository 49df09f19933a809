// The shared data buffer: a giveable segment (one another process may be given, as the verb
// service requires of data buffers) obtained once at start. The caller owns it and releases it
// with DosFreeSeg(pointer.selector).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ending.h"
#include "zolvane/far_ptr.h"

namespace common {

struct SharedBuffer {
  zolvane::FarPtr pointer;       // offset 0 of the segment
  std::uint8_t* data = nullptr;  // its first byte, valid until DosFreeSeg
  std::size_t size = 0;
};

// Obtains a giveable segment of size bytes (1 to 65536) into buffer. When DosAllocSeg fails,
// prints "Error allocating shared buffer.  Zolvane return code = <code>\n", leaves buffer as it
// was and answers that code as the Ending: the caller ends the run with it.
[[nodiscard]] Ending allocate_shared_buffer(std::uint32_t size, SharedBuffer& buffer);

}  // namespace common
