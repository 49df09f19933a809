#include "frame_buffer.h"

#include <algorithm>

#include "local_protocol.h"

namespace tavrin::wire {

std::span<std::uint8_t> FrameBuffer::room() {
  if (start_ == end_) start_ = end_ = 0;
  if (bytes_.size() - end_ < chunk_) {
    // Move what is left of a frame to the front, then grow if that is not enough.
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(start_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(end_), bytes_.begin());
    end_ -= start_;
    start_ = 0;
    if (bytes_.size() - end_ < chunk_) bytes_.resize(end_ + chunk_);
  }
  return {bytes_.data() + end_, bytes_.size() - end_};
}

FrameBuffer::Next FrameBuffer::next(std::size_t max_payload, std::span<const std::uint8_t>& payload) {
  const std::size_t available = end_ - start_;
  if (available < kFrameHeaderSize) return Next::kNeedMore;
  const std::uint32_t length = frame_payload_length(bytes_.data() + start_);
  if (length == 0 || length > max_payload) return Next::kBadLength;
  if (available < kFrameHeaderSize + length) return Next::kNeedMore;
  payload = {bytes_.data() + start_ + kFrameHeaderSize, length};
  start_ += kFrameHeaderSize + length;
  return Next::kFrame;
}

}  // namespace tavrin::wire
