// JsonWriter: builds one JSON text for tavrinctl's --json output, with the commas and quoting
// done in one place. It only writes: the caller opens and closes objects and arrays in order and
// gives each member of an object a key first. Strings are escaped so that any byte string yields
// valid JSON (control characters and bytes outside printable ASCII as \u00XX).
#pragma once

#include <cstdint>
#include <string>

namespace tavrin::ctl {

// The text as one JSON string literal, quotes included.
std::string json_quoted(const std::string& text);

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The next member's key, inside an object.
  JsonWriter& key(const std::string& name);
  JsonWriter& string(const std::string& value);
  JsonWriter& number(std::int64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  // Shorthands for key(name) followed by a value.
  JsonWriter& field(const std::string& name, const std::string& value);
  JsonWriter& field(const std::string& name, const char* value) { return field(name, std::string(value)); }
  JsonWriter& number_field(const std::string& name, std::int64_t value);
  JsonWriter& bool_field(const std::string& name, bool value);

  const std::string& text() const { return text_; }

 private:
  void before_value();
  std::string text_;
  bool need_comma_ = false;  // a value was written in the current object or array
  bool after_key_ = false;   // a key was written and waits for its value
};

}  // namespace tavrin::ctl
