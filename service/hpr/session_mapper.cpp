#include "session_mapper.h"

#include <algorithm>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "hpr/session_rules.h"
#include "sna/bind.h"
#include "sna/choices.h"
#include "sna/cnos.h"
#include "sna/fmh.h"
#include "sna/gds.h"
#include "sna/piu.h"
#include "sna/ru.h"
#include "sna/sense.h"

namespace tavrin::hpr {

using sna::Bytes;
using sna::ByteView;
namespace rules = session_rules;

namespace {

sna::SessionAddress address_of(const wire::SessionId& id) {
  sna::SessionAddress a{};
  std::copy(id.begin(), id.end(), a.begin());
  return a;
}

wire::SessionId id_of(const sna::SessionAddress& a) {
  wire::SessionId id{};
  std::copy(a.begin(), a.end(), id.begin());
  return id;
}

std::uint32_t abend_sense(wire::LinkAbend abend) {
  switch (abend) {
    case wire::LinkAbend::kProgram: return sna::sense::kDeallocateAbendProgram;
    case wire::LinkAbend::kService: return sna::sense::kDeallocateAbendService;
    case wire::LinkAbend::kTimer: return sna::sense::kDeallocateAbendTimer;
  }
  return sna::sense::kDeallocateAbendProgram;
}

bool is_attach_refusal(std::uint32_t sense) {
  switch (sense) {
    case sna::sense::kTpNotRecognised:
    case sna::sense::kTpNotAvailableRetry:
    case sna::sense::kTpNotAvailableNoRetry:
    case sna::sense::kConversationTypeMismatch:
    case sna::sense::kPipNotAllowed:
    case sna::sense::kPipNotSpecifiedCorrectly:
    case sna::sense::kSyncLevelNotSupported:
    case sna::sense::kSecurityNotValid:
      return true;
    default:
      return false;
  }
}

wire::LinkItem item_of(wire::LinkItemKind kind) {
  wire::LinkItem item;
  item.kind = kind;
  return item;
}

// The pacing units of a data item (wire/link_protocol.h).
std::size_t units_of(std::size_t bytes) { return bytes + wire::kItemCharge; }

}  // namespace

struct SessionMapper::State {
  // One conversation on a session, named by the node's link reference.
  struct Conversation {
    wire::ConversationRef ref;
    bool ours = false;    // this node attached it
    bool mapped = true;
    bool sending = false;            // this end may start a chain
    bool bracket_over = false;       // CEB sent or received (and, with RQD1, answered)
    bool attach_pending = false;     // ours: no sign yet that the partner took it
    bool attach_paced = false;       // ours: the Attach asked for the next window (PI)
    bool heard_back = false;         // ours: the partner has said anything on it
    bool purging = false;            // a -RSP(0846) came: the FMH-7 that follows purged our sends
    bool awaiting_response = false;  // we sent RQD1 and wait for its +RSP (confirmed)
    bool ceb_with_response = false;  // ... and that request carried CEB
    bool owe_response = false;       // the partner sent RQD1 and waits for the node's confirmed
    bool owed_ceb = false;           // ... and that request carried CEB
    bool owed_dfc = false;           // ... as a LUSTAT
    std::uint16_t owed_snf = 0;
    bool in_chain = false;     // a partner's chain has begun and not ended
    std::uint16_t chain_snf = 0;  // the SNF of the partner's last request of the chain
    Bytes partial;             // mapped: a record whose segments have not all come
  };

  struct Queued {
    Bytes piu;              // TH without SNF and PI yet
    bool paced = true;      // a normal-flow request: counts against the window
    wire::ConversationRef ref;
    std::size_t units = 0;  // pacing units of the node's data it carries
    bool has_ref = false;
    bool attach = false;    // the FMH-5 that opens the session's conversation
  };

  struct Session {
    wire::SessionId id{};
    bool bound_here = false;
    bool bound = false;
    bool service = false;  // SNASVCMG, the mapper's own: the node does not see it
    FqLuName primary_lu, secondary_lu;
    std::string mode;
    std::uint32_t max_ru = rules::kDefaultRu;
    std::uint8_t window = 1;
    Bytes bind_ru;  // as received, echoed in +RSP(BIND)
    std::uint16_t snf_out = 0;
    std::uint16_t expedited_out = 0;
    std::optional<Conversation> conversation;
    bool unbind_pending = false;  // the node unbound it while its conversation runs
    bool unbinding = false;       // UNBIND sent: what comes is ignored until its response
    // Sending under pacing.
    std::size_t window_left = 0;
    bool first_of_window = true;
    bool ipm_awaited = false;
    std::optional<std::size_t> grant;
    std::deque<Queued> queue;
    // Receiving under pacing.
    std::size_t credit = 0;       // RUs the partner may still send
    bool ipm_owed = false;        // a PI came and its IPM has not gone
    bool attach_hold = false;     // the IPM waits for the node's word on an attach
    std::size_t outstanding = 0;  // units delivered to the node and not acknowledged by it
    // CNOS on this SNASVCMG session.
    std::uint32_t cnos_request = 0;      // the node's number, at the source
    std::optional<sna::Cnos> cnos_wait;  // a request to send once the session is bound
  };

  Identity identity;
  Events events;
  std::list<Session> sessions;  // few per link; found by id; pointers stay valid
  std::uint32_t next_incoming = 1;
  std::uint32_t next_cnos = 1;
  std::map<std::uint32_t, wire::SessionId> cnos_at_target;  // our number -> session
  std::deque<wire::LinkMessage> deliveries;
  bool flushing = false;
  int depth = 0;      // calls of the mapper in progress
  bool down = false;  // link_down came during one of them

  // Every entry point runs inside one: what it delivers goes once the mapper's state is settled.
  struct Entry {
    State& state;
    explicit Entry(State& s) : state(s) { ++state.depth; }
    ~Entry() {
      if (--state.depth == 0) state.settle();
    }
  };

  State(Identity i, Events e) : identity(std::move(i)), events(std::move(e)) {}

  // ---- helpers ----
  Session* find(const wire::SessionId& id) {
    for (auto& s : sessions) {
      if (s.id == id) return &s;
    }
    return nullptr;
  }
  Session* by_conversation(const wire::ConversationRef& ref) {
    for (auto& s : sessions) {
      // The SNASVCMG sessions' conversations are the mapper's own: no node message names them.
      if (!s.service && s.conversation && s.conversation->ref == ref) return &s;
    }
    return nullptr;
  }
  void forget(wire::SessionId id) {  // by value: it may be the session's own
    sessions.remove_if([&](const Session& s) { return s.id == id; });
  }
  // What is left of a session this end unbound: PIUs for it are ignored until the answer.
  void mark_unbinding(wire::SessionId id) {
    forget(id);
    Session gone;
    gone.id = id;
    gone.unbinding = true;
    sessions.push_back(std::move(gone));
  }

  void deliver(wire::LinkMessage&& message) {
    if (!down) deliveries.push_back(std::move(message));
  }
  void settle() {
    if (down) {
      sessions.clear();
      cnos_at_target.clear();
      deliveries.clear();
      down = false;
      return;
    }
    if (flushing) return;
    flushing = true;
    while (!deliveries.empty() && !down) {
      wire::LinkMessage next = std::move(deliveries.front());
      deliveries.pop_front();
      ++depth;
      if (events.deliver) events.deliver(std::move(next));
      --depth;
    }
    flushing = false;
    if (down) settle();
  }
  void deliver_items(const wire::ConversationRef& ref, std::vector<wire::LinkItem>&& items) {
    if (items.empty()) return;
    wire::LinkItems message;
    message.conversation = ref;
    message.items = std::move(items);
    deliver(std::move(message));
  }

  void emit(Bytes&& piu) {
    if (!down && events.send) events.send(std::move(piu));
  }

  sna::Fid5Th th_of(const Session& s, bool expedited, std::uint16_t snf) {
    sna::Fid5Th th;
    th.expedited = expedited;
    th.snf = snf;
    th.session_address = address_of(s.id);
    return th;
  }

  // A session-control request or response, sent at once on the expedited flow.
  void send_sc(Session& s, bool response, bool negative, ByteView ru) {
    sna::Rh rh;
    rh.response = response;
    rh.category = sna::RuCategory::kSc;
    rh.fi = true;
    rh.dr1 = true;
    rh.sdi = negative;
    rh.rti = negative;
    emit(sna::encode_piu(th_of(s, true, 0), rh, ru));
  }
  void send_sc_to(const wire::SessionId& id, bool response, bool negative, ByteView ru) {
    Session temp;
    temp.id = id;
    send_sc(temp, response, negative, ru);
  }

  // A normal-flow request of a conversation: it goes when the pacing window allows.
  void send_request(Session& s, const sna::Rh& rh, Bytes ru, std::size_t units = 0,
                    bool attach = false) {
    Queued q;
    q.attach = attach;
    q.piu = sna::encode_piu(th_of(s, false, 0), rh, ru);
    if (s.conversation) {
      q.ref = s.conversation->ref;
      q.has_ref = true;
    }
    q.units = units;
    s.queue.push_back(std::move(q));
    drain(s);
  }
  // A response or an expedited request: not paced, but after what is queued before it when it
  // answers on the normal flow.
  void send_unpaced(Session& s, Bytes&& piu) {
    if (!s.queue.empty()) {
      Queued q;
      q.piu = std::move(piu);
      q.paced = false;
      s.queue.push_back(std::move(q));
      return drain(s);
    }
    emit(std::move(piu));
  }

  void drain(Session& s) {
    std::map<std::pair<std::uint32_t, bool>, std::size_t> acked;
    std::vector<wire::ConversationRef> refs;
    while (!s.queue.empty()) {
      Queued& q = s.queue.front();
      if (q.paced) {
        if (s.window_left == 0 && s.grant) {
          s.window_left = *s.grant;
          s.grant.reset();
          s.first_of_window = true;
        }
        if (s.window_left == 0) break;
        --s.window_left;
        const std::uint16_t snf = ++s.snf_out;
        q.piu[sna::th::kSnf] = static_cast<std::uint8_t>(snf >> 8);
        q.piu[sna::th::kSnf + 1] = static_cast<std::uint8_t>(snf);
        if (s.first_of_window) {
          q.piu[sna::th::kSize + 1] |= sna::rh::kPacing;
          s.first_of_window = false;
          s.ipm_awaited = true;
          if (q.attach && s.conversation) s.conversation->attach_paced = true;
        }
      }
      if (q.has_ref && q.units > 0) {
        const auto key = std::make_pair(q.ref.number, q.ref.from_connector);
        if (acked[key] == 0) refs.push_back(q.ref);
        acked[key] += q.units;
      }
      Bytes piu = std::move(q.piu);
      s.queue.pop_front();
      emit(std::move(piu));
    }
    // What left the mapper is acknowledged to the node: the partner's pacing now holds it.
    for (const auto& ref : refs) {
      const std::size_t units = acked[{ref.number, ref.from_connector}];
      deliver(wire::LinkAck{ref, static_cast<std::uint32_t>(units)});
    }
  }

  // The largest pacing units one RU of the session can bring the node (a mapped RU of empty
  // records, every record a charge).
  std::size_t worst_units(const Session& s) const {
    return s.max_ru + (s.max_ru / sna::gds::kHeaderSize + 1) * wire::kItemCharge;
  }

  // The RUs the partner may be given now beyond those it may still send: a window, or less
  // when the node holds so much that a window of the worst RUs would overrun its own.
  std::size_t grantable(const Session& s) const {
    const std::size_t room =
        wire::kConversationWindow - std::min(s.outstanding, wire::kConversationWindow);
    const std::size_t fits = room / worst_units(s);
    return fits <= s.credit ? 0 : std::min<std::size_t>(s.window, fits - s.credit);
  }

  void maybe_send_ipm(Session& s) {
    if (!s.ipm_owed || s.attach_hold || s.unbinding) return;
    const std::size_t next = grantable(s);
    if (next == 0) return;  // wait for the node to take what it holds
    s.ipm_owed = false;
    send_ipm(s, sna::IpmType::kSolicited, next);
  }

  // An attach the node took: an unsolicited IPM says so (rules::kAcceptedByIpm).
  void accept_attach(Session& s) {
    if (!s.attach_hold) return;
    s.attach_hold = false;
    send_ipm(s, sna::IpmType::kUnsolicited, 0);
    maybe_send_ipm(s);
  }

  void send_ipm(Session& s, sna::IpmType type, std::size_t next) {
    s.credit += next;
    sna::Ipm ipm;
    ipm.type = type;
    ipm.next_window = static_cast<std::uint16_t>(next);
    sna::Rh rh;
    rh.response = true;
    rh.pi = true;
    emit(sna::encode_piu(th_of(s, sna::choice::kIpmExpedited, 0), rh, sna::encode_ipm(ipm)));
  }

  // ---- the session ends ----
  // Tells the node that the partner's session is gone: its conversation fails first.
  void session_gone(Session& s, std::optional<std::uint32_t> sense) {
    const wire::SessionId id = s.id;
    const bool service = s.service;
    std::optional<Conversation> c = std::move(s.conversation);
    forget(id);
    if (service) return;
    deliver(wire::LinkUnbind{id});
    if (c && !c->bracket_over) {
      wire::LinkItem failure = item_of(wire::LinkItemKind::kResourceFailure);
      if (sense) {
        failure.sense = *sense;
      } else {
        failure.flags = wire::kItemRetry;
      }
      deliver_items(c->ref, {std::move(failure)});
    }
    if (c) deliver(wire::LinkEnd{c->ref});
  }

  // The partner broke the session's rules: UNBIND with the sense that says why, and the node
  // hears that the session failed under its conversation.
  void end_session(Session& s, std::uint32_t sense) {
    send_sc(s, false, false, sna::encode_unbind(sna::unbind_with_sense(sense)));
    const wire::SessionId id = s.id;
    session_gone(s, sna::sense::kResourceFailureNoRetry);
    mark_unbinding(id);
  }

  void violation(const std::string& reason, std::uint32_t sense) {
    if (events.violation) events.violation(reason, sense);
  }

  // ---- from the node ----
  void on_bind(const wire::LinkBind& bind) {
    if (find(bind.session) != nullptr) return;
    Session s;
    s.id = bind.session;
    s.bound_here = true;
    s.primary_lu = bind.primary_lu;
    s.secondary_lu = bind.secondary_lu;
    s.mode = bind.mode;
    s.max_ru = rules::ru_size_for(bind.max_ru_size);
    s.window = rules::window_for(bind.pacing_window, s.max_ru);
    send_bind(s);
    sessions.push_back(std::move(s));
  }

  void send_bind(Session& s) {
    sna::Lu62BindParameters p;
    p.plu = s.primary_lu.text();
    p.slu = s.secondary_lu.text();
    p.mode = s.mode;
    p.session_instance.assign(s.id.begin(), s.id.end());
    p.window = s.window;
    p.adaptive_pacing = true;
    p.max_ru = s.max_ru;
    p.sync_level = 1;
    send_sc(s, false, false, sna::encode_bind(sna::make_lu62_bind(p)));
  }

  void on_bind_reply(const wire::LinkBindReply& reply) {
    Session* s = find(reply.session);
    if (s == nullptr || s->bound_here || s->bound) return;
    if (reply.accepted) {
      s->bound = true;
      send_sc(*s, true, false, s->bind_ru);
      return;
    }
    sna::NegativeResponse negative{sna::choice::kBindRefusedSense, {sna::ru::kBind}};
    send_sc(*s, true, true, sna::encode_negative_response(negative));
    forget(reply.session);
  }

  void on_unbind(const wire::LinkUnbind& unbind) {
    Session* s = find(unbind.session);
    if (s == nullptr || s->unbinding) return;
    if (s->conversation && !s->conversation->bracket_over) {
      // The node fails the conversation next: the UNBIND says how (on_items, on_end).
      s->unbind_pending = true;
      return;
    }
    send_unbind(*s, std::nullopt);
  }

  void send_unbind(Session& s, std::optional<std::uint32_t> sense) {
    sna::Unbind unbind;
    if (sense) {
      unbind = sna::unbind_with_sense(*sense);
    } else {
      unbind.type = sna::ru::kUnbindNormal;
    }
    send_sc(s, false, false, sna::encode_unbind(unbind));
    mark_unbinding(s.id);
  }

  void refuse_locally(const wire::LinkAttach& attach) {
    wire::LinkItem refused = item_of(wire::LinkItemKind::kAttachRefused);
    refused.sense = sna::sense::kTpNotAvailableNoRetry;
    deliver_items(attach.conversation, {std::move(refused)});
    deliver(wire::LinkEnd{attach.conversation});
  }

  void on_attach(const wire::LinkAttach& attach) {
    Session* s = find(attach.session);
    if (s == nullptr || !s->bound || s->unbinding || s->conversation) {
      return refuse_locally(attach);
    }
    sna::Fmh5 fmh;
    fmh.resource_type = attach.conversation_type == 1 ? sna::fmh::kMapped : sna::fmh::kBasic;
    fmh.sync_level = attach.sync_level == 1 ? 1 : 0;
    fmh.tp_name = attach.tp_name;
    switch (attach.security) {
      case wire::LinkSecurity::kNone: break;
      case wire::LinkSecurity::kSame:
        fmh.security = sna::fmh::kAlreadyVerified;
        fmh.access_security.push_back(
            {sna::fmh::kSecurityUserId, sna::to_ebcdic(attach.user_id)});
        break;
      case wire::LinkSecurity::kProgram:
        fmh.access_security.push_back(
            {sna::fmh::kSecurityUserId, sna::to_ebcdic(attach.user_id)});
        fmh.access_security.push_back(
            {sna::fmh::kSecurityPassword, sna::to_ebcdic(attach.password)});
        break;
    }
    Bytes ru = sna::encode_fmh5(fmh);
    for (auto& f : fmh.access_security) std::fill(f.value.begin(), f.value.end(), 0);
    if (ru.empty() || ru.size() > s->max_ru) return refuse_locally(attach);
    Conversation c;
    c.ref = attach.conversation;
    c.ours = true;
    c.mapped = attach.conversation_type == 1;
    c.sending = true;
    c.attach_pending = true;
    s->conversation = std::move(c);
    sna::Rh rh;
    rh.fi = true;
    rh.bbi = true;
    rh.dr1 = true;
    rh.eri = true;
    send_request(*s, rh, std::move(ru), 0, true);
  }

  // The chain of a send: data RUs of at most the RU size, the last one carrying the
  // indicators; a LUSTAT carries them when there is no data.
  struct Indicators {
    bool cd = false;
    bool ceb = false;
    bool definite = false;
  };

  void send_chain(Session& s, Bytes&& data, std::size_t units, std::optional<Indicators> end) {
    if (data.empty() && !end) return;
    if (data.empty()) {
      sna::Rh rh;
      rh.category = sna::RuCategory::kDfc;
      rh.fi = sna::choice::kDfcRequestsCarryFi;
      rh.dr1 = true;
      rh.eri = !end->definite;
      rh.cdi = end->cd;
      rh.cebi = end->ceb;
      return send_request(s, rh, sna::encode_lustat({}));
    }
    const std::size_t size = s.max_ru;
    for (std::size_t at = 0; at < data.size(); at += size) {
      const std::size_t n = std::min(size, data.size() - at);
      const bool last = at + n == data.size();
      sna::Rh rh;
      rh.bci = at == 0;
      rh.eci = last;  // every send that goes ends its chain; a flush too
      rh.dr1 = true;
      rh.eri = true;
      if (last && end) {
        rh.eri = !end->definite;
        rh.cdi = end->cd;
        rh.cebi = end->ceb;
      }
      Bytes ru(data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
      send_request(s, rh, std::move(ru), last ? units : 0);
    }
  }

  void send_fmh7(Session& s, std::uint32_t sense, bool ceb) {
    Conversation& c = *s.conversation;
    if (!c.sending) {
      // From receive state the partner's chain is answered first (ERP message forthcoming).
      sna::NegativeResponse negative{sna::sense::kErpMessageForthcoming, {}};
      sna::Rh rh;
      rh.response = true;
      rh.sdi = true;
      rh.rti = true;
      rh.dr1 = true;
      send_unpaced(s, sna::encode_piu(th_of(s, false, c.chain_snf), rh,
                                      sna::encode_negative_response(negative)));
      c.in_chain = false;
    }
    c.owe_response = false;
    c.partial.clear();
    sna::Fmh7 fmh;
    fmh.sense = sense;
    sna::Rh rh;
    rh.fi = true;
    rh.dr1 = true;
    rh.eri = true;
    rh.cebi = ceb;
    c.sending = !ceb;
    send_request(s, rh, sna::encode_fmh7(fmh));
  }

  void send_positive(Session& s, Conversation& c) {
    sna::Rh rh;
    rh.response = true;
    rh.category = c.owed_dfc ? sna::RuCategory::kDfc : sna::RuCategory::kFmd;
    rh.dr1 = true;
    Bytes ru;
    if (c.owed_dfc) ru.push_back(sna::ru::kLustat);
    send_unpaced(s, sna::encode_piu(th_of(s, false, c.owed_snf), rh, ru));
    c.owe_response = false;
  }

  void on_items(wire::LinkItems&& message) {
    Session* s = by_conversation(message.conversation);
    if (s == nullptr || s->unbinding) return;
    Bytes chain;
    std::size_t units = 0;
    for (auto& item : message.items) {
      s = by_conversation(message.conversation);
      if (s == nullptr) return;
      Conversation& c = *s->conversation;
      if (c.bracket_over) return;
      using K = wire::LinkItemKind;
      switch (item.kind) {
        case K::kData:
          if (c.mapped) {
            Bytes record = sna::encode_gds(sna::gds::kApplicationData, item.data);
            chain.insert(chain.end(), record.begin(), record.end());
          } else {
            chain.insert(chain.end(), item.data.begin(), item.data.end());
          }
          units += units_of(item.data.size());
          break;
        case K::kSend:
          send_chain(*s, std::move(chain), units, Indicators{true, false, false});
          chain.clear(), units = 0;
          c.sending = false;
          break;
        case K::kConfirm:
        case K::kConfirmSend:
        case K::kConfirmDealloc: {
          Indicators end{item.kind == K::kConfirmSend, item.kind == K::kConfirmDealloc, true};
          c.awaiting_response = true;
          c.ceb_with_response = end.ceb;
          send_chain(*s, std::move(chain), units, end);
          chain.clear(), units = 0;
          if (end.cd || end.ceb) c.sending = false;
          break;
        }
        case K::kConfirmed:
          if (c.owe_response) {
            const bool ceb = c.owed_ceb;
            send_positive(*s, c);
            if (ceb) finish_bracket(*s);
          }
          break;
        case K::kDeallocNormal:
          send_chain(*s, std::move(chain), units, Indicators{false, true, false});
          chain.clear(), units = 0;
          c.bracket_over = true;
          c.sending = false;
          break;
        case K::kDeallocAbend:
          send_chain(*s, std::move(chain), units, std::nullopt);
          chain.clear(), units = 0;
          send_fmh7(*s, abend_sense(item.abend), true);
          c.bracket_over = true;
          break;
        case K::kProgramError:
          send_chain(*s, std::move(chain), units, std::nullopt);
          chain.clear(), units = 0;
          send_fmh7(*s, sna::sense::kProgramErrorNoTruncation, false);
          break;
        case K::kRequestToSend: {
          sna::Rh rh;
          rh.category = sna::RuCategory::kDfc;
          rh.dr1 = true;
          emit(sna::encode_piu(th_of(*s, true, ++s->expedited_out), rh,
                               sna::encode_signal({})));
          break;
        }
        case K::kAttachRefused:
          send_fmh7(*s, item.sense != 0 ? item.sense : sna::sense::kTpNotAvailableNoRetry, true);
          c.bracket_over = true;
          s->attach_hold = false;
          maybe_send_ipm(*s);
          break;
        case K::kResourceFailure: {
          if (s->unbind_pending) {
            // The node ends the session under the conversation: the UNBIND says it.
            send_unbind(*s, item.sense != 0
                                ? std::optional<std::uint32_t>(item.sense)
                                : std::nullopt);
            return;
          }
          const bool retry = (item.flags & wire::kItemRetry) != 0;
          send_chain(*s, std::move(chain), units, std::nullopt);
          chain.clear(), units = 0;
          send_fmh7(*s, retry ? sna::choice::kResourceFailureRetrySense
                              : sna::sense::kResourceFailureNoRetry, true);
          c.bracket_over = true;
          break;
        }
        case K::kAttachAccepted:
          accept_attach(*s);
          break;
      }
    }
    s = by_conversation(message.conversation);
    if (s != nullptr && !chain.empty()) send_chain(*s, std::move(chain), units, std::nullopt);
  }

  // A bracket whose last request was answered (or needed no answer) ends here.
  void finish_bracket(Session& s) { s.conversation->bracket_over = true; }

  void on_ack(const wire::LinkAck& ack) {
    Session* s = by_conversation(ack.conversation);
    if (s == nullptr) return;
    s->outstanding -= std::min<std::size_t>(s->outstanding, ack.bytes);
    maybe_send_ipm(*s);
  }

  void on_end(const wire::LinkEnd& end) {
    Session* s = by_conversation(end.conversation);
    if (s == nullptr) return;
    Conversation& c = *s->conversation;
    if (s->unbind_pending) {
      send_unbind(*s, std::nullopt);
      return;
    }
    if (!c.bracket_over) {
      // The node let go of the conversation without a last word: an abnormal end.
      send_fmh7(*s, sna::sense::kDeallocateAbendService, true);
    }
    const wire::ConversationRef ref = c.ref;
    s->conversation.reset();
    s->outstanding = 0;
    s->attach_hold = false;
    maybe_send_ipm(*s);
    // The partner's end is gone with the bracket: the node hears so, as a TCP partner says it.
    deliver(wire::LinkEnd{ref});
  }

  void on_cnos(const wire::LinkCnos& cnos) {
    sna::Cnos request;
    request.service = sna::cnos::kRequest;
    request.session_limit =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(cnos.session_limit,
                                                           sna::cnos::kCountMask));
    request.mode_name = cnos.mode;
    // A SNASVCMG session between the two LUs carries it; bound for the purpose when none is.
    Session* s = nullptr;
    for (auto& candidate : sessions) {
      if (candidate.service && candidate.bound_here && candidate.primary_lu == cnos.source_lu &&
          candidate.secondary_lu == cnos.target_lu && !candidate.conversation &&
          !candidate.unbinding && candidate.cnos_request == 0 && !candidate.cnos_wait) {
        s = &candidate;
        break;
      }
    }
    if (s == nullptr) {
      Session fresh;
      fresh.id = rules::service_session_id(next_cnos++);
      fresh.bound_here = true;
      fresh.service = true;
      fresh.primary_lu = cnos.source_lu;
      fresh.secondary_lu = cnos.target_lu;
      fresh.mode = rules::kServiceMode;
      fresh.max_ru = rules::kServiceRu;
      fresh.window = rules::window_for(0, fresh.max_ru);
      send_bind(fresh);
      sessions.push_back(std::move(fresh));
      s = &sessions.back();
    }
    s->cnos_request = cnos.request;
    s->cnos_wait = request;
    if (s->bound) start_cnos(*s);
  }

  void start_cnos(Session& s) {
    if (!s.cnos_wait) return;
    sna::Fmh5 fmh;
    fmh.resource_type = sna::fmh::kMapped;
    fmh.sync_level = 0;
    fmh.tp_name = rules::cnos_tp_name();
    Bytes ru = sna::encode_fmh5(fmh);
    Bytes variable = sna::encode_cnos(*s.cnos_wait);
    ru.insert(ru.end(), variable.begin(), variable.end());
    s.cnos_wait.reset();
    Conversation c;
    c.ours = true;
    c.mapped = true;
    c.sending = false;
    s.conversation = c;
    sna::Rh rh;
    rh.fi = true;
    rh.bbi = true;
    rh.cdi = true;
    rh.dr1 = true;
    rh.eri = true;
    send_request(s, rh, std::move(ru));
  }

  void on_cnos_reply(const wire::LinkCnosReply& reply) {
    auto it = cnos_at_target.find(reply.request);
    if (it == cnos_at_target.end()) return;
    Session* s = find(it->second);
    cnos_at_target.erase(it);
    if (s == nullptr || !s->conversation) return;
    sna::Cnos answer;
    answer.service = reply.answer == wire::CnosAnswer::kAccepted ? sna::cnos::kReplyAccepted
                                                                 : sna::cnos::kReplyAbnormal;
    answer.reply_modifier = reply.answer == wire::CnosAnswer::kAccepted ? sna::cnos::kNormal
                            : reply.answer == wire::CnosAnswer::kPending
                                ? sna::choice::kCnosPendingModifier
                                : sna::choice::kCnosRejectedModifier;
    answer.session_limit = s->conversation->partial.size() >= 2
                               ? static_cast<std::uint16_t>((s->conversation->partial[0] << 8) |
                                                            s->conversation->partial[1])
                               : 0;
    answer.mode_name = std::string(s->conversation->partial.begin() +
                                       std::min<std::size_t>(2, s->conversation->partial.size()),
                                   s->conversation->partial.end());
    s->conversation->partial.clear();
    sna::Rh rh;
    rh.dr1 = true;
    rh.eri = true;
    rh.cebi = true;
    send_request(*s, rh, sna::encode_cnos(answer));
    s->conversation.reset();
  }

  // ---- from the partner ----
  void from_partner(ByteView data) {
    auto piu = sna::decode_piu(data);
    if (!piu) {
      return violation("sent a PIU that cannot be read (" + sna::describe(piu.error()) + ")",
                       sna::choice::kLinkViolationSense);
    }
    const sna::Piu& p = *piu;
    const wire::SessionId id = id_of(p.th.session_address);
    Session* s = find(id);
    if (p.rh.category == sna::RuCategory::kSc) return on_sc(p, id, s);
    if (s == nullptr) {
      return violation("sent a PIU for a session address it never bound",
                       sna::choice::kLinkViolationSense);
    }
    if (s->unbinding) return;
    if (!s->bound) return end_session(*s, sna::choice::kBracketErrorSense);
    if (p.rh.response) return on_response(*s, p);
    if (p.th.expedited) return on_expedited(*s, p);
    on_request(*s, p);
  }

  void on_sc(const sna::Piu& p, const wire::SessionId& id, Session* s) {
    if (p.ru.empty()) {
      return violation("sent a session-control PIU without a request code",
                       sna::choice::kLinkViolationSense);
    }
    const std::uint8_t code = p.rh.response && p.rh.sdi
                                  ? (p.ru.size() > sna::ru::kSenseWidth ? p.ru[sna::ru::kSenseWidth]
                                                                        : 0)
                                  : p.ru[0];
    if (code == sna::ru::kBind && !p.rh.response) return on_bind_request(p, id, s);
    if (code == sna::ru::kBind) return on_bind_response(p, s);
    if (code == sna::ru::kUnbind && !p.rh.response) {
      send_sc_to(id, true, false, Bytes{sna::ru::kUnbind});
      if (s == nullptr) return;
      if (s->unbinding) return forget(id);
      auto unbind = sna::decode_unbind(p.ru);
      std::optional<std::uint32_t> sense;
      if (unbind) sense = unbind->sense();
      return session_gone(*s, sense);
    }
    if (code == sna::ru::kUnbind) {
      if (s != nullptr && s->unbinding) forget(id);
      return;
    }
    if (s == nullptr) {
      return violation("sent a session-control request for a session address it never bound",
                       sna::choice::kLinkViolationSense);
    }
    if (!p.rh.response) {
      sna::NegativeResponse negative{sna::sense::kFunctionNotSupported, {code}};
      send_sc(*s, true, true, sna::encode_negative_response(negative));
    }
  }

  void on_bind_request(const sna::Piu& p, const wire::SessionId& id, Session* s) {
    auto refuse = [&](std::uint32_t sense) {
      sna::NegativeResponse negative{sense, {sna::ru::kBind}};
      send_sc_to(id, true, true, sna::encode_negative_response(negative));
    };
    if (s != nullptr) return refuse(sna::sense::kDuplicateSession);
    auto bind = sna::decode_bind(p.ru);
    if (!bind) {
      return refuse(sna::sense::invalid_parameter_at(
          static_cast<std::uint16_t>(bind.error().offset)));
    }
    const auto plu = FqLuName::parse(bind->qualified_plu_name().value_or(""));
    const auto slu = FqLuName::parse(bind->qualified_slu_name().value_or(""));
    const auto mode = bind->mode_name();
    if (!plu || !slu) return refuse(sna::sense::kResourceUnknown);
    if (!mode || !is_sna_name(*mode)) return refuse(sna::sense::kInvalidModeName);
    Session fresh;
    fresh.id = id;
    fresh.primary_lu = *plu;
    fresh.secondary_lu = *slu;
    fresh.mode = *mode;
    const std::uint32_t ru_size = sna::decode_ru_size(bind->secondary_max_ru);
    fresh.max_ru = ru_size == 0 ? rules::kDefaultRu : ru_size;
    fresh.window = static_cast<std::uint8_t>(bind->secondary_send_pacing & sna::bind::kWindowMask);
    if (fresh.window == 0) fresh.window = 1;
    fresh.bind_ru.assign(p.ru.begin(), p.ru.end());
    fresh.window_left = fresh.window;
    fresh.credit = fresh.window;
    const bool service = *mode == rules::kServiceMode;
    fresh.service = service;
    if (service) fresh.bound = true;
    sessions.push_back(std::move(fresh));
    if (service) return send_sc_to(id, true, false, sessions.back().bind_ru);
    deliver(wire::LinkBind{id, *plu, *slu, *mode, ru_size,
                           static_cast<std::uint32_t>(bind->secondary_send_pacing &
                                                      sna::bind::kWindowMask)});
  }

  void on_bind_response(const sna::Piu& p, Session* s) {
    if (s == nullptr || !s->bound_here || s->bound) return;
    if (p.rh.rti) {
      const wire::SessionId id = s->id;
      const bool service = s->service;
      const std::uint32_t request = s->cnos_request;
      forget(id);
      if (service) {
        return deliver(wire::LinkCnosReply{request, wire::CnosAnswer::kRejected});
      }
      return deliver(wire::LinkBindReply{id, false});
    }
    // The partner may have lowered the RU size and the window: what it says holds.
    auto bind = sna::decode_bind(p.ru);
    if (bind) {
      const std::uint32_t ru_size = sna::decode_ru_size(bind->primary_max_ru);
      if (ru_size != 0) s->max_ru = std::min(s->max_ru, std::max(ru_size, rules::kLeastRu));
      const std::uint8_t window = bind->primary_send_pacing & sna::bind::kWindowMask;
      if (window != 0) s->window = std::min(s->window, window);
    }
    s->bound = true;
    s->window_left = s->window;
    s->credit = s->window;
    if (s->service) return start_cnos(*s);
    deliver(wire::LinkBindReply{s->id, true});
  }

  void on_expedited(Session& s, const sna::Piu& p) {
    auto signal = sna::decode_signal(p.ru);
    if (p.rh.category != sna::RuCategory::kDfc || !signal) {
      return end_session(s, sna::choice::kInvalidRuSense);
    }
    if (p.rh.dr1 && !p.rh.eri) {
      sna::Rh rh;
      rh.response = true;
      rh.category = sna::RuCategory::kDfc;
      rh.dr1 = true;
      emit(sna::encode_piu(th_of(s, true, p.th.snf), rh, Bytes{sna::ru::kSignal}));
    }
    if (s.conversation && !s.conversation->bracket_over &&
        signal->value == sna::ru::kSignalRequestToSend) {
      deliver_items(s.conversation->ref, {item_of(wire::LinkItemKind::kRequestToSend)});
    }
  }

  void on_response(Session& s, const sna::Piu& p) {
    // An IPM: the next window.
    if (p.rh.pi && p.ru.size() == sna::ru::kIpmSize) {
      auto ipm = sna::decode_ipm(p.ru);
      const bool solicited = ipm && ipm->type == sna::IpmType::kSolicited;
      if (!ipm || (solicited && !s.ipm_awaited)) {
        return end_session(s, sna::choice::kPacingErrorSense);
      }
      if (solicited) s.ipm_awaited = false;
      if (ipm->next_window > 0) s.grant = s.grant.value_or(0) + ipm->next_window;
      // The IPM that says the partner took the attach: an unsolicited one, or the answer to the
      // Attach's own pacing indicator (which a receiving mapper holds until its node took it).
      if (s.conversation && s.conversation->attach_pending &&
          (!solicited || s.conversation->attach_paced)) {
        s.conversation->attach_pending = false;
        s.conversation->heard_back = true;
        deliver_items(s.conversation->ref, {item_of(wire::LinkItemKind::kAttachAccepted)});
      }
      Session* again = find(s.id);
      if (again != nullptr) drain(*again);
      return;
    }
    if (p.th.expedited) return;  // the answer to a SIGNAL
    if (!s.conversation) return;
    Conversation& c = *s.conversation;
    if (p.rh.rti) {
      auto negative = sna::decode_negative_response(p.ru);
      // -RSP(0846): an FMH-7 follows; what this end sent is purged.
      if (negative && negative->sense == sna::sense::kErpMessageForthcoming) {
        c.purging = true;
        c.awaiting_response = false;
        return;
      }
      return end_session(s, sna::choice::kInvalidRuSense);
    }
    if (!c.awaiting_response) return;
    c.awaiting_response = false;
    c.heard_back = true;
    if (c.ceb_with_response) c.bracket_over = true;
    deliver_items(c.ref, {item_of(wire::LinkItemKind::kConfirmed)});
  }

  void on_request(Session& s, const sna::Piu& p) {
    // Pacing: no more RUs than the windows given.
    if (s.credit == 0) return end_session(s, sna::choice::kPacingErrorSense);
    --s.credit;
    if (p.rh.pi) s.ipm_owed = true;
    if (p.ru.size() > s.max_ru) return end_session(s, sna::choice::kRuTooLongSense);
    ByteView ru = p.ru;
    std::vector<wire::LinkItem> items;
    if (p.rh.bbi) {
      if (s.conversation) return end_session(s, sna::choice::kBracketErrorSense);
      auto fmh = p.rh.fi ? sna::decode_fmh5(ru) : sna::Decoded<sna::Fmh5>(sna::DecodeError{});
      if (!fmh || fmh->command != sna::fmh::kAttach) {
        return end_session(s, sna::choice::kInvalidRuSense);
      }
      if (s.service) return on_service_attach(s, p, *fmh, fmh.rest());
      Conversation c;
      c.ref = {next_incoming++, !identity.connector};
      c.mapped = fmh->resource_type == sna::fmh::kMapped;
      c.sending = false;
      s.conversation = c;
      s.attach_hold = true;
      wire::LinkAttach attach;
      attach.conversation = c.ref;
      attach.session = s.id;
      attach.source_lu = s.primary_lu;
      attach.target_lu = s.secondary_lu;
      attach.mode = s.mode;
      attach.tp_name = fmh->tp_name;
      attach.conversation_type = c.mapped ? 1 : 0;
      attach.sync_level = fmh->sync_level == 1 ? 1 : 0;
      const auto user = fmh->security_text(sna::fmh::kSecurityUserId);
      const auto password = fmh->security_text(sna::fmh::kSecurityPassword);
      if (user && !password && (fmh->security & sna::fmh::kAlreadyVerified) != 0) {
        // Nothing on the line proves who vouches: only a link told to trust its partner takes
        // the user as verified; otherwise the conversation comes without security.
        if (identity.accept_already_verified) {
          attach.security = wire::LinkSecurity::kSame;
          attach.user_id = *user;
        }
      } else if (user || password) {
        // A user ID or a password the partner does not vouch for is the node's to check: one
        // without the other fails that check rather than passing as no security at all.
        attach.security = wire::LinkSecurity::kProgram;
        attach.user_id = user.value_or("");
        attach.password = password.value_or("");
      }
      if (fmh->resource_type != sna::fmh::kMapped && fmh->resource_type != sna::fmh::kBasic) {
        // Full-duplex conversations are not carried.
        s.conversation.reset();
        s.attach_hold = false;
        return end_session(s, sna::choice::kInvalidRuSense);
      }
      deliver(std::move(attach));
      ru = fmh.rest();
    } else if (!s.conversation || s.conversation->bracket_over) {
      return end_session(s, sna::choice::kBracketErrorSense);
    } else if (s.service) {
      return on_service_reply(s, p);
    }
    Session* here = find(s.id);
    if (here == nullptr || !here->conversation) return;
    Conversation& c = *here->conversation;
    c.in_chain = !p.rh.eci;
    c.chain_snf = p.th.snf;
    if (p.rh.category == sna::RuCategory::kDfc) {
      if (!sna::decode_lustat(ru)) return end_session(*here, sna::choice::kInvalidRuSense);
      ru = {};
    } else if (p.rh.fi && !p.rh.bbi) {
      auto fmh = sna::decode_fmh7(ru);
      if (!fmh) return end_session(*here, sna::choice::kInvalidRuSense);
      items.push_back(error_item(c, fmh->sense));
      c.sending = false;
      c.purging = false;
      c.partial.clear();
      ru = {};  // an error log variable after it is not shown to the node
    }
    std::size_t units = 0;
    if (!ru.empty()) {
      if (c.mapped) {
        c.partial.insert(c.partial.end(), ru.begin(), ru.end());
        ByteView rest = c.partial;
        std::size_t used = 0;
        while (!rest.empty()) {
          auto record = sna::decode_gds(rest);
          if (!record) {
            if (record.error().fault == sna::Fault::kTruncated && !p.rh.eci) break;
            return end_session(*here, sna::choice::kInvalidRuSense);
          }
          used += rest.size() - record.rest().size();
          rest = record.rest();
          if (record->id != sna::gds::kApplicationData) continue;
          wire::LinkItem item;
          item.data = record->data;
          units += units_of(item.data.size());
          items.push_back(std::move(item));
        }
        c.partial.erase(c.partial.begin(), c.partial.begin() + static_cast<std::ptrdiff_t>(used));
      } else {
        wire::LinkItem item;
        item.data.assign(ru.begin(), ru.end());
        units += units_of(item.data.size());
        items.push_back(std::move(item));
      }
    }
    c.heard_back = true;
    bool ended = false;
    if (p.rh.eci) {
      const bool definite = p.rh.dr1 && !p.rh.eri;
      using K = wire::LinkItemKind;
      if (definite) {
        c.owe_response = true;
        c.owed_ceb = p.rh.cebi;
        c.owed_dfc = p.rh.category == sna::RuCategory::kDfc;
        c.owed_snf = p.th.snf;
        items.push_back(item_of(p.rh.cebi ? K::kConfirmDealloc
                                : p.rh.cdi ? K::kConfirmSend
                                           : K::kConfirm));
      } else if (p.rh.cebi) {
        if (items.empty() || items.back().kind == K::kData) {
          items.push_back(item_of(K::kDeallocNormal));
        }
        c.bracket_over = true;
        ended = true;
      } else if (p.rh.cdi) {
        items.push_back(item_of(K::kSend));
      }
      if (p.rh.cdi) c.sending = true;
    }
    here->outstanding += units;
    if (c.attach_pending) {
      // The partner speaks on the conversation: it took it.
      c.attach_pending = false;
      items.insert(items.begin(), item_of(wire::LinkItemKind::kAttachAccepted));
    }
    const wire::ConversationRef ref = c.ref;
    deliver_items(ref, std::move(items));
    if (ended) {
      here = find(s.id);
      if (here != nullptr && here->conversation && here->conversation->ref == ref) {
        here->conversation.reset();
        here->outstanding = 0;
        here->attach_hold = false;
        deliver(wire::LinkEnd{ref});
      }
    }
    here = find(s.id);
    if (here != nullptr) maybe_send_ipm(*here);
  }

  wire::LinkItem error_item(Conversation& c, std::uint32_t sense) {
    using K = wire::LinkItemKind;
    wire::LinkItem item;
    if (c.ours && !c.heard_back && is_attach_refusal(sense)) {
      item.kind = K::kAttachRefused;
      item.sense = sense;
      c.attach_pending = false;
      c.bracket_over = true;
      return item;
    }
    switch (sense) {
      case sna::sense::kDeallocateAbendProgram:
        item.kind = K::kDeallocAbend;
        item.abend = wire::LinkAbend::kProgram;
        break;
      case sna::sense::kDeallocateAbendService:
        item.kind = K::kDeallocAbend;
        item.abend = wire::LinkAbend::kService;
        break;
      case sna::sense::kDeallocateAbendTimer:
        item.kind = K::kDeallocAbend;
        item.abend = wire::LinkAbend::kTimer;
        break;
      case sna::sense::kResourceFailureNoRetry:
        item.kind = K::kResourceFailure;
        item.sense = sense;
        break;
      case sna::choice::kResourceFailureRetrySense:
        item.kind = K::kResourceFailure;
        item.flags = wire::kItemRetry;
        break;
      default:
        if ((sense >> 16) == (sna::sense::kProgramErrorNoTruncation >> 16)) {
          item.kind = K::kProgramError;
          if (c.purging) item.flags = wire::kItemPurging;
          return item;
        }
        if (is_attach_refusal(sense)) {
          item.kind = K::kAttachRefused;
          item.sense = sense;
        } else {
          item.kind = K::kDeallocAbend;
          item.abend = wire::LinkAbend::kService;
        }
        break;
    }
    c.bracket_over = true;
    return item;
  }

  // CNOS at the target: the request becomes the node's.
  void on_service_attach(Session& s, const sna::Piu& p, const sna::Fmh5& fmh, ByteView rest) {
    (void)p;
    if (fmh.tp_name != rules::cnos_tp_name()) return end_session(s, sna::sense::kTpNotRecognised);
    auto cnos = sna::decode_cnos(rest);
    if (!cnos || !cnos->request()) return end_session(s, sna::choice::kInvalidRuSense);
    Conversation c;
    c.sending = true;
    // The limit and mode go back in the reply.
    const std::uint16_t limit = cnos->session_limit & sna::cnos::kCountMask;
    c.partial = {static_cast<std::uint8_t>(limit >> 8), static_cast<std::uint8_t>(limit)};
    c.partial.insert(c.partial.end(), cnos->mode_name.begin(), cnos->mode_name.end());
    s.conversation = std::move(c);
    const std::uint32_t request = next_cnos++;
    cnos_at_target[request] = s.id;
    maybe_send_ipm(s);
    deliver(wire::LinkCnos{request, s.primary_lu, s.secondary_lu, cnos->mode_name, limit});
  }

  // CNOS at the source: the reply ends the exchange.
  void on_service_reply(Session& s, const sna::Piu& p) {
    auto cnos = sna::decode_cnos(p.ru);
    if (!cnos || cnos->request()) return end_session(s, sna::choice::kInvalidRuSense);
    const std::uint8_t kind = cnos->service & sna::cnos::kServiceKindMask;
    wire::CnosAnswer answer = wire::CnosAnswer::kRejected;
    if (kind == sna::cnos::kReplyAccepted) {
      answer = wire::CnosAnswer::kAccepted;
    } else if (cnos->reply_modifier == sna::choice::kCnosPendingModifier) {
      answer = wire::CnosAnswer::kPending;
    }
    const std::uint32_t request = s.cnos_request;
    s.cnos_request = 0;
    s.conversation.reset();
    maybe_send_ipm(s);
    deliver(wire::LinkCnosReply{request, answer});
  }
};

SessionMapper::SessionMapper(Identity identity, Events events)
    : state_(std::make_unique<State>(std::move(identity), std::move(events))) {}

SessionMapper::~SessionMapper() = default;

void SessionMapper::link_up() {}

void SessionMapper::link_down() {
  State::Entry entry(*state_);
  state_->down = true;
}

void SessionMapper::from_node(const wire::LinkMessage& message) {
  State& s = *state_;
  State::Entry entry(s);
  if (auto* m = std::get_if<wire::LinkBind>(&message)) return s.on_bind(*m);
  if (auto* m = std::get_if<wire::LinkBindReply>(&message)) return s.on_bind_reply(*m);
  if (auto* m = std::get_if<wire::LinkUnbind>(&message)) return s.on_unbind(*m);
  if (auto* m = std::get_if<wire::LinkAttach>(&message)) return s.on_attach(*m);
  if (auto* m = std::get_if<wire::LinkItems>(&message)) return s.on_items(wire::LinkItems(*m));
  if (auto* m = std::get_if<wire::LinkAck>(&message)) return s.on_ack(*m);
  if (auto* m = std::get_if<wire::LinkEnd>(&message)) return s.on_end(*m);
  if (auto* m = std::get_if<wire::LinkCnos>(&message)) return s.on_cnos(*m);
  if (auto* m = std::get_if<wire::LinkCnosReply>(&message)) return s.on_cnos_reply(*m);
  // The handshake's messages and keepalives have no place on this link.
}

void SessionMapper::from_node(wire::LinkItems&& items) {
  State::Entry entry(*state_);
  state_->on_items(std::move(items));
}

void SessionMapper::from_partner(sna::ByteView piu) {
  State::Entry entry(*state_);
  state_->from_partner(piu);
}

}  // namespace tavrin::hpr
