/*
 * Lays out text by counting bytes, one byte to a column. output_width gives a width that can be
 * passed to wrap_line or table_lines; with kNoWidth, the largest size_t, neither finds a line too
 * long, so both leave text whole without a special case. table_lines measures every row before it
 * builds the first line, because each field is padded or cut to its column's final width. Nothing
 * is kept between calls.
 */
#include "text_layout.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstring>

namespace tavrin::ctl {

std::size_t output_width() {
  if (::isatty(STDOUT_FILENO) != 1) return kNoWidth;
  winsize size{};
  // A terminal that reports fewer than 20 columns, or 0 because it does not know, is laid out as
  // 80.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return kScreenWidth;
}

std::vector<std::string> wrap_line(const std::string& line, const std::string& continuation,
                                   std::size_t width) {
  std::vector<std::string> lines;
  std::string rest = line;
  std::string prefix;
  // A continuation as wide as the line would leave no room: it is then dropped.
  const std::string indent = continuation.size() + 8 < width ? continuation : std::string();
  while (prefix.size() + rest.size() > width) {
    const std::size_t room = width - prefix.size();
    // Searching up to index room itself finds a space just past the last column that fits: with
    // width 5, "abcde fgh" gives "abcde" and then "fgh".
    std::size_t space = rest.rfind(' ', room);
    // A space at the start would give an empty line: look for the next one instead.
    if (space == 0 || space == std::string::npos) {
      lines.push_back(prefix + rest.substr(0, room));
      rest = rest.substr(room);
    } else {
      lines.push_back(prefix + rest.substr(0, space));
      rest = rest.substr(space + 1);
    }
    prefix = indent;
  }
  lines.push_back(prefix + rest);
  return lines;
}

namespace {

constexpr std::size_t kMargin = 2;  // before the first column and between columns

std::string cut(const std::string& field, std::size_t width) {
  if (field.size() <= width) return field;
  const std::size_t marker = std::strlen(kCutMarker);
  if (width <= marker) return field.substr(0, width);
  return field.substr(0, width - marker) + kCutMarker;
}

}  // namespace

std::vector<std::string> table_lines(const std::vector<std::vector<std::string>>& table,
                                     std::size_t width) {
  std::vector<std::size_t> widths;
  for (const auto& row : table) {
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::vector<std::size_t> floors(widths.size(), 0);
  if (!table.empty()) {
    for (std::size_t i = 0; i < table.front().size(); ++i) {
      // Four columns at least, so a cut field keeps one character before the marker.
      floors[i] = std::max<std::size_t>(table.front()[i].size(), std::strlen(kCutMarker) + 1);
    }
  }
  auto total = [&] {
    std::size_t sum = 0;
    for (const std::size_t w : widths) sum += kMargin + w;
    return sum;
  };
  // Narrow the widest column that can still give, one column at a time.
  while (total() > width) {
    std::size_t widest = widths.size();
    for (std::size_t i = 0; i < widths.size(); ++i) {
      // Strictly greater, so the leftmost of equal columns gives first: with short headings, 30
      // and 50 in a width of 60 become 28 and 28.
      if (widths[i] > floors[i] && (widest == widths.size() || widths[i] > widths[widest])) widest = i;
    }
    // No column can give any more: the lines stay wider than asked.
    if (widest == widths.size()) break;
    --widths[widest];
  }
  std::vector<std::string> lines;
  for (const auto& row : table) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string field = cut(row[i], widths[i]);
      line += std::string(kMargin, ' ') + field;
      if (i + 1 < row.size()) line += std::string(widths[i] - field.size(), ' ');
    }
    lines.push_back(line);
  }
  if (table.size() == 1) lines.push_back(std::string(kMargin, ' ') + "(none)");
  return lines;
}

std::string local_time(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&time, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return stamp;
}

}  // namespace tavrin::ctl
