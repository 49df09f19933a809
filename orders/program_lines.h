// What the four order programs share about their output and their end: each text is one line on
// the program's output, written with all its blanks and flushed at once (so that the TP log of an
// attach-started program shows each step as it happens); the 40-character termination message of
// a failed step; the failure line that ends a run after one; and the exit codes.
//
// The programs' fields are fixed-width byte arrays, as the by-reference CPI-C calls read and write
// them: integers 4 bytes, most significant byte first; character fields blank-padded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace orders {

// Exit codes: the run ended with its completion line, or with its failure line.
inline constexpr int kExitComplete = 0;
inline constexpr int kExitFailed = 1;

inline constexpr std::size_t kTerminationMessageWidth = 40;

// A field of N blanks.
template <std::size_t N>
constexpr std::array<unsigned char, N> blanks() {
  std::array<unsigned char, N> field{};
  field.fill(' ');
  return field;
}

// A 4-byte integer field (most significant byte first) holding value.
std::array<unsigned char, 4> int_field(std::uint32_t value);

// Copies text into width bytes at field and fills the rest with blanks; a longer text is cut.
void fill_text(unsigned char* field, std::string_view text, std::size_t width);

// The text of the step that failed, blank-padded to 40 characters; all blanks until one fails.
class TerminationMessage {
 public:
  void set(std::string_view text) {
    fill_text(reinterpret_cast<unsigned char*>(text_.data()), text, text_.size());
  }
  bool is_blank() const { return text_ == blank_text(); }
  std::string_view text() const { return {text_.data(), text_.size()}; }

 private:
  static constexpr std::array<char, kTerminationMessageWidth> blank_text() {
    std::array<char, kTerminationMessageWidth> text{};
    text.fill(' ');
    return text;
  }
  std::array<char, kTerminationMessageWidth> text_ = blank_text();
};

// Writes the bytes and a newline to out and flushes it. A control byte (0x00-0x1F, 0x7F), which
// only a partner's record can bring, is written as '?', so that every line stays one line and no
// partner's bytes reach the terminal as control sequences.
void show_line(std::FILE* out, std::string_view text);
void show_line(std::FILE* out, const unsigned char* bytes, std::size_t length);

// prefix + the 40-character message + " RC= " + return_code as 9 decimal digits with leading
// zeros (a value above 999999999, which no CPI-C code is, shows all its digits).
std::string failure_line(std::string_view prefix, const TerminationMessage& message,
                         std::uint32_t return_code);

}  // namespace orders
