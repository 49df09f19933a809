/*
 * Builds JSON text by appending to one string in call order, with no check that the calls nest
 * properly. Two flags carry the state between calls: one says a comma is due, the other that a key
 * awaits its value. Values and opening brackets consult them through before_value, while key
 * places its own comma.
 */
#include "json_writer.h"

#include <cstdio>

namespace tavrin::ctl {

std::string json_quoted(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void JsonWriter::before_value() {
  // The key already wrote any comma, so {"a": 1, "b": 2} gets none after a colon.
  if (after_key_) {
    after_key_ = false;
  } else if (need_comma_) {
    text_ += ", ";
  }
  need_comma_ = true;
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  text_ += "{";
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  text_ += "}";
  // The closed object counts as a value in its parent, so no stack of flags is needed.
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  text_ += "[";
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  text_ += "]";
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(const std::string& name) {
  if (need_comma_) text_ += ", ";
  text_ += json_quoted(name) + ": ";
  need_comma_ = false;
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(const std::string& value) {
  before_value();
  text_ += json_quoted(value);
  return *this;
}

JsonWriter& JsonWriter::number(std::int64_t value) {
  before_value();
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  text_ += "null";
  return *this;
}

JsonWriter& JsonWriter::field(const std::string& name, const std::string& value) {
  return key(name).string(value);
}

JsonWriter& JsonWriter::number_field(const std::string& name, std::int64_t value) {
  return key(name).number(value);
}

JsonWriter& JsonWriter::bool_field(const std::string& name, bool value) {
  return key(name).boolean(value);
}

}  // namespace tavrin::ctl
