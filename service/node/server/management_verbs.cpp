/*
 * Carries out a management verb by turning its block into a call on the attach manager, the link
 * manager or the X.25 adapter, and that call's outcome into return codes. perform is the one way
 * in: it checks the key, then picks the handler by opcode. A handler reads its fixed-width fields,
 * looks LU, partner and mode names up in the node's configuration, and answers at the first check
 * that fails, so nothing is changed on a bad name. The handlers that give done away take it by
 * value; the others borrow it.
 */
#include "management_verbs.h"

#include <algorithm>

#include "config/management_key.h"
#include "log/node_log.h"
#include "fields/ebcdic_fields.h"
#include "x25/x25_adapter.h"
#include "tavrin/blocks/cnos.h"
#include "tavrin/blocks/deactivate_logical_link.h"
#include "tavrin/blocks/deactivate_session.h"
#include "tavrin/blocks/physical_link.h"
#include "tavrin/blocks/stop_am.h"
#include "tavrin/byte_order.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"

namespace tavrin::node {
namespace {

// Every management verb carries its key at the same offset.
static_assert(stop_am::kKey == cnos::kKey && cnos::kKey == deactivate_session::kKey &&
              deactivate_session::kKey == deactivate_logical_link::kKey &&
              deactivate_logical_link::kKey == connect_physical_link::kKey &&
              connect_physical_link::kKey == disconnect_physical_link::kKey);

}  // namespace

// The key is checked before the opcode is looked at, so an unknown opcode with a wrong key gets
// kBadKey, and kNotSupported only with an accepted one. The block must therefore reach past the
// key field whatever the opcode is.
void ManagementVerbs::perform(std::uint16_t opcode, std::span<const std::uint8_t> block,
                              Done done) {
  // The offset of STOP_AM serves every verb here, which the static_assert above guarantees. A verb
  // added to the switch belongs in that assertion too.
  if (!config::management_key_accepted(node_, block.data() + stop_am::kKey)) {
    log_warning("a management verb with a wrong or missing management key was refused");
    return done(rc::kBadKey, 0);
  }
  switch (opcode) {
    case op::kStopAm: return stop_am(block, done);
    case op::kCnos: return cnos(block, std::move(done));
    case op::kDeactivateSession: return deactivate_session(block, done);
    case op::kDeactivateLogicalLink: return deactivate_logical_link(block, done);
    case op::kConnectPhysicalLink: return connect_physical_link(block, std::move(done));
    case op::kDisconnectPhysicalLink: return disconnect_physical_link(block, done);
    default: return done(rc::kNotSupported, 0);
  }
}

// The block is not read, as STOP_AM carries nothing else that is needed once its key is accepted.
// An attach manager that is not started is left alone and answered with a state check.
void ManagementVerbs::stop_am(std::span<const std::uint8_t>, const Done& done) {
  if (!attach_.started()) return done(rc::kStateCheck, rc::kAmNotActive);
  attach_.stop();
  log_info("attach manager stopped by STOP_AM");
  done(rc::kOk, 0);
}

// The checks run in the order LU alias, partner alias, mode, links, and the first failure decides
// the answer. For example, an unknown mode on a node without links answers kBadModeName, not
// kAllocationError.
void ManagementVerbs::cnos(std::span<const std::uint8_t> block, Done done) {
  const config::LocalLu* lu =
      node_.find_lu_by_alias(read_ascii_field(block.data() + cnos::kLuAlias, cnos::kLuAliasWidth));
  if (lu == nullptr) return done(rc::kParameterCheck, rc::kBadLuAlias);
  const config::PartnerLu* partner = node_.find_partner_by_alias(
      read_ascii_field(block.data() + cnos::kPartnerLuAlias, cnos::kPartnerLuAliasWidth));
  if (partner == nullptr) return done(rc::kParameterCheck, rc::kBadPartnerLu);
  std::string mode;
  // With the all-modes flag set the mode field is ignored, whatever it holds, and change_limits
  // gets an empty mode name. Otherwise the name must be one the node knows.
  if ((block[cnos::kModeFlags] & cnos::kAllModes) == 0) {
    mode = read_ebcdic_field(block.data() + cnos::kModeName, cnos::kModeNameWidth);
    if (node_.find_mode(mode) == nullptr) return done(rc::kParameterCheck, rc::kBadModeName);
  }
  const std::uint32_t limit = get_host16(block.data() + cnos::kSessionLimit);
  // Without links no partner's node can be reached, so the answer is the same as for kUnreachable
  // below.
  if (links_ == nullptr) return done(rc::kAllocationError, rc::kAllocateNoRetry);
  // The names are held as values and copied into the callback, because it may run after this call
  // has returned, when the caller's block and these locals are gone.
  const FqLuName local = node_.fq_name_of(lu->name);
  const FqLuName partner_name = partner->fq_name;
  links_->change_limits(
      local, partner_name, partner->node, mode, limit,
      [done = std::move(done), local, partner_name, limit](SessionPool::CnosResult result) {
        using R = SessionPool::CnosResult;
        // Each result answers done exactly once. There is no default, so a new CnosResult needs
        // its own case here, or the verb would stay unanswered.
        switch (result) {
          case R::kOk:
            log_info("CNOS " + local + " - " + partner_name + ": session limit " +
                     std::to_string(limit));
            return done(rc::kOk, 0);
          case R::kPending: return done(rc::kCnosPending, 0);
          case R::kRejected: return done(rc::kCnosRejected, 0);
          case R::kUnreachable:
            log_info("CNOS " + local + " - " + partner_name + ": the partner's node is not reached");
            return done(rc::kAllocationError, rc::kAllocateNoRetry);
        }
      });
}

// The verb has two forms. A session id with at least one non-zero byte ends that one session, and
// the name fields are not read; an id of zeros ends the sessions between the named LU and partner
// on the named mode.
void ManagementVerbs::deactivate_session(std::span<const std::uint8_t> block, const Done& done) {
  const std::uint8_t* id_field = block.data() + deactivate_session::kSessionId;
  const bool one_session = std::any_of(id_field, id_field + deactivate_session::kSessionIdWidth,
                                       [](std::uint8_t b) { return b != 0; });
  if (one_session) {
    wire::SessionId id{};
    // The copy takes as many bytes as wire::SessionId holds, so that size has to agree with the
    // field width tested above.
    std::copy(id_field, id_field + id.size(), id.begin());
    // An id that ends no session is a bad field, and so is any id on a node without links. The
    // form by names differs: there, ending nothing is a success.
    if (links_ == nullptr || links_->deactivate_session(id) == 0) {
      return done(rc::kParameterCheck, rc::kBadField);
    }
    return done(rc::kOk, 0);
  }
  const config::LocalLu* lu = node_.find_lu_by_alias(read_ascii_field(
      block.data() + deactivate_session::kLuAlias, deactivate_session::kLuAliasWidth));
  if (lu == nullptr) return done(rc::kParameterCheck, rc::kBadLuAlias);
  const config::PartnerLu* partner = node_.find_partner_by_alias(
      read_ascii_field(block.data() + deactivate_session::kPartnerLuAlias,
                       deactivate_session::kPartnerLuAliasWidth));
  if (partner == nullptr) return done(rc::kParameterCheck, rc::kBadPartnerLu);
  const std::string mode = read_ebcdic_field(block.data() + deactivate_session::kModeName,
                                             deactivate_session::kModeNameWidth);
  if (node_.find_mode(mode) == nullptr) return done(rc::kParameterCheck, rc::kBadModeName);
  // Once the names are accepted the answer is kOk, however many sessions ended. With ended at 3
  // the log gets a line; with 0, or without links, nothing is logged and the program still gets
  // kOk.
  if (links_ != nullptr) {
    const FqLuName local = node_.fq_name_of(lu->name);
    const std::size_t ended = links_->deactivate_sessions(local, partner->fq_name, mode);
    if (ended != 0) {
      log_info("DEACTIVATE_SESSION ended " + std::to_string(ended) + " sessions " +
               local + " - " + partner->fq_name + " " + mode);
    }
  }
  done(rc::kOk, 0);
}

// A type that is neither soft nor hard is refused before the links are touched, so it can't be
// taken for a soft request. That refusal, a node without links and an unknown link name all give
// the same codes.
void ManagementVerbs::deactivate_logical_link(std::span<const std::uint8_t> block,
                                              const Done& done) {
  const std::string name = read_ebcdic_field(block.data() + deactivate_logical_link::kLinkName,
                                             deactivate_logical_link::kLinkNameWidth);
  const std::uint8_t type = block[deactivate_logical_link::kType];
  if (type != deactivate_logical_link::kSoft && type != deactivate_logical_link::kHard) {
    return done(rc::kParameterCheck, rc::kBadField);
  }
  if (links_ == nullptr) return done(rc::kParameterCheck, rc::kBadField);
  using T = LinkManager::TakeDown;
  // Only kHard passes true; after the check above, false means kSoft. A link already inactive is a
  // parameter check, while one still being taken down is a state check, so a caller can tell the
  // two apart by the primary code. A new TakeDown value needs a case, or done would not be called.
  switch (links_->take_down(name, type == deactivate_logical_link::kHard)) {
    case T::kTakingDown: return done(rc::kOk, 0);
    case T::kAlreadyInactive: return done(rc::kParameterCheck, rc::kLinkAlreadyDeactivated);
    case T::kInProgress: return done(rc::kStateCheck, rc::kDeactivationPending);
    case T::kUnknownLink: return done(rc::kParameterCheck, rc::kBadField);
  }
}

// The kind flag is the caller's: the node's X.25 links are all brought up by connecting.
void ManagementVerbs::connect_physical_link(std::span<const std::uint8_t> block, Done done) {
  const std::string name = read_ebcdic_field(block.data() + connect_physical_link::kLinkName,
                                             connect_physical_link::kLinkNameWidth);
  // A node without the adapter has no X.25 link, so any name is answered as a bad field.
  if (x25_ == nullptr) return done(rc::kParameterCheck, rc::kBadField);
  // The adapter gives the answer from here on; done is moved from and must not be used after this
  // line.
  x25_->connect_link(name, std::move(done));
}

// As in connect_physical_link, a missing adapter makes any link name a bad field, and otherwise
// the adapter gives the answer through done.
void ManagementVerbs::disconnect_physical_link(std::span<const std::uint8_t> block,
                                               const Done& done) {
  const std::string name = read_ebcdic_field(block.data() + disconnect_physical_link::kLinkName,
                                             disconnect_physical_link::kLinkNameWidth);
  if (x25_ == nullptr) return done(rc::kParameterCheck, rc::kBadField);
  x25_->disconnect_link(name, done);
}

}  // namespace tavrin::node
