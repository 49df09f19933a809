// What a connection has read and not yet taken as frames. Reads go into room(); next() hands out
// whole frames (the 4-byte length header, then the payload) one at a time, in order. Both
// protocols, program-to-node and node-to-node, frame their messages this way.
//
// The storage follows the data, so that a connection costs little while it is quiet:
//   - a read into an empty buffer is offered idle_room bytes;
//   - while a frame is partly in, the read is offered the rest of it and idle_room beyond;
//   - after a read that filled all it was offered (the peer has more coming than a read takes),
//     reads are offered a whole chunk, until a read leaves room over;
//   - when every frame has been taken and the peer is not streaming, room() gives the storage back
//     down to idle_room, and release() gives all of it back.
// A buffer given a scratch area reads into it whenever it is empty: frames are taken from the
// scratch where they lie, and only what is left of a partial frame is moved into the buffer's own
// storage, by the next room(). Many buffers may share one scratch when each reads into it and takes
// its frames in one step (never with a read into it left pending), and calls room() before the
// next buffer reads: then a connection holds storage only while a frame is partly in.
// The buffer does no I/O and owns its storage; the spans it hands out point into that storage or
// the scratch, which the caller owns and keeps alive as long as the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tavrin::wire {

class FrameBuffer {
 public:
  enum class Next { kFrame, kNeedMore, kBadLength };

  static constexpr std::size_t kIdleRoom = 4096;

  // chunk: what a read is offered while the peer streams; idle_room: what a read into an empty
  // buffer is offered (at most chunk). Nothing is allocated until the first room().
  explicit FrameBuffer(std::size_t chunk = 256 * 1024, std::size_t idle_room = kIdleRoom);
  FrameBuffer(std::size_t chunk, std::size_t idle_room, std::span<std::uint8_t> scratch);

  // Where the next read may write (never empty). Valid until the next call to room, next or
  // release; moves or reallocates what is held, so earlier payload spans are invalid after it.
  std::span<std::uint8_t> room();
  // count bytes of the last room were filled (count <= its size).
  void wrote(std::size_t count);

  // The next whole frame's payload (valid until the next call to room, next or release),
  // kNeedMore when it has not all arrived, kBadLength for a length of 0 or over max_payload.
  Next next(std::size_t max_payload, std::span<const std::uint8_t>& payload);

  // Nothing read is left to take.
  bool empty() const { return start_ == end_; }
  // Gives back all storage when the buffer is empty (else does nothing); the next room()
  // allocates anew. For a reader that waits until the peer has sent something before it reads.
  void release();
  // Bytes of the buffer's own storage held now (the scratch is not counted).
  std::size_t capacity() const { return capacity_; }

 private:
  std::uint8_t* base() { return in_scratch_ ? scratch_.data() : bytes_.get(); }
  void reallocate(std::size_t capacity);

  const std::size_t chunk_;
  const std::size_t idle_room_;
  const std::span<std::uint8_t> scratch_;
  bool in_scratch_ = false;  // start_ and end_ index the scratch, not bytes_
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::size_t offered_ = 0;     // the size of the last room handed out
  std::size_t frame_left_ = 0;  // bytes the frame at start_ still lacks; 0 while its length is unknown
  bool streaming_ = false;      // the last read filled all it was offered
};

}  // namespace tavrin::wire
