// The shared area of a program's connection to its node: a memory file the program makes, seals
// against shrinking and growing, and passes with its hello (wire/local_protocol.h), so that large
// data goes between the two by one copy on each side rather than through the local socket. It
// holds two rings, one for each direction; the frames on the socket still carry everything but
// the data bytes (which ring position, how many bytes), so nothing in the area steers the reader.
//
// Each ring has one writer and one reader. The writer copies data in at a position it picks (a
// record never wraps: one that does not fit before the ring's end starts at its beginning) and
// names that position in the frame; the reader copies the bytes out when it takes the frame and
// then publishes how far it has taken in the area's header, so the writer may reuse that space.
// A writer that finds no room answers nothing: the caller sends the data inline as before.
//
// The node trusts nothing in the area: a position a frame names is checked against the ring, and
// the program's published progress is held between what the node last saw and what it wrote.
// A program that writes garbage into the area can spoil only the data of its own conversations.
// The memory is the program's (its memory file), bounded by kAreaSize; the node maps it only when
// the file is sealed so that it cannot shrink under the mapping.
//
// A SharedArea owns its mapping; rings hold pointers into it and must not outlive it. Not
// thread-safe: each side uses its end of each ring from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tavrin::wire {

namespace shared_area {
// The header: how far each reader has taken its ring (64-bit positions, host order), each on a
// cache line of its own.
inline constexpr std::size_t kToNodeTaken = 0;      // written by the node
inline constexpr std::size_t kToProgramTaken = 64;  // written by the program
inline constexpr std::size_t kHeaderSize = 4096;
// The program's ring (data the program sends) and the node's (data the node sends to it).
inline constexpr std::size_t kToNodeRing = kHeaderSize;
inline constexpr std::size_t kToNodeSize = 1024 * 1024;
inline constexpr std::size_t kToProgramRing = kToNodeRing + kToNodeSize;
// The program keeps records ahead in its ring until it receives them, so the ring holds a whole
// window of them (wire::kMaxAheadBytes), the largest record past it, and what a wrap leaves
// unused; were it smaller, a program that lags would be sent records inline.
inline constexpr std::size_t kToProgramSize = 2 * 1024 * 1024;
inline constexpr std::size_t kAreaSize = kToProgramRing + kToProgramSize;
// Data of fewer bytes goes inline: for it the socket costs less than the bookkeeping, and a
// program that sends only small records never touches the rings' pages.
inline constexpr std::size_t kSharedMinimum = 8192;
}  // namespace shared_area

// One ring's writing end.
class RingWriter {
 public:
  RingWriter() = default;
  // taken: the header field where the reader publishes its progress.
  RingWriter(std::uint8_t* ring, std::size_t size, const std::uint64_t* taken)
      : ring_(ring), size_(size), taken_(taken) {}

  // Copies data into the ring; its position, or nothing when the ring has no room for it now
  // (or there is no ring).
  std::optional<std::uint64_t> put(std::span<const std::uint8_t> data);

 private:
  std::uint8_t* ring_ = nullptr;
  std::size_t size_ = 0;
  const std::uint64_t* taken_ = nullptr;
  std::uint64_t written_ = 0;  // where the next record may start
  std::uint64_t seen_ = 0;     // the reader's progress as last seen, never past written_
};

// One ring's reading end.
class RingReader {
 public:
  RingReader() = default;
  RingReader(const std::uint8_t* ring, std::size_t size, std::uint64_t* taken)
      : ring_(ring), size_(size), taken_(taken) {}

  // The length bytes at position, copied out into data; false when they do not lie within the
  // ring (the frame naming them is malformed).
  bool copy_out(std::uint64_t position, std::size_t length, std::vector<std::uint8_t>& data) const;
  // The length bytes at position where they lie in the ring; nothing when they do not lie
  // within it. The reader keeps them there until it says they are taken.
  std::optional<std::span<const std::uint8_t>> view(std::uint64_t position,
                                                    std::size_t length) const;
  // Tells the writer everything up to position + length is taken.
  void taken(std::uint64_t position, std::size_t length);

 private:
  const std::uint8_t* ring_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t* taken_ = nullptr;
};

class SharedArea {
 public:
  // The program's side: makes a sealed memory file of kAreaSize bytes and maps it; fd is the
  // file, for the caller to pass to the node and then close. Nothing when the system refuses.
  static std::unique_ptr<SharedArea> create(int& fd);
  // The node's side: maps the file a program passed, when it is a memory file sealed against
  // shrinking and sealing, of at least kAreaSize bytes; nothing otherwise. The caller closes fd.
  static std::unique_ptr<SharedArea> attach(int fd);
  ~SharedArea();
  SharedArea(const SharedArea&) = delete;
  SharedArea& operator=(const SharedArea&) = delete;

  // The rings as each side sees them.
  RingWriter program_writer();
  RingReader node_reader();
  RingWriter node_writer();
  RingReader program_reader();

 private:
  explicit SharedArea(std::uint8_t* base) : base_(base) {}
  std::uint64_t* field(std::size_t offset) {
    return reinterpret_cast<std::uint64_t*>(base_ + offset);
  }

  std::uint8_t* base_;
};

}  // namespace tavrin::wire
