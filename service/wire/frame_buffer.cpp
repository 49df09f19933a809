/*
 * Collects bytes from a stream and cuts them into length-prefixed frames. A reader asks room for
 * space, tells wrote how much arrived, then calls next until it needs more. The bytes held lie
 * between start_ and end_, in the scratch or in the buffer's own storage. wrote and next leave
 * streaming_ and frame_left_ behind, from which room sizes the following read.
 */
#include "frame_buffer.h"

#include <algorithm>
#include <cstring>

#include "local_protocol.h"

namespace tavrin::wire {

FrameBuffer::FrameBuffer(std::size_t chunk, std::size_t idle_room)
    : FrameBuffer(chunk, idle_room, {}) {}

// The bounds keep idle_room_ between 1 and chunk_, so room never offers an empty span. chunk_ must
// stay declared before idle_room_, which is computed from it.
FrameBuffer::FrameBuffer(std::size_t chunk, std::size_t idle_room, std::span<std::uint8_t> scratch)
    : chunk_(std::max<std::size_t>(chunk, 1)),
      idle_room_(std::clamp<std::size_t>(idle_room, 1, chunk_)),
      scratch_(scratch) {}

void FrameBuffer::reallocate(std::size_t capacity) {
  // Default-initialized: reads fill the storage, so it is never cleared first.
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  const std::size_t held = end_ - start_;
  if (held > 0) std::memcpy(bytes.get(), base() + start_, held);
  bytes_ = std::move(bytes);
  in_scratch_ = false;
  capacity_ = capacity;
  start_ = 0;
  end_ = held;
}

std::span<std::uint8_t> FrameBuffer::room() {
  if (start_ == end_) {
    start_ = end_ = 0;
    if (!scratch_.empty()) {
      release();
      in_scratch_ = true;
      offered_ = scratch_.size();
      return scratch_;
    }
    if (!streaming_ && capacity_ > idle_room_) release();
  }
  std::size_t wanted = streaming_ ? chunk_ : idle_room_;
  // With idle_room_ at 4096 and 10000 bytes of the frame outstanding, a quiet connection is
  // offered at least 14096.
  if (frame_left_ > 0) wanted = std::max(wanted, frame_left_ + idle_room_);
  const std::size_t held = end_ - start_;
  if (in_scratch_) {
    // What is left in the scratch moves out before anyone else reads into it.
    reallocate(held + wanted);
  } else if (capacity_ - end_ < wanted) {
    if (capacity_ >= held + wanted) {
      // Move what is left of a frame to the front: that makes the room.
      std::memmove(bytes_.get(), bytes_.get() + start_, held);
      start_ = 0;
      end_ = held;
    } else {
      reallocate(held + wanted);
    }
  }
  offered_ = capacity_ - end_;
  return {bytes_.get() + end_, offered_};
}

void FrameBuffer::wrote(std::size_t count) {
  end_ += count;
  // A read may run past the current frame into the next; the count then stops at 0 instead of
  // wrapping.
  frame_left_ = frame_left_ > count ? frame_left_ - count : 0;
  streaming_ = count == offered_;
}

void FrameBuffer::release() {
  if (start_ != end_) return;
  bytes_.reset();
  in_scratch_ = false;
  capacity_ = start_ = end_ = 0;
}

FrameBuffer::Next FrameBuffer::next(std::size_t max_payload, std::span<const std::uint8_t>& payload) {
  frame_left_ = 0;
  const std::size_t available = end_ - start_;
  if (available < kFrameHeaderSize) return Next::kNeedMore;
  const std::uint8_t* at = base() + start_;
  const std::uint32_t length = frame_payload_length(at);
  // Judged as soon as the header is in, so room never makes space for a frame that is too long.
  // start_ does not move, so asking again gives the same answer.
  if (length == 0 || length > max_payload) return Next::kBadLength;
  if (available < kFrameHeaderSize + length) {
    // With a 4-byte header, a length of 100 and 30 bytes available, 74 are still to come.
    frame_left_ = kFrameHeaderSize + length - available;
    return Next::kNeedMore;
  }
  payload = {at + kFrameHeaderSize, length};
  start_ += kFrameHeaderSize + length;
  return Next::kFrame;
}

}  // namespace tavrin::wire
