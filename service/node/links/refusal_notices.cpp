/*
 * Each refusal passes through the throttle of its kind: it is logged at once, or kept as the
 * kind's latest line while the throttle counts it. Holding one back arms the single timer that
 * both kinds share. When it fires, the kinds whose interval is over are summed up, and the timer
 * is armed again while a kind still holds something.
 */
#include "refusal_notices.h"

#include <algorithm>

#include "log/node_log.h"

namespace tavrin::node {

RefusalNotices::RefusalNotices(const asio::any_io_executor& executor, std::string port,
                               std::chrono::milliseconds every)
    : timer_(executor),
      port_(std::move(port)),
      strangers_(every, "connection", "connections"),
      named_(every, "connection that named a link of this node",
             "connections that named a link of this node") {}

void RefusalNotices::note(const std::string& line, bool named) {
  if (stopped_) return;
  Kind& kind = named ? named_ : strangers_;
  if (kind.throttle.note()) {
    log_warning(line);
    return;
  }
  kind.last = line;
  arm();
}

void RefusalNotices::stop() {
  // Set first, so that neither note() nor a wait that completes later arms the timer again.
  stopped_ = true;
  armed_ = false;
  timer_.cancel();
  sum_up(true);
}

// The timer runs while a kind holds refusals back, and wakes at the end of the first interval.
void RefusalNotices::arm() {
  if (armed_ || stopped_) return;
  const auto held = [](const Kind& kind) { return kind.throttle.held() > 0; };
  if (!held(strangers_) && !held(named_)) return;
  auto wake = NoticeThrottle::Clock::time_point::max();
  for (const Kind* kind : {&strangers_, &named_}) {
    if (held(*kind)) wake = std::min(wake, kind->throttle.next_notice());
  }
  armed_ = true;
  timer_.expires_at(wake);
  timer_.async_wait([this](const std::error_code& ec) {
    if (ec) return;
    armed_ = false;
    sum_up(false);
    arm();
  });
}

void RefusalNotices::sum_up(bool all) {
  const auto now = NoticeThrottle::Clock::now();
  for (Kind* kind : {&strangers_, &named_}) {
    // At a wake perhaps one kind is due: the other keeps its count until its own interval ends,
    // unless stop() asks for everything.
    if (all || now >= kind->throttle.next_notice()) sum_up(*kind);
  }
}

void RefusalNotices::sum_up(Kind& kind) {
  const std::size_t held = kind.throttle.take_held();
  if (held == 0) return;
  log_warning("links on " + port_ + ": " + std::to_string(held) + " more " +
              (held == 1 ? kind.one : kind.many) +
              " refused since the last notice; the last: " + kind.last);
}

}  // namespace tavrin::node
