// Date, time and waiting: DosGetDateTime reads the local clock (the TZ rules of the C library),
// DosSleep suspends the calling thread.
//
// Two settings for tests change DosSleep, both off unless a test turns them on:
// - ZOLVANE_SLEEP_DIVISOR (environment, read at every call): a whole number from 2 to 1000000
//   divides every wait, rounded up, so that a program's long pauses pass quickly in end-to-end
//   runs (45000 with 1000 waits 45 milliseconds). Unset, empty or any other value: waits as given.
// - set_sleep_observer (unit tests, one process): while an observer is set, DosSleep hands it the
//   milliseconds asked for and returns 0 at once without waiting, so a test sees each pause.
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

inline constexpr char kSleepDivisorVariable[] = "ZOLVANE_SLEEP_DIVISOR";

// Called by DosSleep with the milliseconds asked for, in place of waiting.
using SleepObserver = void (*)(std::uint32_t milliseconds);

// Sets the observer (nullptr: DosSleep waits again) and returns the one set before.
SleepObserver set_sleep_observer(SleepObserver observer);

}  // namespace zolvane

// Fills *date_time with the local date and time. Returns 0, or 87 for a null pointer.
std::uint16_t DosGetDateTime(zolvane::DateTime* date_time);

// Waits at least milliseconds (0 gives up the processor once); signals do not shorten the wait.
// Returns 0. The settings above may shorten the wait or replace it.
std::uint16_t DosSleep(std::uint32_t milliseconds);
