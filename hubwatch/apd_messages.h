// The message numbers of APD.MSG that HUBWATCH shows, and the capacity of the slot each number of
// the catalogue is loaded into. The catalogue holds every number from 0 to kLastNumber except
// kMissingNumber, in four tables: 6 slots of 410 characters, 86 and 323 slots of 80 and 227 slots
// of 50. This header is data only; loading and showing the texts is catalogue.h's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hubwatch::apd {

inline constexpr char kFileName[] = "APD.MSG";
inline constexpr unsigned kLastNumber = 642;
inline constexpr unsigned kMissingNumber = 599;
inline constexpr unsigned kSlotCount = 642;

// Driver and local display.
inline constexpr unsigned kBufferNotObtained = 0;  // format: DosAllocSeg code, unsigned 16-bit
inline constexpr unsigned kBufferNotReleased = 1;  // format: DosFreeSeg code, unsigned 16-bit
inline constexpr unsigned kServiceNotStarted = 2;  // probe answered 0xF004
inline constexpr unsigned kProbeFailed = 4;
inline constexpr unsigned kProbePrimaryRc = 5;     // format: secondary_rc, unsigned 32-bit
inline constexpr unsigned kHeaderFirst = 7;        // 7, 8 and 9
inline constexpr unsigned kHeaderSecond = 8;
inline constexpr unsigned kHeaderThird = 9;
inline constexpr unsigned kHeaderOldLayout = 10;   // second_display_available 0
inline constexpr unsigned kHeaderNewLayout = 11;   // second_display_available 1
inline constexpr unsigned kProbeSecondaryRc = 490;

// Report.
inline constexpr unsigned kFiller = 65;            // at least kLabelColumn characters
inline constexpr unsigned kReportEnd = 66;         // ends every verb failure report
inline constexpr unsigned kUnknownValue = 75;      // format: an enumerated value, unsigned

// Verb failure report.
inline constexpr unsigned kOtherVerb = 471;        // " %04X" with the opcode follows
inline constexpr unsigned kPrimaryRc = 472;
inline constexpr unsigned kSecondaryRc = 473;
inline constexpr unsigned kSenseData = 474;
inline constexpr unsigned kTpStartedVerb = 475;
inline constexpr unsigned kAllocateVerb = 476;
inline constexpr unsigned kSendDataVerb = 478;
inline constexpr unsigned kReceiveAndWaitVerb = 479;
inline constexpr unsigned kDeallocateVerb = 481;
inline constexpr unsigned kPartnerNotConfigured = 483;
inline constexpr unsigned kAllocationError = 484;
inline constexpr unsigned kAllocateNoRetry = 485;   // shown through " %s"
inline constexpr unsigned kAllocateRetry = 486;     // shown through " %s"
inline constexpr unsigned kTpNotAvailableRetry = 487;
inline constexpr unsigned kTpNotAvailableNoRetry = 488;

// Session entry labels.
inline constexpr unsigned kLabelFqLuName = 95;
inline constexpr unsigned kLabelLuAlias = 96;
inline constexpr unsigned kLabelPartnerLuAlias = 107;
inline constexpr unsigned kLabelFqPartnerLuName = 110;
inline constexpr unsigned kLabelModeName = 120;
inline constexpr unsigned kLabelConversationId = 185;
inline constexpr unsigned kLabelSessionId = 193;
inline constexpr unsigned kLabelSessionCorrelator = 198;
inline constexpr unsigned kLabelSendRuSize = 200;
inline constexpr unsigned kLabelReceiveRuSize = 201;
inline constexpr unsigned kLabelSendPacing = 202;
inline constexpr unsigned kLabelReceivePacing = 203;
inline constexpr unsigned kLabelLinkHex = 204;
inline constexpr unsigned kLabelLinkName = 205;
inline constexpr unsigned kLabelDestinationAddress = 206;
inline constexpr unsigned kLabelOriginAddress = 207;
inline constexpr unsigned kLabelAddressAssignor = 208;
inline constexpr unsigned kLabelSessionType = 209;
inline constexpr unsigned kLabelSessionState = 213;
inline constexpr unsigned kLabelPcid = 217;
inline constexpr unsigned kLabelPcidCpName = 218;
inline constexpr unsigned kLabelFmProfile = 219;
inline constexpr unsigned kLabelPacingType = 629;
inline constexpr unsigned kLabelDataBytesSent = 632;
inline constexpr unsigned kLabelDataBytesReceived = 633;
inline constexpr unsigned kLabelDataRusSent = 634;
inline constexpr unsigned kLabelDataRusReceived = 635;
inline constexpr unsigned kLabelControlRusSent = 636;
inline constexpr unsigned kLabelControlRusReceived = 637;

// Session entry values.
inline constexpr unsigned kFmProfileNone = 195;
inline constexpr unsigned kTypeSscpPu = 210;
inline constexpr unsigned kTypeSscpLu = 211;
inline constexpr unsigned kTypeLuLu = 212;
inline constexpr unsigned kStateBinding = 214;
inline constexpr unsigned kStateActive = 215;
inline constexpr unsigned kStateUnbinding = 216;
inline constexpr unsigned kFmProfile18 = 220;
inline constexpr unsigned kFmProfile19 = 221;
inline constexpr unsigned kPacingFixed = 630;
inline constexpr unsigned kPacingAdaptive = 631;

// The four tables of the catalogue.
enum class Table : std::uint8_t { kLong, kFirstMedium, kShort, kSecondMedium, kNone };
inline constexpr std::size_t kLongCapacity = 410;
inline constexpr std::size_t kMediumCapacity = 80;
inline constexpr std::size_t kShortCapacity = 50;
inline constexpr std::size_t kLongSlots = 6;
inline constexpr std::size_t kFirstMediumSlots = 86;
inline constexpr std::size_t kShortSlots = 227;
inline constexpr std::size_t kSecondMediumSlots = 323;

namespace detail {
inline constexpr std::array<unsigned, 6> kLongNumbers = {2, 3, 483, 487, 488, 489};
inline constexpr std::array<unsigned, 13> kShownShortNumbers = {66,  75,  195, 210, 211, 212, 214,
                                                                215, 216, 220, 221, 630, 631};
// The short slots no shown message needs.
inline constexpr unsigned kUnshownShortFirst = 222;
inline constexpr unsigned kUnshownShortLast = 435;

constexpr bool contains(const auto& list, unsigned number) {
  for (unsigned item : list) {
    if (item == number) return true;
  }
  return false;
}
}  // namespace detail

constexpr bool in_catalogue(unsigned number) {
  return number <= kLastNumber && number != kMissingNumber;
}

// The capacity in characters of the number's slot (0 for a number outside the catalogue).
constexpr std::size_t capacity(unsigned number) {
  if (!in_catalogue(number)) return 0;
  if (detail::contains(detail::kLongNumbers, number)) return kLongCapacity;
  if (detail::contains(detail::kShownShortNumbers, number)) return kShortCapacity;
  if (number >= detail::kUnshownShortFirst && number <= detail::kUnshownShortLast) {
    return kShortCapacity;
  }
  return kMediumCapacity;
}

struct SlotPlace {
  Table table = Table::kNone;
  std::uint16_t index = 0;
};

// Where each number's slot lies: the tables are filled in ascending number order; the first
// kFirstMediumSlots numbers of 80 characters go to the first medium table, the rest to the second.
constexpr std::array<SlotPlace, kLastNumber + 1> slot_places() {
  std::array<SlotPlace, kLastNumber + 1> places{};
  std::uint16_t longs = 0, shorts = 0, mediums = 0;
  for (unsigned number = 0; number <= kLastNumber; ++number) {
    switch (capacity(number)) {
      case kLongCapacity: places[number] = {Table::kLong, longs++}; break;
      case kShortCapacity: places[number] = {Table::kShort, shorts++}; break;
      case kMediumCapacity:
        places[number] = mediums < kFirstMediumSlots
                             ? SlotPlace{Table::kFirstMedium, mediums}
                             : SlotPlace{Table::kSecondMedium,
                                         static_cast<std::uint16_t>(mediums - kFirstMediumSlots)};
        ++mediums;
        break;
      default: break;
    }
  }
  return places;
}
inline constexpr std::array<SlotPlace, kLastNumber + 1> kSlotPlaces = slot_places();

constexpr std::size_t slots_in(Table table) {
  std::size_t count = 0;
  for (const SlotPlace& place : kSlotPlaces) count += place.table == table ? 1 : 0;
  return count;
}
static_assert(slots_in(Table::kLong) == kLongSlots);
static_assert(slots_in(Table::kFirstMedium) == kFirstMediumSlots);
static_assert(slots_in(Table::kShort) == kShortSlots);
static_assert(slots_in(Table::kSecondMedium) == kSecondMediumSlots);

// The argument a shown message takes as a format, if any.
enum class Argument : std::uint8_t { kNone, kUnsigned16, kUnsigned32, kUnsignedValue };

struct Shown {
  unsigned number;
  Argument argument;
};

// Every number the program shows.
inline constexpr Shown kShown[] = {
    {0, Argument::kUnsigned16}, {1, Argument::kUnsigned16}, {2, Argument::kNone},
    {4, Argument::kNone},       {5, Argument::kUnsigned32}, {7, Argument::kNone},
    {8, Argument::kNone},       {9, Argument::kNone},       {10, Argument::kNone},
    {11, Argument::kNone},      {65, Argument::kNone},      {66, Argument::kNone},
    {75, Argument::kUnsignedValue},
    {95, Argument::kNone},  {96, Argument::kNone},  {107, Argument::kNone}, {110, Argument::kNone},
    {120, Argument::kNone}, {185, Argument::kNone}, {193, Argument::kNone}, {195, Argument::kNone},
    {198, Argument::kNone}, {200, Argument::kNone}, {201, Argument::kNone}, {202, Argument::kNone},
    {203, Argument::kNone}, {204, Argument::kNone}, {205, Argument::kNone}, {206, Argument::kNone},
    {207, Argument::kNone}, {208, Argument::kNone}, {209, Argument::kNone}, {210, Argument::kNone},
    {211, Argument::kNone}, {212, Argument::kNone}, {213, Argument::kNone}, {214, Argument::kNone},
    {215, Argument::kNone}, {216, Argument::kNone}, {217, Argument::kNone}, {218, Argument::kNone},
    {219, Argument::kNone}, {220, Argument::kNone}, {221, Argument::kNone}, {471, Argument::kNone},
    {472, Argument::kNone}, {473, Argument::kNone}, {474, Argument::kNone}, {475, Argument::kNone},
    {476, Argument::kNone}, {478, Argument::kNone}, {479, Argument::kNone}, {481, Argument::kNone},
    {483, Argument::kNone}, {484, Argument::kNone}, {485, Argument::kNone}, {486, Argument::kNone},
    {487, Argument::kNone}, {488, Argument::kNone}, {490, Argument::kNone}, {629, Argument::kNone},
    {630, Argument::kNone}, {631, Argument::kNone}, {632, Argument::kNone}, {633, Argument::kNone},
    {634, Argument::kNone}, {635, Argument::kNone}, {636, Argument::kNone}, {637, Argument::kNone},
};

}  // namespace hubwatch::apd
