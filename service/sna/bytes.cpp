/*
 * Appends big-endian integers, EBCDIC text and length-prefixed fields to a growing buffer, and
 * reads such data back from a borrowed span. Each read in Reader compares remaining() with what it
 * needs before it moves position_, so position_ stays within the input and the subtraction in
 * remaining() cannot wrap. The reads into Bytes and into a string go through the ByteView one and
 * share its check.
 */
#include "sna/bytes.h"

#include "tavrin/codepage.h"

namespace tavrin::sna {

const char* describe(Fault fault) {
  switch (fault) {
    case Fault::kTruncated: return "truncated";
    case Fault::kTrailingBytes: return "unexpected bytes after the end";
    case Fault::kBadLength: return "impossible length";
    case Fault::kUnknownFormat: return "unknown format";
    case Fault::kBadValue: return "forbidden value";
    case Fault::kUnsupported: return "unsupported function";
  }
  // Reached only by a value outside the enumeration, as each Fault has its case above.
  return "unknown fault";
}

std::string describe(const DecodeError& error) {
  return std::string(describe(error.fault)) + " at byte " + std::to_string(error.offset);
}

void Writer::u16(std::uint16_t value) {
  bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
  bytes_.push_back(static_cast<std::uint8_t>(value));
}

void Writer::u32(std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
}

void Writer::ebcdic(std::string_view host_text) {
  for (const char c : host_text)
    bytes_.push_back(codepage::to_ebcdic(static_cast<std::uint8_t>(c)));
}

bool Writer::field(ByteView data) {
  if (data.size() > 255) return false;
  u8(static_cast<std::uint8_t>(data.size()));
  raw(data);
  return true;
}

// start must not lie past the end, because the difference is unsigned. With start 2 and 9 bytes
// written, 7 % 4 is 3, so one zero is added; an aligned unit gets none.
void Writer::pad4(std::size_t start) {
  while ((bytes_.size() - start) % 4 != 0) bytes_.push_back(0);
}

// Both bytes must already be written: the index is unchecked and nothing is appended.
void Writer::patch_u16(std::size_t offset, std::uint16_t value) {
  bytes_[offset] = static_cast<std::uint8_t>(value >> 8);
  bytes_[offset + 1] = static_cast<std::uint8_t>(value);
}

bool Reader::u8(std::uint8_t& value) {
  if (remaining() < 1) return false;
  value = input_[position_++];
  return true;
}

bool Reader::u16(std::uint16_t& value) {
  if (remaining() < 2) return false;
  value = static_cast<std::uint16_t>((input_[position_] << 8) | input_[position_ + 1]);
  position_ += 2;
  return true;
}

bool Reader::u32(std::uint32_t& value) {
  if (remaining() < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | input_[position_ + i];
  position_ += 4;
  return true;
}

bool Reader::raw(std::size_t count, ByteView& data) {
  // Comparing count with remaining(), rather than adding it to position_, keeps a huge count from
  // wrapping around.
  if (remaining() < count) return false;
  data = input_.subspan(position_, count);
  position_ += count;
  return true;
}

bool Reader::raw(std::size_t count, Bytes& data) {
  ByteView view;
  if (!raw(count, view)) return false;
  // Copies the bytes, so data may outlive the input, unlike the view from the other overload.
  data.assign(view.begin(), view.end());
  return true;
}

bool Reader::ebcdic(std::size_t count, std::string& host_text) {
  ByteView view;
  if (!raw(count, view)) return false;
  host_text = to_host(view);
  return true;
}

bool Reader::skip(std::size_t count) {
  if (remaining() < count) return false;
  position_ += count;
  return true;
}

Bytes to_ebcdic(std::string_view host_text) {
  Bytes out;
  out.reserve(host_text.size());
  for (const char c : host_text) out.push_back(codepage::to_ebcdic(static_cast<std::uint8_t>(c)));
  return out;
}

std::string to_host(ByteView ebcdic) {
  std::string out;
  out.reserve(ebcdic.size());
  for (const std::uint8_t b : ebcdic) out.push_back(static_cast<char>(codepage::to_host(b)));
  return out;
}

}  // namespace tavrin::sna
