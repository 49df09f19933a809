// A UDP relay between two HPR/IP nodes that spoils the line between them as a bad network would:
// it drops, duplicates, reorders and delays datagrams, each by its own chance, and can fall
// silent altogether. Each node names the relay's side that faces it as its partner's address:
// the relay listens on the five ports of side_a (for node A) and of side_b (for node B), and a
// datagram that A sends to side_a leaves from side_b's port of the same offset to B, and back.
//
// The relay runs on a thread of its own from start() until stop() (or its destruction); its
// counters can be read from any thread. It keeps a datagram it delays or holds back for
// reordering in memory only as long as that takes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace tavrin::test {

struct Impairments {
  double drop = 0.0;       // chance a datagram is lost
  double duplicate = 0.0;  // chance it goes twice
  double reorder = 0.0;    // chance it is held back until the next one has gone
  double delay = 0.0;      // chance it is held for up to max_delay_ms
  int max_delay_ms = 20;
  std::uint32_t seed = 1;  // the same seed spoils the same way
};

struct RelayEnd {
  std::string address;  // IPv4
  int first_port = 0;
};

class UdpImpairmentRelay {
 public:
  // node_a and node_b: where the nodes listen; side_a and side_b: where the relay listens for
  // each (all with five ports from first_port).
  UdpImpairmentRelay(RelayEnd node_a, RelayEnd side_a, RelayEnd node_b, RelayEnd side_b,
                     Impairments impairments);
  ~UdpImpairmentRelay();

  // Binds the ten ports and starts the thread; false, with why, when a port cannot be bound.
  bool start(std::string& error);
  void stop();

  // While silent, every datagram is dropped (a partner that is gone).
  void set_silent(bool silent) { silent_ = silent; }

  struct Counts {
    std::uint64_t relayed = 0;
    std::uint64_t dropped = 0;
    std::uint64_t duplicated = 0;
    std::uint64_t reordered = 0;
    std::uint64_t delayed = 0;
  };
  Counts counts() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::thread thread_;
  std::atomic<bool> silent_{false};
};

}  // namespace tavrin::test
