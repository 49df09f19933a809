// DosGetDBCSEv by code page setting; DosGetDateTime against the C library's clock; DosSleep.
#include <time.h>

#include <chrono>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "zolvane/datetime.h"
#include "zolvane/dbcs.h"
#include "zolvane/return_codes.h"

namespace zolvane {
namespace {

using testing::EnvTest;

// Checks three calls against values known from outside them: the lead byte table against fixed
// bytes, the date and time against the C library, and sleeps against a steady clock. The code
// page, time zone and sleep divisor come from environment variables, which the tests set just
// before the call. The sleep observer is process-wide state, so the test that installs it also
// takes it out again.
class Dbcs : public EnvTest {};

TEST_F(Dbcs, SingleByteByDefault) {
  env_.unset("ZOLVANE_CODEPAGE");
  unsigned char table[10];
  // The 0xEE fill tells zeros written by the call from bytes it left alone.
  std::memset(table, 0xEE, sizeof table);
  CountryCode current;
  ASSERT_EQ(DosGetDBCSEv(sizeof table, &current, reinterpret_cast<char*>(table)), kNoError);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1], 0);
  EXPECT_EQ(table[2], 0xEE);  // nothing written past the table
  EXPECT_EQ(current_codepage(), 437);
}

TEST_F(Dbcs, CodePage932GivesTheShiftJisLeadBytes) {
  env_.set("ZOLVANE_CODEPAGE", "932");
  unsigned char table[10];
  std::memset(table, 0xEE, sizeof table);
  ASSERT_EQ(DosGetDBCSEv(sizeof table, nullptr, reinterpret_cast<char*>(table)), kNoError);
  // The table is pairs of first and last lead byte, 0x81 to 0x9F and 0xE0 to 0xFC, closed by a
  // pair of zeros.
  const unsigned char expected[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
  EXPECT_EQ(std::memcmp(table, expected, sizeof expected), 0);
  EXPECT_EQ(table[6], 0xEE);
}

// Four bytes hold just the two ranges, so the closing zeros must come from the caller's cleared
// area.
TEST_F(Dbcs, ShortLengthCutsTheTable) {
  env_.set("ZOLVANE_CODEPAGE", "932");
  unsigned char table[10] = {};
  // As HUBWATCH asks: length 4 into a zeroed 10-byte area.
  CountryCode current{0, 0};
  ASSERT_EQ(DosGetDBCSEv(4, &current, reinterpret_cast<char*>(table)), kNoError);
  const unsigned char expected[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(table, expected, sizeof expected), 0);
}

TEST_F(Dbcs, OtherDoubleByteCodePages) {
  for (const char* page : {"936", "949", "950"}) {
    env_.set("ZOLVANE_CODEPAGE", page);
    unsigned char table[10] = {};
    ASSERT_EQ(DosGetDBCSEv(sizeof table, nullptr, reinterpret_cast<char*>(table)), kNoError);
    EXPECT_EQ(table[0], 0x81) << page;
    EXPECT_EQ(table[1], 0xFE) << page;
    EXPECT_EQ(table[2], 0) << page;
    EXPECT_EQ(table[3], 0) << page;
  }
}

TEST_F(Dbcs, AnExplicitCodePageWinsAndBadSettingsAreSingleByte) {
  env_.set("ZOLVANE_CODEPAGE", "850");
  unsigned char table[10] = {};
  // The page in the structure is used although the setting names 850, so the 932 table comes back.
  CountryCode japanese{81, 932};
  ASSERT_EQ(DosGetDBCSEv(sizeof table, &japanese, reinterpret_cast<char*>(table)), kNoError);
  EXPECT_EQ(table[0], 0x81);
  // Trailing text spoils the whole setting: it is not read as 932, and the table starts with its
  // closing zero.
  env_.set("ZOLVANE_CODEPAGE", "932x");
  std::memset(table, 0xEE, sizeof table);
  ASSERT_EQ(DosGetDBCSEv(sizeof table, nullptr, reinterpret_cast<char*>(table)), kNoError);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(DosGetDBCSEv(4, nullptr, nullptr), kInvalidParameter);
}

TEST(DateTime, MatchesTheLocalClock) {
  // The bounds come from the clock the call reads: time() reads a coarser one, which may still
  // be in the second before.
  const auto realtime_seconds = [] {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec;
  };
  DateTime now;
  const time_t before = realtime_seconds();
  ASSERT_EQ(DosGetDateTime(&now), kNoError);
  const time_t after = realtime_seconds();
  struct tm local {};
  localtime_r(&before, &local);
  // If the second changed between the two readings, the call may belong to either one, so the
  // fields are compared only when both agree.
  if (before == after) {
    EXPECT_EQ(now.hours, local.tm_hour);
    EXPECT_EQ(now.minutes, local.tm_min);
    EXPECT_EQ(now.seconds, local.tm_sec);
    EXPECT_EQ(now.day, local.tm_mday);
    EXPECT_EQ(now.month, local.tm_mon + 1);
    EXPECT_EQ(now.year, local.tm_year + 1900);
    EXPECT_EQ(now.weekday, local.tm_wday);
    // tm_gmtoff counts seconds east of UTC and the field counts minutes west. Five hours west is
    // -18000, which gives 300.
    EXPECT_EQ(now.timezone, -local.tm_gmtoff / 60);
  }
  EXPECT_LT(now.hundredths, 100);
  EXPECT_EQ(DosGetDateTime(nullptr), kInvalidParameter);
}

TEST(DateTime, TimezoneIsMinutesWestOfUtc) {
  DateTime east_coast, utc, central_europe;
  {
    testing::ScopedEnv env;
    env.set("TZ", "EST5");
    // localtime_r need not look at TZ again by itself, so each change is followed by tzset.
    tzset();
    DosGetDateTime(&east_coast);
    env.set("TZ", "UTC");
    tzset();
    DosGetDateTime(&utc);
    env.set("TZ", "CET-1");
    tzset();
    DosGetDateTime(&central_europe);
  }
  // Runs after the block has ended the ScopedEnv, so the C library drops the last zone set here.
  tzset();
  // POSIX zone strings count hours west as positive: EST5 gives 300 and CET-1 gives -60.
  EXPECT_EQ(east_coast.timezone, 300);
  EXPECT_EQ(utc.timezone, 0);
  EXPECT_EQ(central_europe.timezone, -60);
}

TEST(Sleep, WaitsAtLeastTheTimeGiven) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DosSleep(60), kNoError);
  // Only the lower bound is checked, since a busy machine may wake the thread late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_EQ(DosSleep(0), kNoError);
}

// The observer is a plain function with no context argument, so it records into a variable at
// namespace scope.
std::vector<std::uint32_t> observed_sleeps;
void observe_sleep(std::uint32_t milliseconds) { observed_sleeps.push_back(milliseconds); }

TEST(Sleep, AnObserverSeesEveryPauseInPlaceOfWaiting) {
  observed_sleeps.clear();
  EXPECT_EQ(set_sleep_observer(observe_sleep), nullptr);
  // An hour each: the test would not end if DosSleep waited.
  EXPECT_EQ(DosSleep(3600000), kNoError);
  EXPECT_EQ(DosSleep(0), kNoError);
  EXPECT_EQ(DosSleep(3600000), kNoError);
  // Setting an observer returns the one before it; null puts real waiting back, which the 20
  // millisecond sleep below confirms.
  EXPECT_EQ(set_sleep_observer(nullptr), observe_sleep);
  EXPECT_EQ(observed_sleeps, (std::vector<std::uint32_t>{3600000, 0, 3600000}));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DosSleep(20), kNoError);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(Sleep, TheDivisorSettingShortensEveryWait) {
  testing::ScopedEnv env;
  env.set(kSleepDivisorVariable, "100000");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DosSleep(3600000), kNoError);  // an hour, divided: 36 milliseconds
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(36));
  EXPECT_EQ(DosSleep(1), kNoError);        // rounded up: still a wait
}

TEST(Sleep, ADivisorSettingOutOfRangeLeavesWaitsAsGiven) {
  // A lenient parse would show up here: taking 10x as 10 would cut the 30 milliseconds to 3 and
  // fail the lower bound.
  for (const char* setting : {"", "1", "0", "-5", "abc", "10x", " 10", "1000001"}) {
    SCOPED_TRACE(setting);
    testing::ScopedEnv env;
    env.set(kSleepDivisorVariable, setting);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DosSleep(30), kNoError);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  }
}

}  // namespace
}  // namespace zolvane
