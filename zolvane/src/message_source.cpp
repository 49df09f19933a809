// Message source parser and writer (format in message_source.h). One cursor walks the source;
// every function takes it, reads what it needs, and reports the line of any error.
#include <cctype>
#include <set>

#include "zolvane/message_source.h"

namespace zolvane {
namespace {

// A forward reader over a view it does not own, so the source text must outlive it. The line
// number moves in skip_line_end alone; a line end consumed through take() would not be counted.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool at_end() const { return at_ >= text_.size(); }
  // The '\0' given at the end looks the same as a NUL byte in the source, so loops that must tell
  // them apart ask at_end().
  char peek() const { return at_end() ? '\0' : text_[at_]; }
  char peek_next() const { return at_ + 1 < text_.size() ? text_[at_ + 1] : '\0'; }
  std::size_t line() const { return line_; }

  // A line end here: LF, or CR LF.
  bool at_line_end() const { return peek() == '\n' || (peek() == '\r' && peek_next() == '\n'); }
  // CR LF is consumed as one line end and counted once. At the end of the source this does
  // nothing.
  void skip_line_end() {
    if (peek() == '\r') ++at_;
    if (peek() == '\n') {
      ++at_;
      ++line_;
    }
  }
  // There is no bounds check here: the caller must already know that a character is left.
  char take() { return text_[at_++]; }
  void skip_blanks() {
    while (peek() == ' ' || peek() == '\t') ++at_;
  }
  void skip_rest_of_line() {
    while (!at_end() && !at_line_end()) ++at_;
    skip_line_end();
  }
  // True when only blanks, then a line end or the end, remain on this line.
  bool rest_is_blank() const {
    // Looks ahead with its own index, so the cursor stays where it is.
    std::size_t i = at_;
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
    return i >= text_.size() || text_[i] == '\n' ||
           (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n');
  }
  // The first non-blank character of the current line from here ('\0' for none).
  char first_nonblank() const {
    std::size_t i = at_;
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
    if (i >= text_.size() || text_[i] == '\n' || text_[i] == '\r') return '\0';
    return text_[i];
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

// Returning false lets a parser function record the error and leave in one return statement.
bool fail(SourceError* error, std::size_t line, std::string what) {
  error->line = line;
  error->what = std::move(what);
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one escape after its backslash and appends the byte it stands for.
bool read_escape(Cursor& in, std::string* text, SourceError* error) {
  // read_quoted_piece deals with both cases before calling, so this refusal takes effect for bare
  // text, where a backslash cannot join lines.
  if (in.at_end() || in.at_line_end()) return fail(error, in.line(), "backslash at end of line");
  const char c = in.take();
  switch (c) {
    case 'r': *text += '\r'; return true;
    case 'n': *text += '\n'; return true;
    case 't': *text += '\t'; return true;
    case 'a': *text += '\a'; return true;
    case 'b': *text += '\b'; return true;
    case 'f': *text += '\f'; return true;
    case 'v': *text += '\v'; return true;
    case 'e': *text += '\x1B'; return true;
    case '\\': case '"': case '\'': case '?': *text += c; return true;
    // Takes exactly two digits, where C would take as many as follow: \x411 is the byte 0x41 and
    // then the character '1'.
    case 'x': {
      const int high = hex_value(in.peek());
      const int low = hex_value(in.peek_next());
      if (high < 0 || low < 0) return fail(error, in.line(), "\\x needs two hex digits");
      in.take();
      in.take();
      *text += static_cast<char>(high * 16 + low);
      return true;
    }
    default:
      break;
  }
  // One to three octal digits: \101 is 1*64 + 0*8 + 1 = 65, the letter A. Three digits can reach
  // 511, hence the range test; \400 is 256 and is refused.
  if (c >= '0' && c <= '7') {
    int value = c - '0';
    for (int digits = 1; digits < 3 && in.peek() >= '0' && in.peek() <= '7'; ++digits)
      value = value * 8 + (in.take() - '0');
    if (value > 0xFF) return fail(error, in.line(), "octal escape above \\377");
    *text += static_cast<char>(value);
    return true;
  }
  return fail(error, in.line(), std::string("unknown escape \\") + c);
}

// Bare text runs to the line end, which is consumed but not stored. Semicolons, quotes and
// trailing blanks count as text here, and an empty text is accepted.
bool read_bare_text(Cursor& in, std::string* text, SourceError* error) {
  while (!in.at_end() && !in.at_line_end()) {
    const char c = in.take();
    if (c == '\\') {
      if (!read_escape(in, text, error)) return false;
    } else {
      *text += c;
    }
  }
  in.skip_line_end();
  return true;
}

// One quoted piece, the cursor on its opening quote.
bool read_quoted_piece(Cursor& in, std::string* text, SourceError* error) {
  // Remembered so that a missing closing quote is reported where the text opened rather than at
  // the end of the source.
  const std::size_t opened_at = in.line();
  in.take();
  for (;;) {
    if (in.at_end()) return fail(error, opened_at, "quoted text is not closed");
    // A line end inside quotes is stored as CR LF whichever form the source uses, so the message
    // does not depend on how the source was saved.
    if (in.at_line_end()) {
      in.skip_line_end();
      *text += "\r\n";
      continue;
    }
    const char c = in.take();
    if (c == '"') return true;
    if (c != '\\') {
      *text += c;
      continue;
    }
    // Must come before read_escape, which treats a backslash at the line end as an error.
    if (in.at_line_end()) {
      in.skip_line_end();  // a backslash-newline joins the lines
      continue;
    }
    if (in.at_end()) return fail(error, opened_at, "quoted text is not closed");
    if (!read_escape(in, text, error)) return false;
  }
}

// Joins adjacent pieces into one text, whether they share a line or continue on the next one: "ab"
// "cd" gives abcd with nothing in between.
bool read_quoted_text(Cursor& in, std::string* text, SourceError* error) {
  for (;;) {
    if (!read_quoted_piece(in, text, error)) return false;
    in.skip_blanks();
    if (in.peek() == '"') continue;
    if (in.peek() == ';' || in.rest_is_blank()) {
      in.skip_rest_of_line();
      // Looks at the next line without moving. If it does not begin with a quote, the cursor stays
      // at its start for next_content_line; a blank or comment line therefore ends the text.
      if (in.first_nonblank() == '"') {
        in.skip_blanks();
        continue;
      }
      return true;
    }
    return fail(error, in.line(), "unexpected characters after a quoted text");
  }
}

// Refusing '\0' also catches the end of the source, since peek() returns it there.
// format_message_source applies the same test, so a type it writes can be read back.
bool is_type_char(char c) {
  return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0';
}

// Reads an entry such as 12 E: text. The message is filled once the part up to the colon is valid,
// so an error later in the text leaves it partly filled.
bool read_entry(Cursor& in, Message* message, SourceError* error) {
  in.skip_blanks();
  const std::size_t line = in.line();
  if (!std::isdigit(static_cast<unsigned char>(in.peek())))
    return fail(error, line, "expected a message number");
  unsigned long number = 0;
  while (std::isdigit(static_cast<unsigned char>(in.peek()))) {
    number = number * 10 + static_cast<unsigned long>(in.take() - '0');
    // Testing after each digit stops a long run of digits before the number can overflow; the
    // largest value reached is 655359.
    if (number > 65535) return fail(error, line, "message number above 65535");
  }
  if (in.peek() != ' ' && in.peek() != '\t')
    return fail(error, line, "expected a blank after the message number");
  in.skip_blanks();
  if (!is_type_char(in.peek())) return fail(error, line, "expected a one-character type");
  const char type = in.take();
  if (in.peek() != ':') return fail(error, line, "expected ':' right after the one-character type");
  in.take();
  // Blanks after the colon are dropped, so a text that starts with a blank has to be quoted or
  // start with an escape.
  in.skip_blanks();
  message->number = static_cast<std::uint16_t>(number);
  message->type = type;
  message->text.clear();
  // Only a quote in first position selects the quoted form.
  if (in.peek() == '"') return read_quoted_text(in, &message->text, error);
  return read_bare_text(in, &message->text, error);
}

// The id ends at a blank, a semicolon or the line end, and a comment may follow it. *component is
// assigned only after the whole line is accepted.
bool read_component(Cursor& in, std::string* component, SourceError* error) {
  in.skip_blanks();
  const std::size_t line = in.line();
  std::string id;
  while (!in.at_end() && !in.at_line_end() && in.peek() != ' ' && in.peek() != '\t' &&
         in.peek() != ';')
    id += in.take();
  bool ok = id.size() == 3;
  // The cast matters because isalnum is undefined for negative char values.
  for (char c : id) ok = ok && std::isalnum(static_cast<unsigned char>(c));
  if (!ok) return fail(error, line, "the first line must be a three-character component id");
  in.skip_blanks();
  if (!in.at_end() && !in.at_line_end() && in.peek() != ';')
    return fail(error, line, "unexpected characters after the component id");
  in.skip_rest_of_line();
  *component = id;
  return true;
}

// Skips blank and comment lines; false at the end of the source.
bool next_content_line(Cursor& in) {
  // On true the cursor is still at the start of the content line, before its leading blanks, which
  // the entry and component readers skip themselves.
  while (!in.at_end()) {
    const char first = in.first_nonblank();
    if (first != '\0' && first != ';') return true;
    in.skip_rest_of_line();
  }
  return false;
}

// Escapes the bytes from from up to but not including to, in forms read_escape understands.
void append_escaped(std::string* out, const std::string& text, std::size_t from, std::size_t to) {
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = from; i < to; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\r': *out += "\\r"; break;
      case '\n': *out += "\\n"; break;
      case '\t': *out += "\\t"; break;
      case '\\': *out += "\\\\"; break;
      case '"': *out += "\\\""; break;
      default:
        // Bytes outside printable ASCII become two hex digits: 0xE9 gives \xE9, from 0xE9 >> 4 =
        // 14 and 0xE9 & 0x0F = 9. Since read_escape takes exactly two digits, a digit that follows
        // in the text is not absorbed.
        if (c >= 0x20 && c < 0x7F) {
          *out += static_cast<char>(c);
        } else {
          *out += "\\x";
          *out += kHex[c >> 4];
          *out += kHex[c & 0x0F];
        }
    }
  }
}

}  // namespace

// Messages are kept in source order. On failure the catalogue holds whatever was read before the
// error, so callers should use it only on true.
bool parse_message_source(std::string_view source, MessageCatalogue* catalogue,
                          SourceError* error) {
  Cursor in(source);
  catalogue->messages.clear();
  if (!next_content_line(in)) return fail(error, in.line(), "no component id");
  if (!read_component(in, &catalogue->component, error)) return false;
  std::set<std::uint16_t> seen;
  while (next_content_line(in)) {
    // Taken before read_entry moves on, because a quoted text can span lines and a duplicate
    // should be reported where its entry starts.
    const std::size_t line = in.line();
    Message message;
    if (!read_entry(in, &message, error)) return false;
    if (!seen.insert(message.number).second)
      return fail(error, line, "message " + std::to_string(message.number) + " is given twice");
    catalogue->messages.push_back(std::move(message));
  }
  return true;
}

// Writes a form that parse_message_source reads. The output is built aside, so *source changes
// only on success. Order is kept as given, and repeated numbers are not looked for.
bool format_message_source(const MessageCatalogue& catalogue, std::string* source,
                           std::string* error) {
  bool id_ok = catalogue.component.size() == 3;
  for (char c : catalogue.component) id_ok = id_ok && std::isalnum(static_cast<unsigned char>(c));
  if (!id_ok) {
    *error = "the component id is not three letters or digits";
    return false;
  }
  std::string out = catalogue.component + "\n";
  for (const Message& message : catalogue.messages) {
    if (!is_type_char(message.type)) {
      *error = "message " + std::to_string(message.number) + " has a type that cannot be written";
      return false;
    }
    const std::string head = std::to_string(message.number) + " " + message.type + ": ";
    out += head;
    const std::string& text = message.text;
    std::size_t from = 0;
    // The test comes last so that an empty text still writes one pair of quotes.
    do {
      // Splits after each CR LF, which stays in its piece in escaped form. For a, CR, LF, b the
      // first piece ends at 3 and the second holds b. A text that ends in CR LF gets no empty last
      // piece, as from then equals the size.
      std::size_t to = text.find("\r\n", from);
      to = to == std::string::npos ? text.size() : to + 2;
      // Lines the continuation up under the first opening quote: the head "12 E: " is 6
      // characters, so 6 spaces. The leading quote is what makes read_quoted_text go on with the
      // same message.
      if (from > 0) out += std::string(head.size(), ' ');
      out += '"';
      append_escaped(&out, text, from, to);
      out += "\"\n";
      from = to;
    } while (from < text.size());
  }
  *source = std::move(out);
  return true;
}

}  // namespace zolvane
