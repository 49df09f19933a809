// Date, time and waiting: DosGetDateTime reads the local clock (the TZ rules of the C library),
// DosSleep suspends the calling thread.
#pragma once

#include <cstdint>

namespace zolvane {

struct DateTime {
  std::uint8_t hours = 0;       // 0-23
  std::uint8_t minutes = 0;     // 0-59
  std::uint8_t seconds = 0;     // 0-59 (60 in a leap second)
  std::uint8_t hundredths = 0;  // 0-99
  std::uint8_t day = 0;         // 1-31
  std::uint8_t month = 0;       // 1-12
  std::uint16_t year = 0;       // e.g. 2024
  std::int16_t timezone = 0;    // minutes west of UTC (UTC+1 is -60, UTC-5 is 300)
  std::uint8_t weekday = 0;     // 0 Sunday to 6 Saturday
};

}  // namespace zolvane

// Fills *date_time with the local date and time. Returns 0, or 87 for a null pointer.
std::uint16_t DosGetDateTime(zolvane::DateTime* date_time);

// Waits at least milliseconds (0 gives up the processor once); signals do not shorten the wait.
// Returns 0.
std::uint16_t DosSleep(std::uint32_t milliseconds);
