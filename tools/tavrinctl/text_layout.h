// How tavrinctl lays out readable output so that it fits an 80-column terminal: long lines wrap
// at a space onto continuation lines, and table fields too wide for their column are cut with a
// marker. It formats text only; printing and --json are the commands' own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavrin::ctl {

inline constexpr std::size_t kScreenWidth = 80;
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
