// libFuzzer target for the session mapper: every input is what an HPR/IP partner sends on a
// link whose node has bound a session and started a conversation on it, as a run of RTP
// messages. The mapper must never crash, read out of bounds or leave the pacing rules: it never
// hands the node more unacknowledged data than the node's conversation window.
//
// An input is a run of messages, each a 2-byte length (at most what is left) and that many bytes.
// A message whose length has its top bit set has the session's address written into its TH (when
// it is long enough for one), so that the fuzzer reaches the session's rules and not only the
// address check; one whose length has the next bit set is not a PIU but a node's act, its first
// byte saying which (send data, turn, confirm, error, abend, request to send, end, unbind), on
// the latest conversation the node knows. A fake node answers as a node does: it accepts binds,
// attaches and CNOS, and acknowledges the data it is given.
//
// Built with -DTAVRIN_FUZZ=ON under clang; the normal build links the same body into the corpus
// driver (corpus_driver.cpp), which defines TAVRIN_FUZZ_CORPUS_DRIVER.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <variant>

#include "hpr/session_mapper.h"
#include "sna/piu.h"

namespace {

using namespace tavrin;

constexpr wire::SessionId kSession{1, 2, 3, 4, 5, 6, 7, 8};

[[noreturn]] void broken(const char* why) {
  std::fprintf(stderr, "session mapper: %s\n", why);
  std::abort();
}

struct FakeNode {
  hpr::SessionMapper* mapper = nullptr;
  std::deque<wire::LinkMessage> answers;
  std::map<std::pair<std::uint32_t, bool>, std::size_t> unacknowledged;
  wire::ConversationRef latest{1, false};
  wire::SessionId latest_session = kSession;

  // The node's own act, chosen by the input.
  void act(std::uint8_t which) {
    using K = wire::LinkItemKind;
    static constexpr K kinds[] = {K::kData, K::kSend, K::kConfirm, K::kConfirmSend,
                                  K::kConfirmDealloc, K::kConfirmed, K::kDeallocNormal,
                                  K::kDeallocAbend, K::kProgramError, K::kRequestToSend,
                                  K::kAttachRefused, K::kResourceFailure};
    constexpr std::size_t kKinds = sizeof(kinds) / sizeof(kinds[0]);
    if (which % (kKinds + 2) == kKinds) {
      mapper->from_node(wire::LinkEnd{latest});
    } else if (which % (kKinds + 2) == kKinds + 1) {
      mapper->from_node(wire::LinkUnbind{latest_session});
    } else {
      wire::LinkItem item;
      item.kind = kinds[which % (kKinds + 2)];
      if (item.kind == K::kData) item.data.assign(which, 'D');
      item.flags = which >> 6;
      mapper->from_node(wire::LinkItems{latest, {item}});
    }
  }

  void deliver(wire::LinkMessage&& m) {
    if (auto* bind = std::get_if<wire::LinkBind>(&m)) {
      answers.push_back(wire::LinkBindReply{bind->session, true});
    } else if (auto* attach = std::get_if<wire::LinkAttach>(&m)) {
      latest = attach->conversation;
      latest_session = attach->session;
      wire::LinkItem accepted;
      accepted.kind = wire::LinkItemKind::kAttachAccepted;
      answers.push_back(wire::LinkItems{attach->conversation, {accepted}});
    } else if (auto* cnos = std::get_if<wire::LinkCnos>(&m)) {
      answers.push_back(wire::LinkCnosReply{cnos->request, wire::CnosAnswer::kAccepted});
    } else if (auto* items = std::get_if<wire::LinkItems>(&m)) {
      std::size_t& held = unacknowledged[{items->conversation.number,
                                          items->conversation.from_connector}];
      for (const auto& item : items->items) {
        if (item.kind != wire::LinkItemKind::kData && !item.data.empty()) {
          broken("data in an item that is not a data item");
        }
        if (item.kind == wire::LinkItemKind::kData) held += item.data.size() + wire::kItemCharge;
      }
      if (held > wire::kConversationWindow) broken("data beyond the node's pacing window");
      // Every other batch is taken at once.
      if ((held & 1) == 0) {
        answers.push_back(wire::LinkAck{items->conversation, static_cast<std::uint32_t>(held)});
        held = 0;
      }
    } else if (auto* end = std::get_if<wire::LinkEnd>(&m)) {
      unacknowledged.erase({end->conversation.number, end->conversation.from_connector});
      answers.push_back(wire::LinkEnd{end->conversation});
    }
  }

  void answer() {
    while (!answers.empty()) {
      wire::LinkMessage next = std::move(answers.front());
      answers.pop_front();
      mapper->from_node(next);
    }
  }
};

}  // namespace

int tavrin_fuzz_hpr_session_mapper(const std::uint8_t* data, std::size_t size) {
  FakeNode node;
  hpr::SessionMapper::Identity identity;
  identity.cp_name = "NETA.NODEB";
  hpr::SessionMapper::Events events;
  events.send = [](sna::Bytes&&) {};
  events.deliver = [&node](wire::LinkMessage&& m) { node.deliver(std::move(m)); };
  events.violation = [](const std::string&, std::uint32_t) {};
  hpr::SessionMapper mapper(identity, std::move(events));
  node.mapper = &mapper;
  mapper.link_up();
  // The node binds a session and starts a mapped conversation on it.
  mapper.from_node(wire::LinkBind{kSession, "NETB.LUB", "NETA.LUA", "#INTER", 1024, 4});
  wire::LinkAttach attach;
  attach.conversation = {1, false};
  attach.session = kSession;
  attach.source_lu = "NETB.LUB";
  attach.target_lu = "NETA.LUA";
  attach.mode = "#INTER";
  attach.tp_name = "PAYROLL";
  std::size_t at = 0;
  bool attached = false;
  while (at + 2 <= size) {
    const std::size_t header = (std::size_t{data[at]} << 8) | data[at + 1];
    at += 2;
    const std::size_t length = std::min(header & 0x3FFF, size - at);
    sna::Bytes piu(data + at, data + at + length);
    at += length;
    if ((header & 0x4000) != 0) {
      if (!piu.empty()) node.act(piu[0]);
      node.answer();
      continue;
    }
    if ((header & 0x8000) != 0 && piu.size() >= sna::th::kSize) {
      std::copy(kSession.begin(), kSession.end(), piu.begin() + sna::th::kSessionAddress);
    }
    mapper.from_partner(piu);
    node.answer();
    if (!attached) {
      // Once the partner may have answered the bind.
      mapper.from_node(attach);
      wire::LinkItem record;
      record.data = {'H', 'I'};
      wire::LinkItem send;
      send.kind = wire::LinkItemKind::kSend;
      mapper.from_node(wire::LinkItems{attach.conversation, {record, send}});
      node.answer();
      attached = true;
    }
  }
  mapper.link_down();
  return 0;
}

#ifndef TAVRIN_FUZZ_CORPUS_DRIVER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tavrin_fuzz_hpr_session_mapper(data, size);
}
#endif
