// DBCS lead-byte tables by code page (dbcs.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zolvane/dbcs.h"
#include "zolvane/return_codes.h"

namespace zolvane {
namespace {

// Gives a caller the DBCS lead-byte ranges of a code page as pairs of first and last byte, closed
// by two zeros. The code page comes from the caller's country record or, when that is null or
// holds 0, from the environment, with 437 as the last resort. A code page without a table entry
// gets just the two zeros.
constexpr std::uint16_t kDefaultCodepage = 437;

struct DbcsTable {
  std::uint16_t codepage;
  unsigned char ranges[6];  // pairs, then two zeros
};

constexpr DbcsTable kTables[] = {
    {932, {0x81, 0x9F, 0xE0, 0xFC, 0, 0}},
    {942, {0x81, 0x9F, 0xE0, 0xFC, 0, 0}},
    {943, {0x81, 0x9F, 0xE0, 0xFC, 0, 0}},
    {936, {0x81, 0xFE, 0, 0, 0, 0}},
    {1381, {0x81, 0xFE, 0, 0, 0, 0}},
    {1386, {0x81, 0xFE, 0, 0, 0, 0}},
    {949, {0x81, 0xFE, 0, 0, 0, 0}},
    {950, {0x81, 0xFE, 0, 0, 0, 0}},
};

}  // namespace

std::uint16_t current_codepage() {
  const char* setting = std::getenv("ZOLVANE_CODEPAGE");
  if (setting == nullptr || *setting == '\0') return kDefaultCodepage;
  char* end = nullptr;
  const long value = std::strtol(setting, &end, 10);
  // Overflow needs no errno test: strtol then returns an extreme of long, which the range check
  // turns away.
  if (*end != '\0' || value <= 0 || value > 65535) return kDefaultCodepage;
  return static_cast<std::uint16_t>(value);
}

}  // namespace zolvane

std::uint16_t DosGetDBCSEv(std::uint16_t length, const zolvane::CountryCode* country,
                           char* buffer) {
  using namespace zolvane;
  if (buffer == nullptr && length != 0) return kInvalidParameter;
  std::uint16_t codepage = country != nullptr ? country->codepage : 0;
  if (codepage == 0) codepage = current_codepage();
  unsigned char table[6] = {0, 0, 0, 0, 0, 0};
  std::size_t table_length = 2;
  for (const DbcsTable& known : kTables) {
    if (known.codepage != codepage) continue;
    std::memcpy(table, known.ranges, sizeof table);
    // The length includes the closing pair: 932 has two ranges and gives 6, 936 has one and gives
    // 4.
    table_length = 2;
    while (table[table_length - 2] != 0) table_length += 2;
    break;
  }
  if (length != 0) std::memcpy(buffer, table, std::min<std::size_t>(length, table_length));
  return kNoError;
}
