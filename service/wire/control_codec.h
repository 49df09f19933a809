// Encoding of the control protocol's bodies (control_protocol.h) from their field lists, with
// the local protocol's Writer and Reader (codec.h): each field in the order fields() lists it.
//   bool                 one byte, 0 or 1 (any other byte is malformed)
//   integers             little endian, their own width
//   std::string          32-bit length and the bytes, at most kMaxControlText
//   std::vector<u8>      as a string
//   std::vector<T>       32-bit count (at most kMaxControlItems) and each item
//   std::optional<T>     one byte, 0 (none) or 1 and the value
//   a struct             its fields
// decode_body reads exactly the whole input or fails; it never reads past it. Encoding is
// canonical: a body that decodes re-encodes to the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "wire/codec.h"
#include "wire/local_protocol.h"

namespace tavrin::wire {

inline constexpr std::size_t kMaxControlText = 64 * 1024;
inline constexpr std::size_t kMaxControlItems = 1u << 16;

namespace control_detail {

template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

struct Put {
  Writer& w;

  template <class T> void operator()(const char*, const T& value) { put(value); }

  template <class T> void put(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      w.put_u8(value ? 1 : 0);
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
      w.put_u8(value);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
      w.put_u16(value);
    } else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t>) {
      w.put_u32(static_cast<std::uint32_t>(value));
    } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) {
      w.put_u64(static_cast<std::uint64_t>(value));
    } else if constexpr (std::is_same_v<T, std::string>) {
      w.put_string(value);
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
      w.put_bytes(value);
    } else if constexpr (IsVector<T>::value) {
      w.put_u32(static_cast<std::uint32_t>(value.size()));
      for (const auto& item : value) put(item);
    } else if constexpr (IsOptional<T>::value) {
      w.put_u8(value ? 1 : 0);
      if (value) put(*value);
    } else {
      // The field list only reads the members it is given here.
      const_cast<T&>(value).fields(*this);
    }
  }
};

struct Get {
  Reader& r;

  template <class T> void operator()(const char*, T& value) { get(value); }

  template <class T> void get(T& value) {
    if (!r.ok()) return;
    if constexpr (std::is_same_v<T, bool>) {
      std::uint8_t byte = 0;
      if (r.get_u8(byte) && byte > 1) fail();
      value = byte == 1;
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
      r.get_u8(value);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
      r.get_u16(value);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      r.get_u32(value);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      r.get_i32(value);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
      r.get_u64(value);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      std::uint64_t raw = 0;
      r.get_u64(raw);
      value = static_cast<std::int64_t>(raw);
    } else if constexpr (std::is_same_v<T, std::string>) {
      r.get_string(value, kMaxControlText);
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
      r.get_bytes(value, kMaxLocalPayload);
    } else if constexpr (IsVector<T>::value) {
      std::uint32_t count = 0;
      if (!r.get_u32(count)) return;
      // Each item takes a byte at least, so a count beyond what is left is malformed.
      if (count > kMaxControlItems || count > r.remaining()) return fail();
      value.clear();
      value.resize(count);
      for (auto& item : value) {
        get(item);
        if (!r.ok()) return;
      }
    } else if constexpr (IsOptional<T>::value) {
      bool present = false;
      get(present);
      value.reset();
      if (present && r.ok()) {
        value.emplace();
        get(*value);
      }
    } else {
      value.fields(*this);
    }
  }

  // Marks the input malformed: a read past its end.
  void fail() {
    std::span<const std::uint8_t> ignored;
    r.get_raw(r.remaining() + 1, ignored);
  }
};

}  // namespace control_detail

template <class Body> std::vector<std::uint8_t> encode_body(const Body& body) {
  Writer w;
  control_detail::Put{w}.put(body);
  return std::move(w.bytes());
}

template <class Body> bool decode_body(std::span<const std::uint8_t> bytes, Body& body) {
  Reader r(bytes);
  control_detail::Get{r}.get(body);
  return r.at_end();
}

}  // namespace tavrin::wire
