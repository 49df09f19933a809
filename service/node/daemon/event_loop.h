// The node's loop. While work keeps arriving it polls instead of sleeping between events, so a
// program's next verb is taken without the cost of waking the node; after a short quiet spell
// (TAVRIN_NODE_SPIN_US microseconds, by default 500 on a machine with four processors or more and
// none on a smaller one) it blocks as usual. Returns once io is stopped.
#pragma once

#include <asio/io_context.hpp>

namespace tavrin::node {

void run_busy_then_block(asio::io_context& io);

}  // namespace tavrin::node
