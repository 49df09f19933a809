// A partner that holds the link's secret and ignores pacing: a fake NODEA that proves itself to a
// real NODEB, attaches conversations to a TP that no program takes and floods them. The node ends
// each offending session, logs it once, stays within bounded memory and serves its other
// sessions on the same link.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fake_link_peer.h"
#include "tavrin/return_codes.h"
#include "test_network.h"
#include "two_node_network.h"
#include "two_node_peer.h"

namespace tavrin::test {
namespace {

using wire::LinkItem;
using wire::LinkItemKind;

const std::string kQueued =
    "\n[[nodes.NODEB.tps]]\nname = \"QUEUED\"\nstart = \"queue\"\nqueue_timeout = 600\n";
const std::string kEcho = R"("ralloc:ECHO", "recv", "send:pong:6", "end")";

std::string network() {
  std::string text = two_nodes(kQueued + node_tp("NODEB", "ECHO", "appc_script", kEcho));
  for (auto at = text.find("session_limit = 2"); at != std::string::npos;
       at = text.find("session_limit = 2", at)) {
    text.replace(at, 17, "session_limit = 9");
  }
  return text;
}

// Under AddressSanitizer freed memory waits in its quarantine (256 MiB): the node's peak says
// nothing about what it holds there, so only the main build checks it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeaksTell = false;
#else
constexpr bool kPeaksTell = true;
#endif

long peak_resident_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

std::string hex_of(const wire::SessionId& id) {
  std::string out;
  for (const std::uint8_t byte : id) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    out += hex;
  }
  return out;
}

// Reads until a frame satisfies found; false when the connection ends or goes quiet first.
template <typename Found>
bool read_until(FakeLinkPeer& peer, Found found) {
  while (auto message = peer.next(std::chrono::seconds(30))) {
    if (found(*message)) return true;
  }
  return false;
}

bool bind(FakeLinkPeer& peer, const wire::SessionId& session) {
  if (!peer.write(frame_of(wire::LinkBind{session, "NET1.NODEA", "NET1.NODEB", "#INTER", 1024, 8}))) {
    return false;
  }
  return read_until(peer, [&](const wire::LinkMessage& m) {
    const auto* reply = std::get_if<wire::LinkBindReply>(&m);
    return reply != nullptr && reply->session == session && reply->accepted;
  });
}

// A mapped conversation without confirmation, allocated by this side.
bool attach(FakeLinkPeer& peer, const wire::SessionId& session, std::uint32_t number,
            const std::string& tp) {
  const wire::ConversationRef ref{number, true};
  if (!peer.write(frame_of(wire::LinkAttach{ref, session, "NET1.NODEA", "NET1.NODEB", "#INTER", tp,
                                            1, 0}))) {
    return false;
  }
  return read_until(peer, [&](const wire::LinkMessage& m) {
    const auto* items = std::get_if<wire::LinkItems>(&m);
    return items != nullptr && items->conversation == ref && !items->items.empty() &&
           items->items.front().kind == LinkItemKind::kAttachAccepted;
  });
}

LinkItem item_of(LinkItemKind kind, std::size_t bytes = 0) {
  return LinkItem{kind, std::vector<std::uint8_t>(bytes, 0x5A), 0, wire::LinkAbend::kProgram, 0};
}

// Writes frames of items for the conversation without reading what comes back.
bool flood(FakeLinkPeer& peer, std::uint32_t number, const std::vector<LinkItem>& frame_items,
           int frames) {
  const auto frame = frame_of(wire::LinkItems{{number, true}, frame_items});
  for (int i = 0; i < frames; ++i) {
    if (!peer.write(frame)) return false;
  }
  return true;
}

// The node ended the session: its conversation failed with the pacing sense and no retry, and
// the session was unbound.
bool session_ended_for_pacing(FakeLinkPeer& peer, const wire::SessionId& session,
                              std::uint32_t number) {
  bool failed = false, unbound = false;
  return read_until(peer, [&](const wire::LinkMessage& m) {
    if (const auto* items = std::get_if<wire::LinkItems>(&m)) {
      for (const auto& item : items->items) {
        failed |= items->conversation == wire::ConversationRef{number, true} &&
                  item.kind == LinkItemKind::kResourceFailure &&
                  item.sense == rc::kSensePacingError && (item.flags & wire::kItemRetry) == 0;
      }
    }
    if (const auto* unbind = std::get_if<wire::LinkUnbind>(&m)) unbound |= unbind->session == session;
    return failed && unbound;
  });
}

TEST(LinkPacing, APartnerBeyondItsWindowLosesTheSessionAndTheNodeServesTheOthers) {
  struct Flood {
    const char* name;
    const char* logged;            // how the node's log line says what the partner did
    std::vector<LinkItem> items;   // of one frame
    int frames;
  };
  const Flood floods[] = {
      {"records of 128 KiB", "sent beyond its pacing window",
       std::vector<LinkItem>(7, item_of(LinkItemKind::kData, 128 * 1024)), 400},
      {"empty records", "sent beyond its pacing window",
       std::vector<LinkItem>(wire::kMaxLinkItems, item_of(LinkItemKind::kData)), 1500},
      {"abnormal ends", "sent more items than its pacing window allows",
       std::vector<LinkItem>(wire::kMaxLinkItems, item_of(LinkItemKind::kDeallocAbend)), 1500},
      {"data in an indication", "sent data in an item that is not a data item",
       std::vector<LinkItem>(7, item_of(LinkItemKind::kSend, 128 * 1024)), 400},
  };
  TestNetwork net(network(), {"NODEB"});
  ASSERT_TRUE(net.started()) << net.start_log();
  FakeLinkPeer peer = proven_peer(net);
  ASSERT_TRUE(peer.connected());
  const std::string log_path = net.runtime_dir() + "/logs/NODEB.log";
  const pid_t node = static_cast<pid_t>(
      std::strtol(read_file(net.runtime_dir() + "/NODEB.pid").c_str(), nullptr, 10));

  std::uint8_t next = 1;
  for (const auto& f : floods) {
    const wire::SessionId session{next};
    const std::uint32_t number = next++;
    ASSERT_TRUE(bind(peer, session)) << f.name;
    ASSERT_TRUE(attach(peer, session, number, "QUEUED")) << f.name;
    ASSERT_TRUE(flood(peer, number, f.items, f.frames)) << f.name;
    EXPECT_TRUE(session_ended_for_pacing(peer, session, number)) << f.name;
    const long kib = peak_resident_kib(node);
    EXPECT_GT(kib, 0);
    if (kPeaksTell) {
      EXPECT_LT(kib, 256 * 1024) << f.name << ": NODEB peaked at " << kib << " KiB";
    }
    const std::string log = read_file(log_path);
    EXPECT_EQ(count_of(log, "on session " + hex_of(session)), 1u) << f.name << "\n" << log;
    EXPECT_NE(log.find("partner NODEA " + std::string(f.logged) + " on session " + hex_of(session)),
              std::string::npos)
        << f.name << "\n" << log;
  }

  // A second conversation on a session that carries one is refused, and that session ends.
  {
    const wire::SessionId session{next};
    const std::uint32_t number = next++;
    ASSERT_TRUE(bind(peer, session));
    ASSERT_TRUE(attach(peer, session, number, "QUEUED"));
    const wire::ConversationRef second{next++, true};
    ASSERT_TRUE(peer.write(frame_of(
        wire::LinkAttach{second, session, "NET1.NODEA", "NET1.NODEB", "#INTER", "QUEUED", 1, 0})));
    bool refused = false;
    EXPECT_TRUE(read_until(peer, [&](const wire::LinkMessage& m) {
      const auto* items = std::get_if<wire::LinkItems>(&m);
      if (items != nullptr && items->conversation == second) {
        refused = items->items.front().kind == LinkItemKind::kAttachRefused;
        return true;
      }
      return false;
    }));
    EXPECT_TRUE(refused);
    EXPECT_TRUE(session_ended_for_pacing(peer, session, number));
    EXPECT_NE(read_file(log_path).find("attached a conversation to a session in use on session " +
                                       hex_of(session)),
              std::string::npos)
        << read_file(log_path);
  }

  // An attach that names other LUs or another mode than its session was bound with is refused,
  // and that session ends: a partner speaks only for the LUs its sessions bound.
  {
    const wire::LinkAttach misnamed[] = {
        {{}, {}, "NET1.OTHER", "NET1.NODEB", "#INTER", "QUEUED", 1, 0},
        {{}, {}, "NET1.NODEA", "NET1.OTHER", "#INTER", "QUEUED", 1, 0},
        {{}, {}, "NET1.NODEA", "NET1.NODEB", "#BATCH", "QUEUED", 1, 0},
    };
    for (wire::LinkAttach attach : misnamed) {
      const wire::SessionId session{next};
      attach.session = session;
      attach.conversation = wire::ConversationRef{next++, true};
      ASSERT_TRUE(bind(peer, session));
      ASSERT_TRUE(peer.write(frame_of(attach)));
      bool refused = false, unbound = false;
      EXPECT_TRUE(read_until(peer, [&](const wire::LinkMessage& m) {
        const auto* items = std::get_if<wire::LinkItems>(&m);
        if (items != nullptr && items->conversation == attach.conversation) {
          refused = items->items.front().kind == LinkItemKind::kAttachRefused;
        }
        if (const auto* unbind = std::get_if<wire::LinkUnbind>(&m)) {
          unbound |= unbind->session == session;
        }
        return refused && unbound;
      })) << attach.source_lu.text() << " " << attach.target_lu.text() << " " << attach.mode;
      EXPECT_NE(read_file(log_path).find("attached naming other LUs or another mode than its "
                                         "session's on session " + hex_of(session)),
                std::string::npos)
          << read_file(log_path);
    }
  }

  // The link is still up, and a conversation on another session completes: "ping" with the
  // permission to send, answered by "pong" and a normal end.
  const wire::SessionId session{next};
  const std::uint32_t number = next++;
  ASSERT_TRUE(bind(peer, session));
  ASSERT_TRUE(attach(peer, session, number, "ECHO"));
  LinkItem ping = item_of(LinkItemKind::kData);
  ping.data = {'p', 'i', 'n', 'g'};
  ASSERT_TRUE(flood(peer, number, {ping, item_of(LinkItemKind::kSend)}, 1));
  std::string answer;
  bool ended = false;
  EXPECT_TRUE(read_until(peer, [&](const wire::LinkMessage& m) {
    const auto* items = std::get_if<wire::LinkItems>(&m);
    if (items == nullptr || items->conversation != wire::ConversationRef{number, true}) return false;
    for (const auto& item : items->items) {
      if (item.kind == LinkItemKind::kData) answer.append(item.data.begin(), item.data.end());
      ended |= item.kind == LinkItemKind::kDeallocNormal;
    }
    return ended;
  }));
  EXPECT_EQ(answer, "pong");
}

// A change of limits that waits for the sessions of its pair to be out of use is the partner's
// one change of that pair: more of them are answered as pending, neither kept nor logged.
TEST(LinkPacing, ChangesOfLimitsBehindOneThatWaitsAreAnsweredPending) {
  TestNetwork net(network(), {"NODEB"});
  ASSERT_TRUE(net.started()) << net.start_log();
  FakeLinkPeer peer = proven_peer(net);
  const wire::SessionId session{1};
  ASSERT_TRUE(bind(peer, session));
  ASSERT_TRUE(attach(peer, session, 1, "QUEUED"));
  for (std::uint32_t request = 1; request <= 100; ++request) {
    ASSERT_TRUE(peer.write(frame_of(wire::LinkCnos{request, "NET1.NODEA", "NET1.NODEB", "", 0})));
  }
  std::uint32_t pending = 0;
  EXPECT_TRUE(read_until(peer, [&](const wire::LinkMessage& m) {
    const auto* reply = std::get_if<wire::LinkCnosReply>(&m);
    if (reply == nullptr) return false;
    EXPECT_NE(reply->request, 1u);  // it waits for the session
    EXPECT_EQ(reply->answer, wire::CnosAnswer::kPending) << reply->request;
    return ++pending == 99;
  }));
  EXPECT_EQ(count_of(read_file(net.runtime_dir() + "/logs/NODEB.log"), "CNOS from NET1.NODEA"), 1u);
}

}  // namespace
}  // namespace tavrin::test
