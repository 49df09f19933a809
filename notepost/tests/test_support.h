// What NOTEPOST's unit tests share: running the program entry in this process with its standard
// output captured, and reading the fake's record of verbs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "notepost.h"
#include "captured_output.h"
#include "tavrin_fake.h"

namespace notepost_test {

struct Outcome {
  int exit_code = -1;
  std::string out;
};

using tavrin::test::capture_stdout;

// argv for run_notepost: "NOTEPOST" and the arguments; the words live as long as this object.
class Argv {
 public:
  explicit Argv(const std::vector<std::string>& arguments) : words_{"NOTEPOST"} {
    words_.insert(words_.end(), arguments.begin(), arguments.end());
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// Runs the program entry with these arguments in this process, standard output captured.
inline Outcome run_program(const std::vector<std::string>& arguments) {
  Argv argv(arguments);
  Outcome outcome;
  outcome.out = capture_stdout(
      [&] { outcome.exit_code = notepost::run_notepost(argv.argc(), argv.argv()); });
  return outcome;
}

// The verbs the program issued, in order, without the CONVERTs of its name fields.
inline std::vector<std::string> verbs() {
  std::vector<std::string> names;
  for (const std::string& name : fake::call_names()) {
    if (name != "CONVERT") names.push_back(name);
  }
  return names;
}

inline std::string joined_verbs() {
  std::string text;
  for (const std::string& name : verbs()) text += (text.empty() ? "" : " ") + name;
  return text;
}

// The date and time of "Message from:" lines made D and T, so that outputs compare exactly.
inline std::string without_clock(const std::string& text) {
  static const std::regex stamp(
      " on [0-9]{1,2}/[0-9]{1,2}/[0-9]{1,2} at [0-9]{2}:[0-9]{2}:[0-9]{2}");
  return std::regex_replace(text, stamp, " on D at T");
}

inline fake::Bytes bytes(const std::string& text) { return fake::Bytes(text.begin(), text.end()); }

// A zeroed verb block of size bytes with its opcode, most significant byte first.
inline fake::Bytes block_of(std::size_t size, std::uint16_t opcode) {
  fake::Bytes block(size, 0);
  block[0] = static_cast<std::uint8_t>(opcode >> 8);
  block[1] = static_cast<std::uint8_t>(opcode);
  return block;
}

// Writes field into block at offset.
inline void put(fake::Bytes& block, std::size_t offset, const fake::Bytes& field) {
  std::copy(field.begin(), field.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace notepost_test
