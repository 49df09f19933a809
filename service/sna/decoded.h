// What an SNA frame decoder returns: the value it read, or why it refused the input.
//
// Every decoder of this library reads bytes that came from outside. It never reads past its input
// and never trusts a length field: a refusal names the kind of fault and the offset, within the
// span the decoder was given, of the byte where the fault was found. A decoder that reads a header
// at the front of its input (an LLC header, an NHDR, a TH) also hands back the bytes after it, as
// a span into the caller's input: it stays valid as long as that input does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>

namespace tavrin::sna {

enum class Fault : std::uint8_t {
  kTruncated,      // the input ends inside a field, or before what a length field announces
  kTrailingBytes,  // bytes follow the end of a unit that must fill its input
  kBadLength,      // a length field is impossible (zero, below the fixed part, not a multiple)
  kUnknownFormat,  // the format, type, key or identifier is not one this decoder reads
  kBadValue,       // a field holds a value its layout forbids
  kUnsupported,    // a well-formed request for a function this library does not carry
};

const char* describe(Fault fault);

struct DecodeError {
  Fault fault = Fault::kTruncated;
  std::size_t offset = 0;  // of the offending byte, from the start of the decoder's input
  bool operator==(const DecodeError&) const = default;
};

// "<fault> at byte <offset>", for logs and test messages.
std::string describe(const DecodeError& error);

template <class T>
class Decoded {
 public:
  Decoded(T value, std::span<const std::uint8_t> rest = {})  // NOLINT: implicit by design
      : result_(std::move(value)), rest_(rest) {}
  Decoded(DecodeError error) : result_(error) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(result_); }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  const T& value() const { return std::get<T>(result_); }
  T& value() { return std::get<T>(result_); }
  const T* operator->() const { return &value(); }
  const T& operator*() const { return value(); }
  // The input after the decoded unit: empty for decoders that read all of their input.
  std::span<const std::uint8_t> rest() const { return rest_; }

  // Only when !ok().
  const DecodeError& error() const { return std::get<DecodeError>(result_); }

 private:
  std::variant<T, DecodeError> result_;
  std::span<const std::uint8_t> rest_;
};

// The error of a decoder that read a unit at offset base of a larger input, moved to count from
// the start of that input.
inline DecodeError shifted(DecodeError error, std::size_t base) {
  error.offset += base;
  return error;
}

}  // namespace tavrin::sna
