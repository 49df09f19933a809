/*
 * Turns the nodes of one parsed TOML table into checked C++ values. The typed readers share one
 * course: take() notes the key as read and looks it up, the type and then the range or spelling
 * are checked, and `out` is written last, so a refused value leaves it as it was. Failures end in
 * ErrorSink::fail, and its false travels up through the callbacks of the nested readers, which
 * share the sink but each keep their own set of read keys. finish() compares that set with the
 * table, so it belongs after the last read, or only() before the first.
 */
#include "table_reader.h"

#include <algorithm>
#include <utility>

#include "timings.h"

namespace tavrin::config {

bool ErrorSink::fail(std::uint32_t line, const std::string& reason) {
  if (!failed_) {
    failed_ = true;
    // Line 0 stands for the file as a whole (it cannot be read, it lacks a table): no line is named.
    message_ = file_ + (line == 0 ? "" : ":" + std::to_string(line)) + ": " + reason;
  }
  return false;
}

// The article follows the first letter: the first vowel of "integer" is at 0, giving "an integer",
// while that of "string" is at 3, giving "a string".
std::string a_type(toml::node_type type) {
  const std::string name = toml_type_name(type);
  const bool vowel = name.find_first_of("aeiou") == 0;
  return (vowel ? "an " : "a ") + name;
}

// The names are string literals, so the pointer stays valid for the whole run.
const char* toml_type_name(toml::node_type type) {
  switch (type) {
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "floating-point number";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "date-time";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

// The root table has an empty path, so its keys stand alone ("network"); below it a dot joins
// them, as in "nodes.NODEA" and "lus" giving "nodes.NODEA.lus".
std::string TableReader::path_of(std::string_view key) const {
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

// An absent key has no place in the file, so the table's own line stands in for it.
std::uint32_t TableReader::line_of(std::string_view key) const {
  const toml::node* value = table_.get(key);
  return value != nullptr ? value->source().begin.line : line();
}

// Falls back in two steps: a key that is no array, or an index past its end, gives the line of the
// key, and an absent key gives the line of the table.
std::uint32_t TableReader::element_line(std::string_view key, std::size_t index) const {
  const toml::array* array = table_.get_as<toml::array>(key);
  if (array == nullptr || index >= array->size()) return line_of(key);
  return (*array)[index].source().begin.line;
}

bool TableReader::fail_at(std::string_view key, const std::string& reason) {
  return sink_.fail(line_of(key), path_of(key) + ": " + reason);
}

// The index counts from 0, so the second node of the first link is reported as
// "links[0].nodes[1]".
bool TableReader::fail_at_element(std::string_view key, std::size_t index,
                                  const std::string& reason) {
  return sink_.fail(element_line(key, index),
                    path_of(key) + "[" + std::to_string(index) + "]: " + reason);
}

bool TableReader::fail(const std::string& reason) {
  return sink_.fail(line(), (path_.empty() ? std::string("network file") : path_) + ": " + reason);
}

// `key` may already carry an element's place: string_array passes "arguments[0]" and string_table
// "environment.NAME". The line comes from `value` itself, which for an element can be further down
// than the key.
bool TableReader::wrong_type(std::string_view key, const toml::node& value, const char* wanted) {
  return sink_.fail(value.source(),
                    path_of(key) + ": " + wanted + " is needed, not " + a_type(value.type()));
}

const toml::node* TableReader::take(std::string_view key, bool required, const char* wanted) {
  // Noted before the lookup, so a key counts as known even when it is absent or its value is
  // refused later. The set holds its own copy of the name, not the caller's view.
  read_.emplace(key);
  const toml::node* value = table_.get(key);
  // The false of fail() is dropped here because the null pointer carries the news: the callers
  // answer it with `!required`, which is false in just this case.
  if (value == nullptr && required) fail("missing " + std::string(key) + " (" + wanted + ")");
  return value;
}

bool TableReader::string(std::string_view key, std::string& out, bool required) {
  const toml::node* value = take(key, required, "a string");
  if (value == nullptr) return !required;
  const auto* text = value->as_string();
  if (text == nullptr) return wrong_type(key, *value, "a string");
  out = text->get();
  return true;
}

bool TableReader::boolean(std::string_view key, bool& out) {
  const toml::node* value = take(key, false, "true or false");
  if (value == nullptr) return true;
  const auto* flag = value->as_boolean();
  if (flag == nullptr) return wrong_type(key, *value, "true or false");
  out = flag->get();
  return true;
}

bool TableReader::integer(std::string_view key, std::int64_t min, std::int64_t max,
                          std::int64_t& out, bool required) {
  const toml::node* value = take(key, required, "an integer");
  if (value == nullptr) return !required;
  const auto* number = value->as_integer();
  // There is no conversion between number types: 8.0 is a floating-point number in TOML and is
  // refused, though its value is whole.
  if (number == nullptr) return wrong_type(key, *value, "an integer");
  if (number->get() < min || number->get() > max) {
    return sink_.fail(value->source(), path_of(key) + ": " + std::to_string(number->get()) +
                                           " is out of range (" + std::to_string(min) + "-" +
                                           std::to_string(max) + ")");
  }
  out = number->get();
  return true;
}

bool TableReader::string_array(std::string_view key, std::vector<std::string>& out, bool required) {
  const toml::node* value = take(key, required, "an array of strings");
  if (value == nullptr) return !required;
  const auto* array = value->as_array();
  if (array == nullptr) return wrong_type(key, *value, "an array of strings");
  // Collected aside, so that a bad element halfway leaves `out` whole. On success the list
  // replaces what `out` held, and an empty array therefore empties it.
  std::vector<std::string> strings;
  for (std::size_t i = 0; i < array->size(); ++i) {
    const toml::node& element = (*array)[i];
    const auto* text = element.as_string();
    if (text == nullptr) {
      return wrong_type(std::string(key) + "[" + std::to_string(i) + "]", element, "a string");
    }
    strings.push_back(text->get());
  }
  out = std::move(strings);
  return true;
}

bool TableReader::string_table(std::string_view key, std::map<std::string, std::string>& out) {
  const toml::node* value = take(key, false, "a table of strings");
  if (value == nullptr) return true;
  const auto* table = value->as_table();
  if (table == nullptr) return wrong_type(key, *value, "a table of strings");
  std::map<std::string, std::string> strings;
  // TOML allows a name once in a table, so the emplace below does not meet a duplicate.
  for (const auto& [name, element] : *table) {
    const auto* text = element.as_string();
    if (text == nullptr) {
      return wrong_type(std::string(key) + "." + std::string(name.str()), element, "a string");
    }
    strings.emplace(std::string(name.str()), text->get());
  }
  out = std::move(strings);
  return true;
}

bool TableReader::size(std::string_view key, std::uint64_t min, std::uint64_t max,
                       std::uint64_t& out) {
  constexpr const char* kWanted = "a size (bytes, or a string such as \"64K\" or \"10M\")";
  const toml::node* value = take(key, false, kWanted);
  if (value == nullptr) return true;
  const auto range = [&](const std::string& shown_value) {
    return sink_.fail(value->source(), path_of(key) + ": " + shown_value +
                                           " is out of range (" + std::to_string(min) + "-" +
                                           std::to_string(max) + " bytes)");
  };
  if (const auto* number = value->as_integer()) {
    // The sign is tested before the cast, since -1 as an unsigned number would be 2^64-1 and could
    // pass the lower bound.
    if (number->get() < 0 || static_cast<std::uint64_t>(number->get()) < min ||
        static_cast<std::uint64_t>(number->get()) > max) {
      return range(std::to_string(number->get()));
    }
    out = static_cast<std::uint64_t>(number->get());
    return true;
  }
  const auto* text = value->as_string();
  if (text == nullptr) return wrong_type(key, *value, kWanted);
  const std::string& written = text->get();
  std::size_t digits = 0;
  while (digits < written.size() && written[digits] >= '0' && written[digits] <= '9') ++digits;
  // Whatever follows the leading digits is the unit: "64K" gives 64 and "K", "10MB" gives 10 and
  // "MB". A sign or a blank in front leaves no digits at all.
  const std::string unit = written.substr(digits);
  // No unit, or B, counts single bytes; 0 marks a unit that is not known.
  const std::uint64_t scale = unit == "" || unit == "B" ? 1
                              : unit == "K"             ? 1024
                              : unit == "M"             ? 1024 * 1024
                              : unit == "G"             ? 1024 * 1024 * 1024
                                                        : 0;
  // Twelve digits at most keep stoull below from throwing. Leading zeros count as digits too.
  if (digits == 0 || digits > 12 || scale == 0) {
    return sink_.fail(value->source(), path_of(key) + ": " + quote(written) +
                                           " is not a size (digits, then K, M or G)");
  }
  const std::uint64_t count = std::stoull(written.substr(0, digits));
  // Dividing the limit first keeps the product from overflowing: 999999999999G would not fit in 64
  // bits, but its count is compared with max / 2^30 and refused. Once that has passed, count *
  // scale is at most max.
  if (count > max / scale || count * scale < min) return range(quote(written));
  out = count * scale;
  return true;
}

bool TableReader::duration(std::string_view key, std::chrono::milliseconds min,
                           std::chrono::milliseconds max, std::chrono::milliseconds& out) {
  constexpr const char* kWanted = "a wait (seconds, or a string such as \"250ms\" or \"5s\")";
  const toml::node* value = take(key, false, kWanted);
  if (value == nullptr) return true;
  const auto range = [&](const std::string& shown_value) {
    return sink_.fail(value->source(), path_of(key) + ": " + shown_value + " is out of range (" +
                                           duration_text(min) + " to " + duration_text(max) + ")");
  };
  // Longer than any wait a node has: the digits are checked against it before they are scaled.
  constexpr std::int64_t kMostSeconds = 100000000;
  std::int64_t count = 0;
  // A bare integer is in seconds, so it is scaled to milliseconds by 1000; the string branch sets
  // its own scale.
  std::int64_t scale = 1000;
  std::string written;
  if (const auto* number = value->as_integer()) {
    count = number->get();
    written = std::to_string(count);
    // Checked before scaling: the largest count let through gives 10^11 ms, far inside 64 bits.
    if (count < 0 || count > kMostSeconds) return range(written);
  } else if (const auto* text = value->as_string()) {
    written = quote(text->get());
    const std::string& digits_and_unit = text->get();
    std::size_t digits = 0;
    while (digits < digits_and_unit.size() && digits_and_unit[digits] >= '0' &&
           digits_and_unit[digits] <= '9') {
      ++digits;
    }
    const std::string unit = digits_and_unit.substr(digits);
    // Unlike a size, a string needs its unit: "5" leaves an empty unit, gets scale 0 and is
    // refused, while the integer 5 means five seconds.
    scale = unit == "ms" ? 1 : unit == "s" ? 1000 : 0;
    if (digits == 0 || scale == 0) {
      return sink_.fail(value->source(), path_of(key) + ": " + written +
                                             " is not a wait (digits, then ms or s)");
    }
    // Eleven digits times 1000 still fit in 64 bits. A longer run, such as twenty nines, would
    // make stoll throw, so it is reported as out of range beforehand.
    if (digits > 11) return range(written);
    count = std::stoll(digits_and_unit.substr(0, digits));
  } else {
    return wrong_type(key, *value, kWanted);
  }
  const std::chrono::milliseconds wait(count * scale);
  if (wait < min || wait > max) return range(written);
  out = wait;
  return true;
}

// The reader lives only for the call, so `each` must not keep it. The parent has noted just `key`;
// the keys inside are checked only if `each` calls finish() or only() on its reader.
bool TableReader::table(std::string_view key, const std::function<bool(TableReader&)>& each) {
  const toml::node* value = take(key, false, "a table");
  if (value == nullptr) return true;
  const auto* table = value->as_table();
  if (table == nullptr) return wrong_type(key, *value, "a table");
  TableReader reader(sink_, *table, path_of(key));
  return each(reader);
}

bool TableReader::tables(std::string_view key,
                         const std::function<bool(TableReader&, std::size_t)>& each) {
  const toml::node* value = take(key, false, "an array of tables");
  if (value == nullptr) return true;
  const auto* array = value->as_array();
  if (array == nullptr) return wrong_type(key, *value, "an array of tables ([[...]])");
  for (std::size_t i = 0; i < array->size(); ++i) {
    const std::string element_path = path_of(key) + "[" + std::to_string(i) + "]";
    const auto* table = (*array)[i].as_table();
    if (table == nullptr) {
      return sink_.fail((*array)[i].source(),
                        element_path + ": a table is needed, not " + a_type((*array)[i].type()));
    }
    TableReader element(sink_, *table, element_path);
    // A false from `each` is passed on without an error of its own, so the callback must have
    // recorded one.
    if (!each(element, i)) return false;
  }
  return true;
}

bool TableReader::named_tables(std::string_view key,
                               const std::function<bool(const toml::key&, TableReader&)>& each) {
  const toml::node* value = take(key, false, "a table of tables");
  if (value == nullptr) return true;
  const auto* outer = value->as_table();
  if (outer == nullptr) return wrong_type(key, *value, "a table of tables");
  // In the order of the file, not of the names.
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  for (const auto& [name, element] : *outer) entries.emplace_back(&name, &element);
  // Sorted by the line where each value begins; the stable sort lets entries on the same line keep
  // the order in which the table gave them.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.second->source().begin.line < b.second->source().begin.line;
  });
  for (const auto& [name, element] : entries) {
    // The path holds the escaped, shortened name, while `each` gets the real key.
    const std::string element_path = path_of(key) + "." + shown(name->str());
    const auto* table = element->as_table();
    if (table == nullptr) {
      return sink_.fail(element->source(),
                        element_path + ": a table is needed, not " + a_type(element->type()));
    }
    TableReader reader(sink_, *table, element_path);
    if (!each(*name, reader)) return false;
  }
  return true;
}

bool TableReader::finish() {
  const toml::key* first_unknown = nullptr;
  for (const auto& [name, value] : table_) {
    if (read_.find(name.str()) != read_.end()) continue;
    // The table need not be walked in file order, so the unknown key on the smallest line is
    // searched for. The line is that of the key, not of its value.
    if (first_unknown == nullptr || name.source().begin.line < first_unknown->source().begin.line) {
      first_unknown = &name;
    }
  }
  if (first_unknown == nullptr) return true;
  return sink_.fail(first_unknown->source(), (path_.empty() ? std::string("network file") : path_) +
                                                 ": unknown key " + quote(first_unknown->str()));
}

bool TableReader::only(std::initializer_list<std::string_view> keys) {
  // Declared keys count as read, so a later finish() does not object to one the caller skips.
  for (const std::string_view key : keys) read_.emplace(key);
  return finish();
}

namespace {

// The longest part of a value an error shows, in bytes.
constexpr std::size_t kShownLength = 60;

// At most kShownLength bytes of `text`, not ending inside a UTF-8 sequence, with quotes,
// backslashes and control bytes escaped; `cut` tells whether anything was left out.
std::string escaped_head(std::string_view text, bool& cut) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t length = text.size();
  cut = length > kShownLength;
  if (cut) {
    // text[length] is the first byte left out. While it continues a UTF-8 character, the cut moves
    // back to that character's start: a two-byte character at bytes 59 and 60 is dropped whole and
    // 59 bytes remain.
    length = kShownLength;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::string out;
  for (const char c : text.substr(0, length)) {
    // A plain char may be signed, and bytes from 0x80 up would then be negative and be taken for
    // control bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      // A newline comes out as \x0a, so a value cannot break the message into two lines. The limit
      // counts bytes before escaping, so the result can be longer than it.
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string quote(std::string_view text) {
  bool cut = false;
  const std::string head = escaped_head(text, cut);
  if (!cut) return "\"" + head + "\"";
  // The size is that of the whole value and stands outside the quotes, so it cannot be read as
  // part of it.
  return "\"" + head + "...\" (" + std::to_string(text.size()) + " bytes)";
}

std::string shown(std::string_view text) {
  bool cut = false;
  const std::string head = escaped_head(text, cut);
  return cut ? head + "..." : head;
}

}  // namespace tavrin::config
