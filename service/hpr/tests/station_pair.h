// Two HPR/IP nodes in one test process: each with its five UDP ports on its own loopback address
// (127.0.0.2 and 127.0.0.3) and one run of leased ports, so that tests beside it never meet it.
// The settings are short timers, so that a test of a silent partner ends soon; a test changes
// them before it starts the stations.
#pragma once

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "hpr/link_station.h"
#include "hpr/udp_ports.h"
#include "test_ports.h"

namespace tavrin::hpr::testing {

inline const std::string kAddressA = "127.0.0.2";
inline const std::string kAddressB = "127.0.0.3";
inline const std::string kAddressStranger = "127.0.0.4";

// Runs io until done() holds or the bound passes; whether done() held.
inline bool run_until(asio::io_context& io, const std::function<bool()>& done,
                      std::chrono::seconds bound = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    io.run_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline LinkSettings short_timers(const std::string& local, const std::string& partner, int port) {
  LinkSettings s;
  s.local = {local, static_cast<std::uint16_t>(port)};
  s.partner = {partner, static_cast<std::uint16_t>(port)};
  s.ldlc.retry_timer = std::chrono::milliseconds(100);
  s.ldlc.retry_count = 3;
  s.ldlc.liveness_timer = std::chrono::milliseconds(200);
  s.ldlc.restart_delay = std::chrono::milliseconds(100);
  s.rtp.alive_timer = std::chrono::milliseconds(300);
  s.rtp.retransmit_timer = std::chrono::milliseconds(50);
  s.rtp.retry_limit = 6;
  return s;
}

struct StationRecord {
  int actives = 0;
  int downs = 0;
  std::string last_down;
  std::vector<std::string> notices;
};

class StationPair : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = lease_.take_run(static_cast<int>(sna::kPortCount));
    ASSERT_NE(port_, 0) << lease_.error();
    settings_a_ = short_timers(kAddressA, kAddressB, port_);
    settings_b_ = short_timers(kAddressB, kAddressA, port_);
  }

  // Opens both nodes' ports and makes (does not start) the stations.
  void make_stations() {
    ports_a_ = std::make_unique<UdpPorts>(io_, settings_a_.local);
    ports_b_ = std::make_unique<UdpPorts>(io_, settings_b_.local);
    std::string error;
    ASSERT_TRUE(ports_a_->open(error)) << error;
    ASSERT_TRUE(ports_b_->open(error)) << error;
    a_ = std::make_unique<LinkStation>(io_, *ports_a_, settings_a_,
                                       StationIdentity{"NET1.NODEA", 0x05D00001, "NET1.NODEB"},
                                       events(record_a_, on_nlp_a_));
    b_ = std::make_unique<LinkStation>(io_, *ports_b_, settings_b_,
                                       StationIdentity{"NET1.NODEB", 0x05D00002, partner_of_b_},
                                       events(record_b_, on_nlp_b_));
  }

  LinkStation::Events events(StationRecord& record,
                             std::function<void(sna::ByteView)>& on_nlp) {
    LinkStation::Events e;
    e.active = [&record](const Negotiated&) { ++record.actives; };
    e.down = [&record](const std::string& reason) {
      ++record.downs;
      record.last_down = reason;
    };
    e.notice = [&record](const std::string& what) { record.notices.push_back(what); };
    e.nlp = [&on_nlp](unsigned, sna::ByteView nlp) {
      if (on_nlp) on_nlp(nlp);
    };
    return e;
  }

  bool both_active() { return a_->active() && b_->active(); }

  asio::io_context io_;
  test::PortLease lease_;
  int port_ = 0;
  LinkSettings settings_a_;
  LinkSettings settings_b_;
  std::string partner_of_b_ = "NET1.NODEA";
  std::unique_ptr<UdpPorts> ports_a_;
  std::unique_ptr<UdpPorts> ports_b_;
  std::unique_ptr<LinkStation> a_;
  std::unique_ptr<LinkStation> b_;
  StationRecord record_a_;
  StationRecord record_b_;
  // Where each station's NLPs go (an RTP endpoint's receive).
  std::function<void(sna::ByteView)> on_nlp_a_;
  std::function<void(sna::ByteView)> on_nlp_b_;
  std::uint64_t writer_count_ = 0;  // datagrams traced, for their timestamps
};

}  // namespace tavrin::hpr::testing
