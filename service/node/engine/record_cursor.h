// Where a stream of basic-conversation logical records stands: how many bytes of the current
// record are still due, and how much of the next two-byte length prefix has been seen. A cursor
// reads the lengths only; the bytes stay with the caller. It is a value: a caller that must not
// commit a step advances a copy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin::node {

// A record starts with its length, 2 bytes, most significant byte first, counting itself. The
// high bit marks a continuation and is not part of the length.
inline constexpr std::size_t kRecordLengthWidth = 2;
inline constexpr std::size_t kMinRecordLength = kRecordLengthWidth;

inline std::size_t record_length(std::uint8_t high, std::uint8_t low) {
  return ((static_cast<std::size_t>(high) << 8) | low) & 0x7FFF;
}

struct RecordCursor {
  std::size_t left = 0;       // bytes of the current record after its length, still due
  int length_bytes = 0;       // bytes of the next length prefix seen (0 or 1)
  std::uint8_t length_high = 0;

  // Between two records: nothing of a record has been sent or received without its end.
  bool at_boundary() const { return left == 0 && length_bytes == 0; }

  // Moves over size bytes of the stream. A length below the minimum counts as the minimum (a
  // record of its length prefix alone), and the result is false; the cursor has still moved.
  bool advance(const std::uint8_t* data, std::size_t size) {
    bool valid = true;
    for (std::size_t i = 0; i < size;) {
      if (left > 0) {
        const std::size_t take = left < size - i ? left : size - i;
        left -= take;
        i += take;
        continue;
      }
      if (length_bytes == 0) {
        length_high = data[i++];
        length_bytes = 1;
        continue;
      }
      std::size_t length = record_length(length_high, data[i++]);
      length_bytes = 0;
      if (length < kMinRecordLength) {
        valid = false;
        length = kMinRecordLength;
      }
      left = length - kRecordLengthWidth;
    }
    return valid;
  }
};

}  // namespace tavrin::node
