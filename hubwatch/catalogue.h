// The message catalogue of APD.MSG and the guarded writer. The catalogue is read once at start
// into fixed slots (apd_messages.h gives each number's table and capacity); a text longer than its
// slot is cut to the capacity. The first message that cannot be retrieved turns the output switch
// off for the rest of the run: from then on nothing is asked of the message file and every guarded
// write writes nothing.
//
// Texts are kept and printed as they are; only messages 0, 1, 5 and 75 are formats, and those go
// through write_number_message, which fills in one integer conversion and shows anything else
// literally, so a message file cannot make the writer read arguments that are not there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "apd_messages.h"

namespace hubwatch {

inline constexpr std::size_t kFetchBufferSize = 500;
inline constexpr std::size_t kFetchBuffers = 4;
inline constexpr std::size_t kDbcsTableSize = 10;
inline constexpr std::uint16_t kDbcsTableRequest = 4;  // the length given to DosGetDBCSEv

struct Catalogue {
  bool output_on = true;
  const char* file_name = apd::kFileName;  // tests name another file

  std::array<std::array<char, apd::kLongCapacity + 1>, apd::kLongSlots> long_slots{};
  std::array<std::array<char, apd::kMediumCapacity + 1>, apd::kFirstMediumSlots> first_medium{};
  std::array<std::array<char, apd::kShortCapacity + 1>, apd::kShortSlots> short_slots{};
  std::array<std::array<char, apd::kMediumCapacity + 1>, apd::kSecondMediumSlots> second_medium{};

  // A retrieved text stays valid until three more have been retrieved.
  std::array<std::array<char, kFetchBufferSize>, kFetchBuffers> fetch{};
  std::size_t last_fetch = kFetchBuffers - 1;

  std::array<std::uint8_t, kDbcsTableSize> dbcs{};
  bool dbcs_loaded = false;

  // The number's slot (zero-terminated, at most its capacity), or nullptr outside the catalogue.
  // A label may be cut in place through it.
  char* slot(unsigned number);
};

// Clears every slot, then retrieves every number of the catalogue in ascending order into its
// slot.
void load_catalogue(Catalogue& catalogue);

// The text of the number in the next fetch buffer: empty while output is off, when the retrieval
// fails (which turns output off) or when the text is shorter than its two-byte line end.
const char* get_message(Catalogue& catalogue, unsigned number);

// Processes the escapes of a text in place, up to and including its terminating zero; length is
// the number of bytes before that zero.
void unescape_message(Catalogue& catalogue, char* text, std::size_t length);

// Whether the byte opens a double-byte character of the current code page. The lead-byte table
// is read from DosGetDBCSEv on the first call.
bool is_dbcs_lead_byte(Catalogue& catalogue, std::uint8_t byte);

// printf to standard output while output is on; the number of characters written, or -1 while it
// is off (nothing written).
int write_guarded(const Catalogue& catalogue, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Shows a format message with its one integer argument, through write_guarded. The first
// conversion of d, i, o, u, x or X (flags, width, precision and length modifiers as printf takes
// them) shows the value; "%%" shows a percent sign; every other '%' is shown as it is.
int write_number_message(const Catalogue& catalogue, const char* text, std::uint64_t value);

// The number's slot text, written unchanged through write_guarded.
int show_message(Catalogue& catalogue, unsigned number);

// The number's slot text, or "" outside the catalogue.
const char* slot_text(Catalogue& catalogue, unsigned number);

}  // namespace hubwatch
