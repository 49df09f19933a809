// Messages: DosGetMessage, the message-type query, and the registry of message segments bound
// into a program.
//
// Where a message is looked for, for a file name without a '/':
//   1. the message segments bound into this program for that file name (tavrin_bind_messages in
//      cmake/message_segments.cmake links them in; they register themselves before main);
//   2. the message file of that name in the directory of the running executable
//      (/proc/self/exe), then in ../share/tavrin from there (where an installed copy keeps them:
//      programs in PREFIX/bin, message files in PREFIX/share/tavrin);
//   3. in each directory of the DPATH environment variable, in order (separated by ':' or ';');
//   4. in the current directory.
// File names are matched without regard to case ("cli.msg" finds CLI.MSG), the exact spelling
// first. The first file found is the one used: a number it lacks is 317, it is not looked for
// further along the path. A number that a bound segment lacks is looked for in the file, and is
// 317 when there is no file. A name with a '/' is only that path: no segment, no search.
//
// Message types: every message has a one-character type (I, E, W, a digit such as '1', ...),
// stored in the file. DosGetMessage returns the text alone, with no type, number or component in
// front of it. A log viewer or another tool that wants to show them asks message_info and shows a
// message as its id, the component, the four-digit number and the type ("APC0004E"), followed by
// ": " and the text (message_id formats that id).
//
// A message file is read once per process and kept: later calls use what was read for as long as
// the path found names the same file, unchanged (same device, inode, size and modification time),
// so a file installed anew (or rewritten to another size) is read again. The search along the
// path is made at every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Fetches message message_number of file_name into buffer, with %1 to %9 replaced by the first
// insert_count entries of insert_table (a %n with n above insert_count is left as it is; so is
// any other '%'). The text is NOT zero-terminated: *message_length is the number of bytes placed
// in buffer and the caller ends the text there itself. Nothing is written past buffer_length.
// Returns:
//   0    the whole text is in buffer
//   2    no bound segment and no message file of that name was found
//   87   a null buffer (with a non-zero length), message_length, file_name or insert entry, or an
//        empty file name
//   316  the text is longer than buffer_length: its first buffer_length bytes are in buffer and
//        *message_length is buffer_length
//   317  the number is not in the file
//   318  the file was found but cannot be read
//   319  the file is not a message file, or is truncated or corrupt
//   320  insert_count above 9
// On any code but 0 and 316, *message_length is 0 (when message_length is not null).
std::uint16_t DosGetMessage(const char* const* insert_table, std::uint16_t insert_count,
                            char* buffer, std::uint16_t buffer_length,
                            std::uint16_t message_number, const char* file_name,
                            std::uint16_t* message_length);

namespace zolvane {

struct MessageInfo {
  char component[4] = {};    // the file's three-character component id, zero-terminated
  char type = 0;             // the message's one-character type
  std::uint16_t length = 0;  // the length of the text without inserts
};

// Looks a message up as DosGetMessage does and reports its component, type and length.
// Returns 0, 2, 87, 317, 318 or 319 as DosGetMessage.
std::uint16_t message_info(const char* file_name, std::uint16_t number, MessageInfo* info);

// The type alone; same codes as message_info.
std::uint16_t message_type(const char* file_name, std::uint16_t number, char* type);

// "APC0004E": component, number in four digits (five above 9999), type.
std::string message_id(const MessageInfo& info, std::uint16_t number);

// Registers a bound message segment: a message file image (message_format.h) for file_name.
// The image is not copied and must live for the rest of the program (the generated sources keep
// it in static storage). Registering the same image for the same name again changes nothing.
// Returns false (and registers nothing) for a null or empty name or an image that does not pass
// check_message_file.
bool register_bound_messages(const char* file_name, const std::uint8_t* image, std::size_t size);

}  // namespace zolvane
