// What a connection has read and not yet taken as frames. Reads go into room(); next() hands out
// whole frames (the 4-byte length header, then the payload) one at a time, in order. Both
// protocols, program-to-node and node-to-node, frame their messages this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavrin::wire {

class FrameBuffer {
 public:
  enum class Next { kFrame, kNeedMore, kBadLength };

  explicit FrameBuffer(std::size_t chunk = 256 * 1024) : chunk_(chunk), bytes_(chunk) {}

  // Where the next read may write; at least one chunk's room.
  std::span<std::uint8_t> room();
  void wrote(std::size_t count) { end_ += count; }

  // The next whole frame's payload (valid until the next call to room or next), kNeedMore when it
  // has not all arrived, kBadLength for a length of 0 or over max_payload.
  Next next(std::size_t max_payload, std::span<const std::uint8_t>& payload);

 private:
  std::size_t chunk_;
  std::vector<std::uint8_t> bytes_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace tavrin::wire
