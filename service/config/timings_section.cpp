/*
 * Fills a node's Timings from its timings table by walking kKeys, where each row ties a key to a
 * member pointer and to the bounds handed to the table reader. Once the loop has read the single
 * waits, the one rule that spans two fields is checked, and finish then ends the table. A failure
 * at any step comes back as false, and by then earlier rows may already have changed the caller's
 * Timings.
 */
#include "sections.h"

namespace tavrin::config {
namespace {

using Wait = Timings::Wait;

constexpr Wait kMs{1};
constexpr Wait kSecond{1000};
constexpr Wait kHour{3600 * 1000};
constexpr Wait kDay{24 * 3600 * 1000};

// Every key of [nodes.NAME.timings], the field it sets and the waits it takes.
struct TimingKey {
  const char* key;
  Wait Timings::*field;
  Wait min;
  Wait max;
};

constexpr TimingKey kKeys[] = {
    {"handshake", &Timings::handshake, 100 * kMs, kHour},
    {"first_byte", &Timings::first_byte, 100 * kMs, kHour},
    {"refusal_linger", &Timings::refusal_linger, 10 * kMs, 60 * kSecond},
    {"connect", &Timings::connect, 100 * kMs, kHour},
    {"reconnect_first", &Timings::reconnect_first, 10 * kMs, kHour},
    {"reconnect_most", &Timings::reconnect_most, 10 * kMs, kHour},
    {"notice_every", &Timings::notice_every, 100 * kMs, kDay},
    {"link_wait", &Timings::link_wait, 100 * kMs, kHour},
    {"session_wait", &Timings::session_wait, 100 * kMs, kDay},
    {"cnos_answer", &Timings::cnos_answer, 100 * kMs, kHour},
    {"cnos_drain", &Timings::cnos_drain, 100 * kMs, kHour},
    {"x25_connect", &Timings::x25_connect, 100 * kMs, kHour},
    {"tp_start", &Timings::tp_start, 100 * kMs, kDay},
    {"store_busy", &Timings::store_busy, Wait{0}, kHour},
};

}  // namespace

bool read_timings(TableReader& node_table, Timings& timings) {
  return node_table.table("timings", [&](TableReader& table) {
    for (const TimingKey& timing : kKeys) {
      if (!table.duration(timing.key, timing.min, timing.max, timings.*timing.field)) return false;
    }
    // Waits for the whole loop because either key may be left out: a reconnect_first of 3000 ms
    // against the default reconnect_most of 2000 ms is refused, while equal waits pass.
    if (timings.reconnect_most < timings.reconnect_first) {
      // With no reconnect_most in the table, the clash can only come from reconnect_first, so the
      // error points there.
      return table.fail_at(table.has("reconnect_most") ? "reconnect_most" : "reconnect_first",
                           "reconnect_most (" + duration_text(timings.reconnect_most) +
                               ") is shorter than reconnect_first (" +
                               duration_text(timings.reconnect_first) + ")");
    }
    return table.finish();
  });
}

}  // namespace tavrin::config
