// What one HPR/IP link carries, in the node's terms and in SNA's: the node's link messages
// (binds, CNOS, attaches, conversation items, pacing acknowledgements, ends) turned into LU 6.2
// session traffic on FID5 (BIND and its response, UNBIND, FMH-5 Attach, GDS records, RH
// indicators, FMH-7 and sense data, SIGNAL, IPM pacing, CNOS on SNASVCMG), and what the partner
// sends turned back into link messages.
//
// One mapper serves one link while its RTP connection is open: every PIU it sends is one RTP
// message, and every RTP message the partner sends is handed to it whole. It keeps the link's
// session table (session ids and their FID5 addresses, which conversation holds which session,
// bracket and direction state, pacing counts) and nothing else: no socket, no timer, no node
// code. A PIU that breaks the session rules ends that session with the sense code that says why;
// a PIU that cannot be decoded at all, or one that names no session of the link, is a protocol
// violation of the link. Called from one thread only.
//
// What the node's messages have no SNA form for is made from what SNA does say, at each end
// (docs/hpr-ip.md, "Sessions on the link"): an attach the partner's node took is answered with
// an unsolicited IPM, which becomes kAttachAccepted; the end of a bracket becomes kEnd; the
// node's byte pacing (kAck) rides on session-level pacing, the sender's node hearing that its
// data left only as the partner's IPMs let it go, and the receiver's IPMs going only while a
// window fits its node's own; CNOS goes on SNASVCMG sessions the mapper binds and answers itself.
// The sizes, windows and senses it chooses are in hpr/session_rules.h and sna/choices.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "names/fq_lu_name.h"
#include "sna/bytes.h"
#include "wire/link_protocol.h"

namespace tavrin::hpr {

class SessionMapper {
 public:
  struct Identity {
    FqLuName cp_name;  // this node's control point, NETID.CPNAME
    bool primary = false;     // this end won the TG's role contest
    // Whether this node is the link's connecting side (Transport::connector): a conversation
    // the partner attaches is named on the link as the other side's.
    bool connector = false;
    // Whether a user the partner says it has already verified is taken as verified; when not,
    // the attach reaches the node without security (the link settings' accept_already_verified).
    bool accept_already_verified = false;
  };
  struct Events {
    // The events may be called from inside any call of this class; a deliver that calls back into
  // from_node is safe: what it sends is mapped after the mapper's own state is settled, and
  // what it delivers waits until the delivery in progress has returned.
  //
  // One PIU (TH, RH, RU) to send as one RTP message.
    std::function<void(sna::Bytes&& piu)> send;
    // A link message for the node, as a TCP link would have delivered it.
    std::function<void(wire::LinkMessage&& message)> deliver;
    // The partner broke the link's rules: the link ends (reason for the log, sense for the
    // partner).
    std::function<void(const std::string& reason, std::uint32_t sense)> violation;
  };

  SessionMapper(Identity identity, Events events);
  ~SessionMapper();
  SessionMapper(const SessionMapper&) = delete;
  SessionMapper& operator=(const SessionMapper&) = delete;

  // The RTP connection is open: the mapper may send (for example to bind SNASVCMG).
  void link_up();
  // The connection is gone: every session of the link is forgotten, without a message.
  void link_down();

  // What the node sends on the link: any message but the handshake's and keepalives.
  void from_node(const wire::LinkMessage& message);
  void from_node(wire::LinkItems&& items);
  // One RTP message from the partner.
  void from_partner(sna::ByteView piu);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavrin::hpr
