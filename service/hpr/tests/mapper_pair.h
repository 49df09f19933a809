// Two session mappers back to back, as the two ends of one HPR/IP link, for the mapper's tests:
// what one end's node sends goes to the partner as PIUs, handed over in order once the call that
// sent them has returned, and what each mapper delivers is kept for the test to take. The PIUs
// each end sent are kept too, so that they can be checked against the frame reference.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hpr/session_mapper.h"

namespace tavrin::hpr::testing {

using K = wire::LinkItemKind;

struct End {
  std::unique_ptr<SessionMapper> mapper;
  std::vector<wire::LinkMessage> delivered;
  std::vector<sna::Bytes> sent;  // PIUs, in order
  std::vector<std::string> violations;
};

class MapperPair : public ::testing::Test {
 public:
  MapperPair() {
    make(a, b, true);
    make(b, a, false);
  }

  // trusting: the end takes a user its partner has already verified (a link's
  // accept_already_verified).
  void make(End& self, End& other, bool connector, bool trusting = true) {
    SessionMapper::Identity identity;
    identity.cp_name = connector ? FqLuName("NETA.NODEA") : FqLuName("NETA.NODEB");
    identity.primary = connector;
    identity.connector = connector;
    identity.accept_already_verified = trusting;
    SessionMapper::Events events;
    events.send = [this, &self, &other](sna::Bytes&& piu) {
      self.sent.push_back(piu);
      wire_.push_back({&other, std::move(piu)});
    };
    events.deliver = [&self](wire::LinkMessage&& m) { self.delivered.push_back(std::move(m)); };
    events.violation = [&self](const std::string& reason, std::uint32_t) {
      self.violations.push_back(reason);
    };
    self.mapper = std::make_unique<SessionMapper>(identity, std::move(events));
    self.mapper->link_up();
  }

  // Both ends afresh, B trusting its partner's verified users or not.
  void reset_ends(bool b_trusting) {
    wire_.clear();
    a = End{};
    b = End{};
    make(a, b, true);
    make(b, a, false, b_trusting);
  }

  // Hands every PIU in flight to its receiver, until none is left.
  void pump() {
    while (!wire_.empty()) {
      auto [to, piu] = std::move(wire_.front());
      wire_.pop_front();
      to->mapper->from_partner(piu);
    }
  }

  void node_sends(End& from, const wire::LinkMessage& m) {
    from.mapper->from_node(m);
    pump();
  }
  void node_sends_items(End& from, wire::ConversationRef ref, std::vector<wire::LinkItem> items) {
    from.mapper->from_node(wire::LinkItems{ref, std::move(items)});
    pump();
  }

  // What the end delivered since the last call, acknowledgements left out.
  std::vector<wire::LinkMessage> take(End& end, bool keep_acks = false) {
    std::vector<wire::LinkMessage> out;
    for (auto& m : end.delivered) {
      if (!keep_acks && std::holds_alternative<wire::LinkAck>(m)) continue;
      out.push_back(std::move(m));
    }
    end.delivered.clear();
    return out;
  }
  // The item kinds of every kItems delivered since the last call.
  std::vector<K> kinds(End& end) {
    std::vector<K> out;
    for (auto& m : take(end)) {
      if (auto* items = std::get_if<wire::LinkItems>(&m)) {
        for (auto& i : items->items) out.push_back(i.kind);
      } else if (std::holds_alternative<wire::LinkEnd>(m)) {
        out.push_back(static_cast<K>(0xEE));  // kEnd
      }
    }
    return out;
  }

  static constexpr K kEndMark = static_cast<K>(0xEE);

  // Binds the pair's session from A (LUA) to B (LUB) on #INTER, B accepting it.
  void bind(std::uint32_t max_ru_size, std::uint32_t pacing_window) {
    node_sends(a, wire::LinkBind{session_, "NETA.LUA", "NETB.LUB", "#INTER", max_ru_size,
                                 pacing_window});
    EXPECT_EQ(take(b).size(), 1u);
    node_sends(b, wire::LinkBindReply{session_, true});
    EXPECT_EQ(take(a).size(), 1u);
  }

  // A's attach of the pair's conversation to tp on that session, without security.
  wire::LinkAttach attach_to(const std::string& tp) const {
    wire::LinkAttach attach;
    attach.conversation = a_ref_;
    attach.session = session_;
    attach.source_lu = "NETA.LUA";
    attach.target_lu = "NETB.LUB";
    attach.mode = "#INTER";
    attach.tp_name = tp;
    return attach;
  }

  // Binds a session from A to B and starts a conversation on it; returns B's name for it.
  wire::ConversationRef start(std::uint8_t type = 1, std::uint8_t sync = 1,
                              wire::LinkSecurity security = wire::LinkSecurity::kNone) {
    bind(32768, 8);
    wire::LinkAttach attach = attach_to("PAYROLL");
    attach.conversation_type = type;
    attach.sync_level = sync;
    attach.security = security;
    if (security != wire::LinkSecurity::kNone) attach.user_id = "CLERK";
    if (security == wire::LinkSecurity::kProgram) attach.password = "SECRET";
    node_sends(a, attach);
    auto in = take(b);
    EXPECT_EQ(in.size(), 1u);
    const auto* got = in.empty() ? nullptr : std::get_if<wire::LinkAttach>(&in[0]);
    EXPECT_NE(got, nullptr);
    if (got == nullptr) return {};
    last_attach_ = *got;
    node_sends_items(b, got->conversation, {item(K::kAttachAccepted)});
    EXPECT_EQ(kinds(a), std::vector<K>{K::kAttachAccepted});
    return got->conversation;
  }

  static wire::LinkItem item(K kind, std::string data = {}) {
    wire::LinkItem i;
    i.kind = kind;
    i.data.assign(data.begin(), data.end());
    return i;
  }

  End a, b;
  std::deque<std::pair<End*, sna::Bytes>> wire_;
  wire::SessionId session_{1, 2, 3, 4, 5, 6, 7, 8};
  wire::ConversationRef a_ref_{42, true};
  wire::LinkAttach last_attach_;
};

}  // namespace tavrin::hpr::testing
