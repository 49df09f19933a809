// Binary message files: writer and bounds-checked reader.
#include <algorithm>
#include <cstring>

#include "zolvane/message_file.h"
#include "zolvane/message_format.h"
#include "zolvane/return_codes.h"

namespace zolvane {
namespace {

namespace mf = msgfile;

// Assembles the value low byte first from single bytes, so neither host byte order nor alignment
// matters: bytes 34 12 (hex) give 0x1234.
std::uint16_t get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to unsigned 32 bits before its shift; shifting a promoted int by 24 could
// run into the sign bit.
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Mirror of get32: i = 0 stores the low byte, so 0x01020304 is written as 04 03 02 01.
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The header fields, once they are known to be sane: count entries fit in the image.
bool read_header(const std::uint8_t* image, std::size_t size, std::size_t* count) {
  if (image == nullptr || size < mf::kHeaderSize) return false;
  if (std::memcmp(image + mf::kMagicOffset, mf::kMagic, mf::kMagicWidth) != 0) return false;
  if (get16(image + mf::kVersionOffset) != mf::kVersion) return false;
  // The recorded size must equal the size passed in, so a truncated image and one with extra bytes
  // at the end are both refused.
  if (get32(image + mf::kFileSize) != size) return false;
  const std::size_t entries = get32(image + mf::kCount);
  if (entries > mf::kMaxMessages) return false;
  // Dividing the space left avoids a product that could overflow, and the size test at the top
  // keeps the subtraction from wrapping.
  if (entries > (size - mf::kHeaderSize) / mf::kEntrySize) return false;
  *count = entries;
  return true;
}

// The index must be below the count from read_header, because the position of the entry itself is
// not checked here, just the text range it names. The view points into the image without copying,
// so it is valid only while the image is.
bool read_entry(const std::uint8_t* image, std::size_t size, std::size_t index,
                MessageView* view) {
  const std::uint8_t* entry = image + mf::kHeaderSize + index * mf::kEntrySize;
  const std::size_t offset = get32(entry + mf::kEntryTextOffset);
  const std::size_t length = get32(entry + mf::kEntryTextLength);
  // Testing offset > size first keeps size - offset from wrapping. With size 100 and offset 90, a
  // length of 10 passes and 11 is refused.
  if (length > mf::kMaxTextLength || offset > size || length > size - offset) return false;
  view->number = get16(entry + mf::kEntryNumber);
  view->type = static_cast<char>(entry[mf::kEntryType]);
  view->text = reinterpret_cast<const char*>(image + offset);
  view->length = length;
  return true;
}

}  // namespace

// Works in two passes: the first validates and adds up the size, the second fills the image. On
// failure *error is set and *image is left as it was.
bool encode_message_file(const MessageCatalogue& catalogue, std::vector<std::uint8_t>* image,
                         std::string* error) {
  if (catalogue.component.size() != mf::kComponentWidth) {
    *error = "the component id must be three characters";
    return false;
  }
  if (catalogue.messages.size() > mf::kMaxMessages) {
    *error = "more than 65536 messages";
    return false;
  }
  std::vector<const Message*> sorted;
  sorted.reserve(catalogue.messages.size());
  for (const Message& message : catalogue.messages) sorted.push_back(&message);
  // Sorting puts equal numbers side by side for the duplicate test below, and yields the rising
  // order that check_message_file demands.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Message* a, const Message* b) { return a->number < b->number; });
  std::size_t total = mf::kHeaderSize + sorted.size() * mf::kEntrySize;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0 && sorted[i]->number == sorted[i - 1]->number) {
      *error = "message " + std::to_string(sorted[i]->number) + " is given twice";
      return false;
    }
    if (sorted[i]->text.size() > mf::kMaxTextLength) {
      *error = "message " + std::to_string(sorted[i]->number) + " is longer than 65535 bytes";
      return false;
    }
    total += sorted[i]->text.size();
  }
  // File size and text offsets are stored in 32 bits; since no offset exceeds the total, this one
  // test covers them too.
  if (total > 0xFFFFFFFFu) {
    *error = "the message file would exceed 4 GiB";
    return false;
  }
  image->assign(total, 0);
  std::uint8_t* out = image->data();
  std::memcpy(out + mf::kMagicOffset, mf::kMagic, mf::kMagicWidth);
  put16(out + mf::kVersionOffset, mf::kVersion);
  std::memcpy(out + mf::kComponent, catalogue.component.data(), mf::kComponentWidth);
  put32(out + mf::kCount, static_cast<std::uint32_t>(sorted.size()));
  put32(out + mf::kFileSize, static_cast<std::uint32_t>(total));
  // Texts are packed right after the entry table in entry order, with no terminator between them.
  // If the first text is 5 bytes long, the second starts 5 bytes after it.
  std::size_t text_at = mf::kHeaderSize + sorted.size() * mf::kEntrySize;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    std::uint8_t* entry = out + mf::kHeaderSize + i * mf::kEntrySize;
    put16(entry + mf::kEntryNumber, sorted[i]->number);
    entry[mf::kEntryType] = static_cast<std::uint8_t>(sorted[i]->type);
    put32(entry + mf::kEntryTextOffset, static_cast<std::uint32_t>(text_at));
    put32(entry + mf::kEntryTextLength, static_cast<std::uint32_t>(sorted[i]->text.size()));
    std::memcpy(out + text_at, sorted[i]->text.data(), sorted[i]->text.size());
    text_at += sorted[i]->text.size();
  }
  return true;
}

// An image with zero entries passes. The other readers call this first, and after it passes they
// ignore the results of read_header and read_entry, which cannot fail on the same bytes.
std::uint16_t check_message_file(const std::uint8_t* image, std::size_t size) {
  std::size_t count = 0;
  if (!read_header(image, size, &count)) return kMessageFileCorrupt;
  MessageView previous;
  for (std::size_t i = 0; i < count; ++i) {
    MessageView view;
    if (!read_entry(image, size, i, &view)) return kMessageFileCorrupt;
    // The <= refuses repeated numbers as well as falling ones; the binary search in find_message
    // relies on strictly rising numbers.
    if (i > 0 && view.number <= previous.number) return kMessageFileCorrupt;
    previous = view;
  }
  return kNoError;
}

std::uint16_t find_message(const std::uint8_t* image, std::size_t size, std::uint16_t number,
                           MessageView* found) {
  if (check_message_file(image, size) != kNoError) return kMessageFileCorrupt;
  std::size_t count = 0;
  read_header(image, size, &count);
  std::size_t low = 0;
  // The candidates are the entries from low up to but not including high. For 30 in 10, 20, 30:
  // middle 1 holds 20, so low becomes 2, and middle 2 matches.
  std::size_t high = count;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    MessageView view;
    read_entry(image, size, middle, &view);
    if (view.number == number) {
      *found = view;
      return kNoError;
    }
    if (view.number < number) low = middle + 1;
    else high = middle;
  }
  return kMessageNotFound;
}

// Gives an empty string for a corrupt image. The id is copied by its fixed width, as it has no
// terminator to look for.
std::string message_file_component(const std::uint8_t* image, std::size_t size) {
  if (check_message_file(image, size) != kNoError) return {};
  return std::string(reinterpret_cast<const char*>(image + mf::kComponent), mf::kComponentWidth);
}

// The texts are copied into strings, so the catalogue does not depend on the image afterwards.
// Messages come out in rising order, and a corrupt image leaves the catalogue unchanged.
std::uint16_t decode_message_file(const std::uint8_t* image, std::size_t size,
                                  MessageCatalogue* catalogue) {
  if (check_message_file(image, size) != kNoError) return kMessageFileCorrupt;
  std::size_t count = 0;
  read_header(image, size, &count);
  catalogue->component = message_file_component(image, size);
  catalogue->messages.clear();
  for (std::size_t i = 0; i < count; ++i) {
    MessageView view;
    read_entry(image, size, i, &view);
    catalogue->messages.push_back(Message{view.number, view.type,
                                          std::string(view.text, view.length)});
  }
  return kNoError;
}

}  // namespace zolvane
