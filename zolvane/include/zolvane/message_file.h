// Reading and writing binary message files (format in message_format.h). mkmsgf writes them;
// DosGetMessage reads files and bound message segments with the same reader. This unit only
// converts between bytes and messages; it knows nothing of search paths or inserts (messages.h).
//
// Every read is bounds-checked: a truncated, corrupt or foreign image gives kMessageFileCorrupt,
// never a read outside the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zolvane {

struct Message {
  std::uint16_t number = 0;
  char type = 'I';   // one character, any byte value; stored, not part of the text
  std::string text;  // exactly the bytes DosGetMessage returns (before inserts)
};

struct MessageCatalogue {
  std::string component;          // three characters, e.g. "APX"
  std::vector<Message> messages;  // any order; numbers must be distinct
};

// A message inside an image; text points into the image and lives as long as it does.
struct MessageView {
  std::uint16_t number = 0;
  char type = 0;
  const char* text = nullptr;
  std::size_t length = 0;
};

// Builds the image of a catalogue (the index sorted by number). Returns false with a reason for a
// component that is not three characters, a repeated number, or a text over 65535 bytes.
bool encode_message_file(const MessageCatalogue& catalogue, std::vector<std::uint8_t>* image,
                         std::string* error);

// Checks a whole image. Returns 0, or kMessageFileCorrupt (319).
std::uint16_t check_message_file(const std::uint8_t* image, std::size_t size);

// Finds one number. Returns 0, kMessageNotFound (317), or kMessageFileCorrupt (319) when the
// image does not pass check_message_file.
std::uint16_t find_message(const std::uint8_t* image, std::size_t size, std::uint16_t number,
                           MessageView* found);

// The three-character component id of an image that passes check_message_file ("" otherwise).
std::string message_file_component(const std::uint8_t* image, std::size_t size);

// Decodes every message, in ascending number order. Returns 0 or kMessageFileCorrupt.
std::uint16_t decode_message_file(const std::uint8_t* image, std::size_t size,
                                  MessageCatalogue* catalogue);

}  // namespace zolvane
