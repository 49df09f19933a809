// round_tripper: one conversation of the loops benchmark (loops_bench.cpp). Allocates to the
// partner alias and TP its arguments name, makes one round trip, writes "ready" on standard
// output and waits for standard input to end (the benchmark's gate, closed for every copy at
// once); then makes 100-byte round trips (the record with the permission to send, the echo
// back) for the given number of seconds and writes "<round trips> <microseconds>" on standard
// output. Exits 1 when a verb fails.
//
//   round_tripper PARTNER TP SECONDS
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "appc_requester.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  using tavrin::send_data::kSendAndPrepToReceiveFlush;
  if (argc != 4) {
    std::fprintf(stderr, "usage: round_tripper PARTNER TP SECONDS\n");
    return 2;
  }
  constexpr std::size_t kSmall = 100;
  tavrin::bench::Requester requester;
  auto round_trip = [&requester] {
    return requester.send(kSmall, kSendAndPrepToReceiveFlush) && requester.receive();
  };
  if (!requester.start(argv[1], argv[2]) || !round_trip()) {
    std::printf("failed\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char gate[64];
  while (::read(STDIN_FILENO, gate, sizeof gate) > 0) {
  }
  const auto period = std::chrono::duration<double>(std::atof(argv[3]));
  const auto start = Clock::now();
  long count = 0;
  while (Clock::now() - start < period) {
    if (!round_trip()) {
      std::printf("failed\n");
      return 1;
    }
    ++count;
  }
  const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  std::printf("%ld %lld\n", count, static_cast<long long>(spent.count()));
  std::fflush(stdout);
  requester.send(0, tavrin::send_data::kSendAndDeallocFlush);
  return 0;
}
