// Keeps a kind of event that can repeat without end (a partner that does not answer, strangers
// refused at a link port) to one line in the node's log per interval: it counts each occurrence
// and says which may be logged, the first and then the first after each interval, and how many
// were held back meanwhile.
//
// It is passive: it neither logs nor arms timers; the caller logs what it is told to, and may sum
// up the held-back occurrences at the end of the interval itself (take_held).
#pragma once

#include <chrono>
#include <cstddef>

namespace tavrin::node {

class NoticeThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit NoticeThrottle(Clock::duration every) : every_(every) {}

  // Counts one occurrence; true when it is to be logged now, which starts a new interval, and
  // then counted() is how many occurred since the last line, this one included.
  bool note(Clock::time_point now = Clock::now()) {
    if (now < next_notice_) {
      ++held_;
      return false;
    }
    counted_ = held_ + 1;
    held_ = 0;
    next_notice_ = now + every_;
    return true;
  }
  std::size_t counted() const { return counted_; }

  // Occurrences held back since the last line, and when the interval they fall in ends.
  std::size_t held() const { return held_; }
  Clock::time_point next_notice() const { return next_notice_; }

  // For a summary at the end of the interval: the occurrences held back, no longer held; when
  // there were any, the summary is a line and starts a new interval.
  std::size_t take_held(Clock::time_point now = Clock::now()) {
    const std::size_t held = held_;
    held_ = 0;
    if (held > 0) next_notice_ = now + every_;
    return held;
  }

  // Forgets everything: the next occurrence is logged.
  void reset() {
    held_ = 0;
    counted_ = 0;
    next_notice_ = {};
  }

 private:
  Clock::duration every_;
  std::size_t held_ = 0;
  std::size_t counted_ = 0;
  Clock::time_point next_notice_{};
};

}  // namespace tavrin::node
