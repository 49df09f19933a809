// Big-endian byte writer and bounds-checked reader for SNA frames. Every multi-byte integer of
// SNA goes most significant byte first. A Reader never reads past its input: a get_ that would
// returns false and leaves the position where it was, so the caller can name the offset of the
// field that did not fit. Names on the wire are EBCDIC (code page 037); the helpers here convert
// them to and from the host's bytes one for one, so every byte string survives the round trip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sna/decoded.h"

namespace tavrin::sna {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

class Writer {
 public:
  void u8(std::uint8_t value) { bytes_.push_back(value); }
  void u16(std::uint16_t value);
  void u32(std::uint32_t value);
  void raw(ByteView data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
  void zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
  void ebcdic(std::string_view host_text);
  // A length byte and the bytes; false, writing nothing, when they are more than 255.
  bool field(ByteView data);
  // Zeros up to the next multiple of four bytes, counted from offset start.
  void pad4(std::size_t start);
  // Overwrites one byte already written (a length field once its unit is complete).
  void patch_u8(std::size_t offset, std::uint8_t value) { bytes_[offset] = value; }
  void patch_u16(std::size_t offset, std::uint16_t value);

  std::size_t size() const { return bytes_.size(); }
  Bytes& bytes() { return bytes_; }
  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

class Reader {
 public:
  explicit Reader(ByteView input) : input_(input) {}

  bool u8(std::uint8_t& value);
  bool u16(std::uint16_t& value);
  bool u32(std::uint32_t& value);
  // Exactly count bytes; the span points into the input.
  bool raw(std::size_t count, ByteView& data);
  bool raw(std::size_t count, Bytes& data);
  bool ebcdic(std::size_t count, std::string& host_text);
  bool skip(std::size_t count);

  std::size_t position() const { return position_; }
  std::size_t remaining() const { return input_.size() - position_; }
  bool at_end() const { return position_ == input_.size(); }
  ByteView rest() const { return input_.subspan(position_); }

  // Errors at the current position.
  DecodeError truncated() const { return {Fault::kTruncated, position_}; }
  DecodeError fault(Fault kind) const { return {kind, position_}; }

 private:
  ByteView input_;
  std::size_t position_ = 0;
};

Bytes to_ebcdic(std::string_view host_text);
std::string to_host(ByteView ebcdic);

}  // namespace tavrin::sna
