/*
 * Keeps one line buffer and a write column that can stand inside it, so bytes after a carriage
 * return or backspace replace what is there and a longer tail stays: "100%", a carriage return and
 * "5" give "500%".
 */
#include "terminal_lines.h"

namespace tavrin::ctl {

void TerminalLines::feed(std::string_view bytes) {
  for (const char c : bytes) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and turn into '?'.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      sink_(line_);
      line_.clear();
      column_ = 0;
      open_ = false;
      continue;
    }
    open_ = true;
    if (c == '\r') {
      column_ = 0;
      continue;
    }
    if (c == '\b') {
      if (column_ > 0) --column_;
      continue;
    }
    const char shown = (byte < 0x20 && c != '\t') || byte == 0x7f ? '?' : c;
    if (column_ < line_.size()) {
      line_[column_] = shown;
    } else {
      line_.push_back(shown);
    }
    ++column_;
  }
}

void TerminalLines::finish() {
  if (open_) sink_(line_);
  line_.clear();
  column_ = 0;
  open_ = false;
}

}  // namespace tavrin::ctl
