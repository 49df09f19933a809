// Turns a program's output, as it was written to its log, into the lines a terminal would have
// shown: a carriage return goes back to the start of the line and what follows overwrites it (so
// a progress count written again and again shows as its last value), a backspace goes back one
// column, a tab is kept, and any other control character is shown as '?' so that a log cannot
// drive the terminal it is shown on. Bytes come in pieces of any size; each finished line is given
// to the sink without its line end. Passive: the caller feeds and finishes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavrin::ctl {

class TerminalLines {
 public:
  using Sink = std::function<void(const std::string& line)>;
  explicit TerminalLines(Sink sink) : sink_(std::move(sink)) {}

  void feed(std::string_view bytes);
  // Gives the last line when it has no line end (a run that ended mid-line).
  void finish();

 private:
  Sink sink_;
  std::string line_;
  std::size_t column_ = 0;
  bool open_ = false;  // something was written on the current line
};

}  // namespace tavrin::ctl
