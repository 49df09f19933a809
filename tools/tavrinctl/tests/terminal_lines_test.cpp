// A program's log shown as a terminal showed it: progress rewritten with carriage returns ends as
// its last state, a backspace steps back, control characters cannot reach the terminal, and a
// line split across reads or left without its line end comes out whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal_lines.h"

namespace tavrin::ctl {
namespace {

std::vector<std::string> shown(const std::vector<std::string>& pieces) {
  std::vector<std::string> lines;
  TerminalLines terminal([&lines](const std::string& line) { lines.push_back(line); });
  for (const auto& piece : pieces) terminal.feed(piece);
  terminal.finish();
  return lines;
}

TEST(TerminalLines, ShowsWhatATerminalWouldHaveShown) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"Bytes received: 100\rBytes received: 2000\rBytes received: 30000\n"},
       {"Bytes received: 30000"}},
      {{"counting 10\rcounting 9\n"}, {"counting 90"}},  // a shorter text leaves the rest
      {{"ab\bc\n"}, {"ac"}},
      {{"\b\bx\n"}, {"x"}},
      {{"red \x1b[31mtext\x07\n"}, {"red ?[31mtext?"}},
      {{"a\tb\n", "\n"}, {"a\tb", ""}},
      {{"spl", "it line\r", "S\n"}, {"Split line"}},
      {{"no line end"}, {"no line end"}},
      {{"done\n\r"}, {"done", ""}},
      {{""}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.pieces), c.lines) << c.pieces.front();
}

}  // namespace
}  // namespace tavrin::ctl
