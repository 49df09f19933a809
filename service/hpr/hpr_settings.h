// The settings of an HPR/IP link: where each end listens, the LLC SAP, the largest BTU, and the
// timers of its LDLC link station and of its RTP connection. Plain values with the defaults an
// operator meets when the network file leaves them out; the link station and RTP read them and
// never change them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "sna/ip_ports.h"
#include "sna/llc.h"

namespace tavrin::hpr {

// One end of a link: its IPv4 address (a node may take its own 127.0.0.N so that several run on
// one machine with the standard ports) and the first of its five UDP ports.
struct Endpoint {
  std::string address = "127.0.0.1";
  std::uint16_t first_port = sna::kDefaultFirstPort;
  bool operator==(const Endpoint&) const = default;
};

// The largest BTU (an NLP, the information field of a UI frame) either end may announce: the
// XID3 field has 12 bits.
inline constexpr std::uint16_t kMinBtu = 768;
inline constexpr std::uint16_t kMaxBtu = 4095;

struct LdlcSettings {
  // XID, TEST, XID_DONE and DISC commands are sent again after retry_timer, retry_count times,
  // before the station gives up on the partner.
  std::chrono::milliseconds retry_timer{2000};
  unsigned retry_count = 10;
  // Nothing heard for this long: a TEST command asks the partner whether it is there.
  std::chrono::milliseconds liveness_timer{10000};
  // After an activation that failed, the station starts another this much later.
  std::chrono::milliseconds restart_delay{1000};
};

struct RtpSettings {
  // Nothing heard for this long: an idle packet asks the partner for its status; after
  // retry_limit such packets unanswered, the connection has failed.
  std::chrono::milliseconds alive_timer{10000};
  // Data unacknowledged for this long is asked for again (the timer doubles, up to 8 times its
  // first value), at most retry_limit times in a row without progress.
  std::chrono::milliseconds retransmit_timer{500};
  unsigned retry_limit = 8;
  // Bytes sent and not yet acknowledged, at most; and bytes above a gap a receiver keeps.
  std::uint32_t send_window = 512 * 1024;
  std::uint32_t receive_window = 4 * 1024 * 1024;
};

struct LinkSettings {
  Endpoint local;
  Endpoint partner;
  std::uint8_t sap = sna::llc::kDefaultSap;
  std::uint16_t max_btu = 1461;
  // The TG number this end proposes: 0 lets the two ends settle it (see link_station.h).
  std::uint8_t tg_number = 0;
  LdlcSettings ldlc;
  RtpSettings rtp;
  // Whether an Attach whose user the partner says it has already verified is taken as such.
  // The line proves nothing about who sends on it, so by default such a user is dropped and the
  // conversation arrives without security (a program that requires security refuses it).
  bool accept_already_verified = false;
};

}  // namespace tavrin::hpr
