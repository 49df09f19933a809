// How long a node waits for what: every deadline, pause and interval of the node that the network
// file can set ([nodes.NAME.timings]), with the values a node runs with when the file says
// nothing. The node's parts read their own fields; nothing here starts a timer.
//
// A wait is a whole number of milliseconds. The network file writes one as an integer of seconds
// or as a string of digits with "ms" or "s" ("250ms", "5s"); duration_text shows one the same
// way in the node's log lines and messages ("5 s", "250 ms").
#pragma once

#include <chrono>
#include <string>

namespace tavrin::config {

struct Timings {
  using Wait = std::chrono::milliseconds;

  // Links. A connection from its start to the end of its handshake; an accepted connection,
  // to its first byte; a refused connection, for its refusal to leave before it is closed
  // anyway; a connect to the partner's link port, for the partner to answer.
  Wait handshake{5000};
  Wait first_byte{2000};
  Wait refusal_linger{1000};
  Wait connect{5000};
  // The pause before a link that is down is tried again: the first one, doubled after each
  // attempt up to the most.
  Wait reconnect_first{100};
  Wait reconnect_most{2000};
  // How often a partner that does not answer, and each kind of refusal at a link port, is noted
  // in the log, at most.
  Wait notice_every{60000};

  // Sessions. An allocation (or a change of session limits) waits this long for a link that is
  // down, and an allocation this long for a session to be free.
  Wait link_wait{5000};
  Wait session_wait{30000};
  // A change of session limits asked here waits this long for the partner's answer; one asked by
  // the partner waits this long for the pair's sessions to be out of use before it is answered.
  Wait cnos_answer{45000};
  Wait cnos_drain{30000};

  // A connect of an X.25 physical link waits this long for the partner to prove itself.
  Wait x25_connect{5000};
  // A process the attach manager started has this long to take its conversation.
  Wait tp_start{60000};
  // A write to the state store waits this long for another writer's lock.
  Wait store_busy{2000};
};

// "5 s" for a whole number of seconds, else "250 ms".
inline std::string duration_text(std::chrono::milliseconds wait) {
  const auto ms = wait.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace tavrin::config
