// The refusals at a link port in the node's log: the first of each kind as it is, the rest of an
// interval summed up with their count at its end, none lost, and a stop sums up what is held.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>

#include "links/refusal_notices.h"

namespace tavrin::node {
namespace {

std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

constexpr auto kEvery = std::chrono::milliseconds(200);

// The notes are made on the loop, as the node makes them.
TEST(RefusalNotices, AFloodIsOneLineThenASummaryWithItsCountAtTheEndOfTheInterval) {
  asio::io_context io;
  RefusalNotices notices(io.get_executor(), "127.0.0.1:4002", kEvery);
  std::string at_once;
  testing::internal::CaptureStderr();
  asio::post(io, [&] {
    for (int i = 0; i < 500; ++i) {
      notices.note("link ?: refused 127.0.0.1:" + std::to_string(10000 + i) + ": oversized frame",
                   false);
    }
    for (int i = 0; i < 3; ++i) {
      notices.note("link LINKAB: refused 127.0.0.2:" + std::to_string(20000 + i) +
                       ": wrong proof for link LINKAB",
                   true);
    }
    at_once = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
  });
  // The timer sums each kind up once, and then nothing is left for it to do.
  io.run();
  EXPECT_EQ(line_count(at_once), 2u) << at_once;
  EXPECT_NE(at_once.find("link ?: refused 127.0.0.1:10000: oversized frame\n"), std::string::npos);
  EXPECT_NE(at_once.find("link LINKAB: refused 127.0.0.2:20000: wrong proof"), std::string::npos);
  const std::string summed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(line_count(summed), 2u) << summed;
  EXPECT_NE(summed.find("links on 127.0.0.1:4002: 499 more connections refused since the last "
                        "notice; the last: link ?: refused 127.0.0.1:10499: oversized frame\n"),
            std::string::npos)
      << summed;
  EXPECT_NE(summed.find("links on 127.0.0.1:4002: 2 more connections that named a link of this "
                        "node refused since the last notice; the last: link LINKAB: refused "
                        "127.0.0.2:20002: wrong proof for link LINKAB\n"),
            std::string::npos)
      << summed;

  // A summary starts an interval: what comes in it is held, and a stop sums it up.
  testing::internal::CaptureStderr();
  asio::post(io, [&] {
    notices.note("link ?: refused 127.0.0.1:30000: malformed frame", false);
    notices.stop();
    notices.note("link ?: refused 127.0.0.1:30001: malformed frame", false);
  });
  io.restart();
  io.run();
  const std::string stopped = testing::internal::GetCapturedStderr();
  EXPECT_EQ(line_count(stopped), 1u) << stopped;
  EXPECT_NE(stopped.find("1 more connection refused since the last notice; the last: link ?: "
                         "refused 127.0.0.1:30000: malformed frame\n"),
            std::string::npos)
      << stopped;
}

TEST(RefusalNotices, AfterAQuietIntervalTheNextRefusalIsLoggedAsItIs) {
  asio::io_context io;
  RefusalNotices notices(io.get_executor(), "127.0.0.1:4002", kEvery);
  testing::internal::CaptureStderr();
  asio::post(io, [&] { notices.note("link ?: refused 127.0.0.1:10000: oversized frame", false); });
  asio::steady_timer quiet(io, kEvery * 2);
  quiet.async_wait([&](const std::error_code&) {
    notices.note("link ?: refused 127.0.0.1:10001: oversized frame", false);
  });
  io.run();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(line_count(log), 2u) << log;
  EXPECT_EQ(log.find("more connection"), std::string::npos) << log;
  EXPECT_NE(log.find("127.0.0.1:10001: oversized frame\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace tavrin::node
