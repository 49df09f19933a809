/*
 * Turns integers and byte strings into a growing byte vector and reads them back. The Reader's
 * getters all go through take, which checks the bounds, moves the position and makes a failure
 * permanent, so a caller may chain reads and test the result once at the end. An output argument
 * is written only when its read succeeds.
 */
#include "codec.h"

namespace tavrin::wire {

void Writer::put_u16(std::uint16_t value) {
  bytes_.push_back(static_cast<std::uint8_t>(value));
  bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Writer::put_u32(std::uint32_t value) {
  // Lowest byte first: 0x11223344 goes out as 44 33 22 11.
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
}

void Writer::put_u64(std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
}

void Writer::put_raw(std::span<const std::uint8_t> data) {
  bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void Writer::put_bytes(std::span<const std::uint8_t> data) {
  put_u32(static_cast<std::uint32_t>(data.size()));
  put_raw(data);
}

void Writer::put_string(std::string_view text) {
  put_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool Reader::take(std::size_t count, const std::uint8_t*& start) {
  // Compared with what remains, because position_ + count could overflow. position_ never passes
  // the size, so the subtraction cannot wrap. With 10 bytes and position 7, a count of 4 fails and
  // the position stays at 7.
  if (!ok_ || count > input_.size() - position_) {
    ok_ = false;
    return false;
  }
  start = input_.data() + position_;
  position_ += count;
  return true;
}

bool Reader::get_u8(std::uint8_t& value) {
  const std::uint8_t* p;
  if (!take(1, p)) return false;
  value = p[0];
  return true;
}

bool Reader::get_u16(std::uint16_t& value) {
  const std::uint8_t* p;
  if (!take(2, p)) return false;
  value = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  return true;
}

bool Reader::get_u32(std::uint32_t& value) {
  const std::uint8_t* p;
  if (!take(4, p)) return false;
  value = 0;
  // Goes from the last byte down, since the last is the most significant: 44 33 22 11 becomes
  // 0x11223344.
  for (int i = 3; i >= 0; --i) value = (value << 8) | p[i];
  return true;
}

bool Reader::get_u64(std::uint64_t& value) {
  const std::uint8_t* p;
  if (!take(8, p)) return false;
  value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return true;
}

bool Reader::get_i32(std::int32_t& value) {
  std::uint32_t raw;
  if (!get_u32(raw)) return false;
  // The conversion keeps the bits, so 0xFFFFFFFF comes back as -1, matching put_i32.
  value = static_cast<std::int32_t>(raw);
  return true;
}

bool Reader::get_raw(std::size_t count, std::span<const std::uint8_t>& data) {
  const std::uint8_t* p;
  if (!take(count, p)) return false;
  data = {p, count};
  return true;
}

bool Reader::get_bytes(std::span<const std::uint8_t>& data, std::size_t max_length) {
  std::uint32_t length;
  if (!get_u32(length)) return false;
  // Checked before anything is copied, so a huge length from the peer cannot cause a huge
  // allocation in the overloads below. The failure is permanent even if the bytes are present.
  if (length > max_length) {
    ok_ = false;
    return false;
  }
  return get_raw(length, data);
}

bool Reader::get_bytes(std::vector<std::uint8_t>& data, std::size_t max_length) {
  std::span<const std::uint8_t> view;
  if (!get_bytes(view, max_length)) return false;
  // A copy, so the result may outlive the input, unlike the span form.
  data.assign(view.begin(), view.end());
  return true;
}

bool Reader::get_string(std::string& text, std::size_t max_length) {
  std::span<const std::uint8_t> view;
  if (!get_bytes(view, max_length)) return false;
  text.assign(reinterpret_cast<const char*>(view.data()), view.size());
  return true;
}

}  // namespace tavrin::wire
