// DosGetDateTime and DosSleep on the POSIX clocks.
#include <sched.h>
#include <time.h>

#include <cerrno>

#include "zolvane/datetime.h"
#include "zolvane/return_codes.h"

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
  date_time->timezone = static_cast<std::int16_t>(-local.tm_gmtoff / 60);
  date_time->weekday = static_cast<std::uint8_t>(local.tm_wday);
  return kNoError;
}

std::uint16_t DosSleep(std::uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return zolvane::kNoError;
  }
  struct timespec wait {};
  wait.tv_sec = milliseconds / 1000;
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
  return zolvane::kNoError;
}
