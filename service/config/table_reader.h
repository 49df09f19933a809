// Typed, checked reading of one TOML table of the network file. A TableReader knows the table's
// place in the file ("nodes.NODEA.lus[1]") for messages, records which keys were read, and at
// finish() refuses any key nobody asked for, so that a misspelt key is an error and not a silent
// default. Errors go to the shared ErrorSink: the first one is kept as "<file>:<line>: <reason>".
// Readers only borrow the toml++ table; it must outlive them.
#pragma once

#include <toml++/toml.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::config {

class ErrorSink {
 public:
  explicit ErrorSink(std::string file) : file_(std::move(file)) {}
  // Keeps the first error only; always returns false so callers can `return sink.fail(...)`.
  // Line 0 is an error about the whole file: the message is then "file: reason".
  bool fail(std::uint32_t line, const std::string& reason);
  bool fail(const toml::source_region& where, const std::string& reason) {
    return fail(where.begin.line, reason);
  }
  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }
  const std::string& file() const { return file_; }

 private:
  std::string file_;
  std::string message_;
  bool failed_ = false;
};

class TableReader {
 public:
  TableReader(ErrorSink& sink, const toml::table& table, std::string path)
      : sink_(sink), table_(table), path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  std::string path_of(std::string_view key) const;
  ErrorSink& sink() { return sink_; }

  // Each reader returns true when the key is absent (leaving `out` as it was) unless `required`,
  // and false with an error recorded when the value has the wrong type or is out of range.
  bool string(std::string_view key, std::string& out, bool required = false);
  bool boolean(std::string_view key, bool& out);
  bool integer(std::string_view key, std::int64_t min, std::int64_t max, std::int64_t& out,
               bool required = false);
  bool string_array(std::string_view key, std::vector<std::string>& out, bool required = false);
  bool string_table(std::string_view key, std::map<std::string, std::string>& out);
  // A size in bytes: an integer, or a string of digits with K, M or G (powers of 1024), such as
  // "64K" or "10M", from min to max bytes.
  bool size(std::string_view key, std::uint64_t min, std::uint64_t max, std::uint64_t& out);
  // A wait: an integer of seconds, or a string of digits with "ms" or "s", such as "250ms" or
  // "5s", from min to max.
  bool duration(std::string_view key, std::chrono::milliseconds min, std::chrono::milliseconds max,
                std::chrono::milliseconds& out);
  // One table ([a.b.KEY]): `each` is called with a reader for it. Absent key: nothing is called.
  bool table(std::string_view key, const std::function<bool(TableReader& element)>& each);
  // An array of tables: `each` is called with a reader for every element and its index; it
  // returns false to stop. Absent key: nothing is called.
  bool tables(std::string_view key,
              const std::function<bool(TableReader& element, std::size_t index)>& each);
  // A table of tables keyed by name (such as [nodes.X]): `each` gets the name, its key and a
  // reader.
  bool named_tables(std::string_view key,
                    const std::function<bool(const toml::key& name, TableReader& element)>& each);

  bool has(std::string_view key) const { return table_.contains(key); }
  // The line of a key's value, of its array element `index`, or of the table itself.
  std::uint32_t line_of(std::string_view key) const;
  std::uint32_t element_line(std::string_view key, std::size_t index) const;
  std::uint32_t line() const { return table_.source().begin.line; }

  // Records "<path>.<key>: <reason>" at the key's value (or the table when the key is absent).
  bool fail_at(std::string_view key, const std::string& reason);
  bool fail_at_element(std::string_view key, std::size_t index, const std::string& reason);
  // Records "<path>: <reason>" at the table.
  bool fail(const std::string& reason);

  // Refuses every key of the table that no reader above asked for.
  bool finish();
  // Declares every key the table may hold and refuses the others at once, so that a misspelt key
  // is reported as such rather than as the required key it was meant to be.
  bool only(std::initializer_list<std::string_view> keys);

 private:
  const toml::node* take(std::string_view key, bool required, const char* wanted);
  bool wrong_type(std::string_view key, const toml::node& value, const char* wanted);

  ErrorSink& sink_;
  const toml::table& table_;
  std::string path_;
  std::set<std::string, std::less<>> read_;
};

// "string", "integer", ... as a network file's author knows them; a_type adds the article.
const char* toml_type_name(toml::node_type type);
std::string a_type(toml::node_type type);
// A value in double quotes for a message, with quotes, backslashes and control bytes escaped. A
// value of more than 60 bytes is cut there: "<first 60>..." (<size> bytes).
std::string quote(std::string_view text);
// A name for a message outside quotes (a table name in a path), escaped and cut the same way,
// "<first 60>...".
std::string shown(std::string_view text);

}  // namespace tavrin::config
