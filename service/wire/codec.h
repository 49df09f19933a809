// Byte writer and bounds-checked reader for the service's wire protocols. Integers go little
// endian; byte strings go as a 32-bit length and the bytes. A Reader never reads past its input:
// every get_ returns false once the input is short, and stays failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::wire {

class Writer {
 public:
  void put_u8(std::uint8_t value) { bytes_.push_back(value); }
  void put_u16(std::uint16_t value);
  void put_u32(std::uint32_t value);
  void put_u64(std::uint64_t value);
  void put_i32(std::int32_t value) { put_u32(static_cast<std::uint32_t>(value)); }
  void put_raw(std::span<const std::uint8_t> data);  // no length prefix
  void put_bytes(std::span<const std::uint8_t> data);
  void put_string(std::string_view text);

  std::vector<std::uint8_t>& bytes() { return bytes_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> input) : input_(input) {}

  bool get_u8(std::uint8_t& value);
  bool get_u16(std::uint16_t& value);
  bool get_u32(std::uint32_t& value);
  bool get_u64(std::uint64_t& value);
  bool get_i32(std::int32_t& value);
  // Exactly count bytes, no length prefix.
  bool get_raw(std::size_t count, std::span<const std::uint8_t>& data);
  // A length-prefixed byte string of at most max_length bytes; the span points into the input.
  bool get_bytes(std::span<const std::uint8_t>& data, std::size_t max_length);
  bool get_bytes(std::vector<std::uint8_t>& data, std::size_t max_length);
  bool get_string(std::string& text, std::size_t max_length);

  bool ok() const { return ok_; }
  bool at_end() const { return ok_ && position_ == input_.size(); }
  std::size_t remaining() const { return input_.size() - position_; }

 private:
  bool take(std::size_t count, const std::uint8_t*& start);

  std::span<const std::uint8_t> input_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

}  // namespace tavrin::wire
