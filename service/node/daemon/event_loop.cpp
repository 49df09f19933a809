#include "event_loop.h"

#include <sched.h>

#include <chrono>
#include <cstdlib>

namespace tavrin::node {

void run_busy_then_block(asio::io_context& io) {
  using Clock = std::chrono::steady_clock;
  // On a machine with few processors the loop sleeps at once: polling would take the processor
  // from the programs the node waits for.
  const char* text = std::getenv("TAVRIN_NODE_SPIN_US");
  cpu_set_t allowed;
  const bool many = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) >= 4;
  const int default_spin = many ? 500 : 0;
  const auto kSpin = std::chrono::microseconds(text != nullptr ? std::atoi(text) : default_spin);
  auto last_work = Clock::now();
  while (!io.stopped()) {
    if (io.poll() > 0) {
      last_work = Clock::now();
      continue;
    }
    if (Clock::now() - last_work < kSpin) continue;
    io.run_one();
    last_work = Clock::now();
  }
}

}  // namespace tavrin::node
