#include "json_fields.h"

#include <cstdio>

namespace tavrin::ctl {

std::string json_text(const std::string& bytes) {
  std::string text;
  for (const unsigned char c : bytes) {
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else {
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return text;
}

void print_json(const Json& json) {
  // ensure_ascii: every character outside ASCII goes as \u00XX, as control characters do.
  std::printf("%s\n", json.dump(-1, ' ', true, Json::error_handler_t::replace).c_str());
}

}  // namespace tavrin::ctl
