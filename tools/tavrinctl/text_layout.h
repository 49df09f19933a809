// How tavrinctl lays out readable output so that it fits the terminal it is shown on: long lines
// wrap at a space onto continuation lines, and table fields too wide for their column are cut
// with a marker. Output that goes to a pipe or a file is not wrapped or cut at all
// (output_width()). It formats text only; printing and --json are the commands' own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::ctl {

inline constexpr std::size_t kScreenWidth = 80;
inline constexpr std::size_t kNoWidth = static_cast<std::size_t>(-1);

// The width readable output is laid out to: standard output's terminal's columns (kScreenWidth
// when it does not say), or kNoWidth when standard output is no terminal.
std::size_t output_width();
// A time (seconds since the epoch) as readable output shows it: "YYYY-MM-DD HH:MM:SS", local.
std::string local_time(std::int64_t seconds);

// What ends a table field that was cut to fit its column.
inline constexpr const char* kCutMarker = "...";

// The line as lines of at most `width` columns: it breaks at the last space that fits (a word
// longer than a line is broken where it reaches the width), and each continuation line is
// `continuation` followed by the rest. The break takes exactly the one space it falls on, so
// joining each continuation line (less its `continuation`) to the line before with one space
// gives the line back.
std::vector<std::string> wrap_line(const std::string& line, const std::string& continuation,
                                   std::size_t width = kScreenWidth);

// A table: the first row names the columns. Each row is one line, its fields padded to their
// column's width after a two-space margin. When the lines would be wider than `width`, the widest
// columns are narrowed (to no less than their heading) and their longer fields cut, ending with
// kCutMarker. A table with no row below the heading shows "(none)".
std::vector<std::string> table_lines(const std::vector<std::vector<std::string>>& table,
                                     std::size_t width = kScreenWidth);

}  // namespace tavrin::ctl
