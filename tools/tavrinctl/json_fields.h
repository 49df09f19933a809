// A control protocol body (wire/control_protocol.h) as JSON, keyed by its own field names, so
// that tavrinctl's --json names each thing as the node does. Every field is present: an empty
// optional is null, byte strings are lower-case hex. Texts are kept as they are; bytes that are
// not UTF-8 are written as \u00XX escapes of each byte (see json_text).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tavrin::ctl {

using Json = nlohmann::ordered_json;

// A text for JSON: bytes outside printable ASCII become characters U+0000 to U+00FF, so any
// byte string gives valid JSON and none is lost.
std::string json_text(const std::string& bytes);
// Prints the JSON on one line, then a line end.
void print_json(const Json& json);

namespace json_detail {

template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

struct ToJson {
  Json& out;

  template <class T> void operator()(const char* key, const T& value) { out[key] = of(value); }

  template <class T> static Json of(const T& value) {
    if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T>) {
      return value;
    } else if constexpr (std::is_same_v<T, std::string>) {
      return json_text(value);
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
      static const char* digits = "0123456789abcdef";
      std::string hex;
      for (const std::uint8_t b : value) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
      }
      return hex;
    } else if constexpr (IsVector<T>::value) {
      Json list = Json::array();
      for (const auto& item : value) list.push_back(of(item));
      return list;
    } else if constexpr (IsOptional<T>::value) {
      return value ? of(*value) : Json(nullptr);
    } else {
      Json object = Json::object();
      ToJson inner{object};
      const_cast<T&>(value).fields(inner);  // fields() only reads here
      return object;
    }
  }
};

}  // namespace json_detail

template <class Body> Json to_json(const Body& body) { return json_detail::ToJson::of(body); }

}  // namespace tavrin::ctl
