#include "catalogue.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "zolvane/dbcs.h"
#include "zolvane/messages.h"

namespace hubwatch {
namespace {

constexpr std::size_t kLineEndWidth = 2;

template <class Slots>
void clear_slots(Slots& slots) {
  for (auto& slot : slots) slot[0] = '\0';
}

}  // namespace

char* Catalogue::slot(unsigned number) {
  if (!apd::in_catalogue(number)) return nullptr;
  const apd::SlotPlace place = apd::kSlotPlaces[number];
  switch (place.table) {
    case apd::Table::kLong: return long_slots[place.index].data();
    case apd::Table::kFirstMedium: return first_medium[place.index].data();
    case apd::Table::kShort: return short_slots[place.index].data();
    case apd::Table::kSecondMedium: return second_medium[place.index].data();
    case apd::Table::kNone: break;
  }
  return nullptr;
}

void load_catalogue(Catalogue& catalogue) {
  clear_slots(catalogue.long_slots);
  clear_slots(catalogue.first_medium);
  clear_slots(catalogue.short_slots);
  clear_slots(catalogue.second_medium);
  for (unsigned number = 0; number <= apd::kLastNumber; ++number) {
    char* slot = catalogue.slot(number);
    if (slot == nullptr) continue;
    const char* text = get_message(catalogue, number);
    const std::size_t length = std::min(std::strlen(text), apd::capacity(number));
    std::memcpy(slot, text, length);
    slot[length] = '\0';
  }
}

const char* get_message(Catalogue& catalogue, unsigned number) {
  catalogue.last_fetch = (catalogue.last_fetch + 1) % kFetchBuffers;
  char* text = catalogue.fetch[catalogue.last_fetch].data();
  text[0] = '\0';
  if (!catalogue.output_on) return text;

  std::uint16_t length = 0;
  const std::uint16_t code =
      DosGetMessage(nullptr, 0, text, static_cast<std::uint16_t>(kFetchBufferSize),
                    static_cast<std::uint16_t>(number), catalogue.file_name, &length);
  if (code != 0) {
    catalogue.output_on = false;
    text[0] = '\0';
    return text;
  }
  // Every text ends with its two-byte line end; one shorter than that is taken as empty.
  if (length < kLineEndWidth) {
    text[0] = '\0';
    return text;
  }
  const std::size_t kept = length - kLineEndWidth;
  text[kept] = '\0';
  unescape_message(catalogue, text, kept);
  return text;
}

void unescape_message(Catalogue& catalogue, char* text, std::size_t length) {
  std::size_t from = 0;
  std::size_t to = 0;
  while (from < length) {
    const char c = text[from];
    if (is_dbcs_lead_byte(catalogue, static_cast<std::uint8_t>(c))) {
      // The pair is copied unchanged; a lead byte right before the end takes the zero with it.
      text[to++] = text[from++];
      if (from == length) break;
      text[to++] = text[from++];
      continue;
    }
    if (c != '\\') {
      text[to++] = text[from++];
      continue;
    }
    if (from + 1 == length) break;  // a backslash before the terminating zero is dropped
    switch (text[from + 1]) {
      case 'n': text[to++] = '\n'; from += 2; break;
      case '\\': text[to++] = '\\'; from += 2; break;
      case '\r':
        // A backslash at the end of a line of the message file joins the next line: the CR and
        // the one character after it (its LF) are dropped with it.
        from = std::min(from + 3, length);
        break;
      default: from += 2; break;  // an unknown escape is dropped whole
    }
  }
  text[to] = '\0';
}

bool is_dbcs_lead_byte(Catalogue& catalogue, std::uint8_t byte) {
  if (!catalogue.dbcs_loaded) {
    catalogue.dbcs_loaded = true;
    const zolvane::CountryCode current{0, 0};
    // The code is not looked at: a failure leaves the table empty.
    DosGetDBCSEv(kDbcsTableRequest, &current, reinterpret_cast<char*>(catalogue.dbcs.data()));
  }
  for (std::size_t i = 0; i + 1 < catalogue.dbcs.size(); i += 2) {
    const std::uint8_t first = catalogue.dbcs[i];
    const std::uint8_t last = catalogue.dbcs[i + 1];
    if (first == 0 && last == 0) break;
    if (byte >= first && byte <= last) return true;
  }
  return false;
}

int write_guarded(const Catalogue& catalogue, const char* format, ...) {
  if (!catalogue.output_on) return -1;
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vprintf(format, arguments);
  va_end(arguments);
  return written;
}

int write_number_message(const Catalogue& catalogue, const char* text, std::uint64_t value) {
  constexpr std::size_t kMaxDigits = 64;  // width and precision beyond this are cut
  std::string shown;
  bool used = false;
  for (const char* p = text; *p != '\0';) {
    if (*p != '%') {
      shown += *p++;
      continue;
    }
    if (p[1] == '%') {
      shown += '%';
      p += 2;
      continue;
    }
    // A conversion: flags, width, precision, length modifiers, then the conversion character.
    const char* q = p + 1;
    std::string flags;
    while (*q != '\0' && std::strchr("-+ #0", *q) != nullptr) flags += *q++;
    unsigned width = 0;
    while (*q >= '0' && *q <= '9') width = std::min(width * 10 + (*q++ - '0'), 1000u);
    bool has_precision = false;
    unsigned precision = 0;
    if (*q == '.') {
      has_precision = true;
      ++q;
      while (*q >= '0' && *q <= '9') precision = std::min(precision * 10 + (*q++ - '0'), 1000u);
    }
    while (*q != '\0' && std::strchr("hlLqjzt", *q) != nullptr) ++q;
    if (used || *q == '\0' || std::strchr("diouxX", *q) == nullptr) {
      shown += *p++;  // not a conversion this writer fills: the '%' is shown as it is
      continue;
    }
    std::string format = "%" + flags + std::to_string(std::min<std::size_t>(width, kMaxDigits));
    if (has_precision) format += "." + std::to_string(std::min<std::size_t>(precision, kMaxDigits));
    const char conversion = *q == 'i' ? 'd' : *q;
    format += "ll";
    format += conversion;
    char digits[2 * kMaxDigits + 32];
    if (conversion == 'd') {
      std::snprintf(digits, sizeof digits, format.c_str(), static_cast<long long>(value));
    } else {
      std::snprintf(digits, sizeof digits, format.c_str(), static_cast<unsigned long long>(value));
    }
    shown += digits;
    used = true;
    p = q + 1;
  }
  return write_guarded(catalogue, "%s", shown.c_str());
}

const char* slot_text(Catalogue& catalogue, unsigned number) {
  const char* slot = catalogue.slot(number);
  return slot == nullptr ? "" : slot;
}

int show_message(Catalogue& catalogue, unsigned number) {
  return write_guarded(catalogue, "%s", slot_text(catalogue, number));
}

}  // namespace hubwatch
