// The message source format that mkmsgf compiles (tools/mkmsgf/README.md shows it with examples).
// This unit turns source text into a MessageCatalogue and back; it reads and writes no files.
//
// A source is lines of bytes, each ended by LF or CR LF:
//
//   ; A comment: any line whose first non-blank character is ';', and blank lines, are skipped
//   ; (outside a quoted text).
//   APX                                the first other line: the component id, three letters or
//                                      digits (a ';' comment may follow)
//   2 I: APPC Sample Requester Program.\r\n
//   4 E: "Zolvane return code logged by APPC Sample Server = %1."
//   10 I: "  Primary Return Code = "
//   15 1: CPI-C ERROR. Return Code =\x20
//   172 I: "Active\r\n"
//          "Inactive\r\n"
//   20 I: "First line
//   second line"
//
// An entry is NUMBER (decimal, 0 to 65535, blanks before it allowed), one or more blanks, the TYPE
// (exactly one character, any byte but blank, tab, CR, LF and NUL; letters such as I, E, W or
// digits such as 1), a colon right after it, and the text:
//  - Bare text: the first non-blank character after the colon is not '"'. The text runs from it to
//    the end of that line, trailing blanks included, and never spans lines. An entry with nothing
//    after the colon is an empty text.
//  - Quoted text: the first non-blank character after the colon is '"'. The text runs to the
//    closing '"'; a line end inside the quotes is the two bytes CR LF in the text, whatever the
//    source's own line ends. More quoted pieces may follow, on the same line or on lines of their
//    own that start (after blanks) with '"'; they are joined with nothing between them. After the
//    last piece on a line only blanks or a ';' comment may stand.
// In both forms these escapes are processed: \r \n \t \a \b \f \v \e (ESC) \\ \" \' \? \xHH (exactly
// two hex digits) and \0 to \377 (one to three octal digits); any other backslash pair is an
// error. Inside quotes, a backslash at the very end of a line joins the next line with nothing
// between. A text therefore ends in CR LF only where the source says so (\r\n, or a line end
// before the closing quote): a text is stored exactly as written, with or without its closing
// CR LF. Bytes 0x80 to 0xFF are copied as they are; a DBCS character whose second byte is 0x5C
// (the backslash) must be written with \x5C.
// %1 to %9 in a text are insert places for DosGetMessage; the compiler leaves them alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zolvane/message_file.h"

namespace zolvane {

struct SourceError {
  std::size_t line = 0;  // 1-based line of the source where the problem is
  std::string what;
};

// Parses a whole source. Returns false with the first error; *catalogue is then unspecified.
// Repeated numbers are an error.
bool parse_message_source(std::string_view source, MessageCatalogue* catalogue,
                          SourceError* error);

// Writes a catalogue back as source text in the quoted form (one piece per line of the text), so
// that parse_message_source of the result gives the same catalogue. Returns false with a reason
// when a component id or a type cannot be written in the source format.
bool format_message_source(const MessageCatalogue& catalogue, std::string* source,
                           std::string* error);

}  // namespace zolvane
