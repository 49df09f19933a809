// DosGetDateTime and DosSleep on the POSIX clocks, with the two test settings of DosSleep.
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "zolvane/datetime.h"
#include "zolvane/return_codes.h"

// Reads the realtime clock and splits it into local calendar fields, and sleeps for a number of
// milliseconds. A sleep goes first to the observer, if one is set, and then no waiting happens;
// otherwise the divisor from the environment shortens the time before nanosleep runs. The observer
// is shared between calls and held in an atomic.
std::uint16_t DosGetDateTime(zolvane::DateTime* date_time) {
  using namespace zolvane;
  if (date_time == nullptr) return kInvalidParameter;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  if (localtime_r(&now.tv_sec, &local) == nullptr) return kInvalidParameter;
  date_time->hours = static_cast<std::uint8_t>(local.tm_hour);
  date_time->minutes = static_cast<std::uint8_t>(local.tm_min);
  date_time->seconds = static_cast<std::uint8_t>(local.tm_sec);
  date_time->hundredths = static_cast<std::uint8_t>(now.tv_nsec / 10000000);
  date_time->day = static_cast<std::uint8_t>(local.tm_mday);
  date_time->month = static_cast<std::uint8_t>(local.tm_mon + 1);
  date_time->year = static_cast<std::uint16_t>(local.tm_year + 1900);
  // tm_gmtoff counts seconds east of UTC, so the sign flips: one hour east, 3600, is stored as -60
  // minutes.
  date_time->timezone = static_cast<std::int16_t>(-local.tm_gmtoff / 60);
  date_time->weekday = static_cast<std::uint8_t>(local.tm_wday);
  return kNoError;
}

namespace {

std::atomic<zolvane::SleepObserver> sleep_observer{nullptr};

// The divisor ZOLVANE_SLEEP_DIVISOR sets, 1 when it is unset or not a whole number in range.
std::uint32_t sleep_divisor() {
  const char* setting = std::getenv(zolvane::kSleepDivisorVariable);
  if (setting == nullptr || *setting == '\0') return 1;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(setting, &end, 10);
  // strtoul skips blanks and accepts a minus sign, so the first character must be a digit; "10x"
  // fails at *end.
  if (errno != 0 || *end != '\0' || *setting < '0' || *setting > '9' || value < 2 ||
      value > 1000000) {
    return 1;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

zolvane::SleepObserver zolvane::set_sleep_observer(SleepObserver observer) {
  return sleep_observer.exchange(observer);
}

std::uint16_t DosSleep(std::uint32_t milliseconds) {
  if (const zolvane::SleepObserver observer = sleep_observer.load(); observer != nullptr) {
    observer(milliseconds);
    return zolvane::kNoError;
  }
  const std::uint32_t divisor = sleep_divisor();
  // Rounds up, so that a nonzero sleep never shrinks to a mere yield: 25 ms with divisor 10 waits
  // 3 ms.
  if (divisor > 1) milliseconds = milliseconds / divisor + (milliseconds % divisor != 0 ? 1 : 0);
  if (milliseconds == 0) {
    sched_yield();
    return zolvane::kNoError;
  }
  struct timespec wait {};
  wait.tv_sec = milliseconds / 1000;
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // An interrupted nanosleep leaves the remaining time in wait, so the retry continues the sleep.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
  return zolvane::kNoError;
}
