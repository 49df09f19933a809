// The log lines of the connections a link port refused in their handshake, kept to one line per
// interval for each of two kinds: connections that named a link of this node (a partner with the
// wrong secret, say) and all others (strangers), so that a flood of strangers never hides a
// partner's trouble. The first refusal of an interval is logged as it is; the ones after it are
// counted, and at the end of the interval one line sums them up with the last of them.
//
// It logs and arms its own timer on the executor it is given, and knows nothing of connections:
// the listener hands it each refusal's line. stop() logs what is still held and cancels the timer;
// it must be called before the executor's context stops running.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <string>

#include "log/notice_throttle.h"

namespace tavrin::node {

class RefusalNotices {
 public:
  static constexpr auto kEvery = std::chrono::seconds(60);

  // port: the listening address, as the summaries name it.
  RefusalNotices(const asio::any_io_executor& executor, std::string port,
                 std::chrono::milliseconds every = kEvery);

  // One refused connection: `line` is what the log would say of it; named, when it had named a
  // link of this node.
  void note(const std::string& line, bool named);
  // Sums up what is held, and notes nothing more.
  void stop();

 private:
  struct Kind {
    Kind(std::chrono::milliseconds every, const char* one_text, const char* many_text)
        : throttle(every), one(one_text), many(many_text) {}
    NoticeThrottle throttle;
    const char* one;    // what the summary calls one connection of this kind, and several
    const char* many;
    std::string last;   // the line of the last one held back
  };

  void arm();
  void sum_up(bool all);
  void sum_up(Kind& kind);

  asio::steady_timer timer_;
  std::string port_;
  Kind strangers_;
  Kind named_;
  bool armed_ = false;
  bool stopped_ = false;
};

}  // namespace tavrin::node
