/*
 * Presents the node's parts as numbered services that can be listed, queried, started and stopped,
 * answering in remote_query codes. A service is backed by one of three things: a flag held here
 * that open() reports, the attach manager, or the link manager. Numbers and names come from one
 * fixed table plus the link names read at construction; list() joins the two, and name lookup,
 * starting everything and the descriptions are built on it. While kernel_stopping_ is set, starts
 * are refused and so are stops, except an immediate stop of the kernel or of everything.
 */
#include "component_services.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "attach/attach_manager.h"
#include "links/link_manager.h"
#include "log/node_log.h"
#include "tavrin/remote_query.h"

namespace tavrin::node {
namespace {

namespace rq = remote_query;

constexpr std::uint32_t kAppc = 2;
constexpr std::uint32_t kCpic = 3;
constexpr std::uint32_t kAttach = 4;
constexpr std::uint32_t kLinks = 5;
constexpr std::uint32_t kX25 = 6;
constexpr std::uint32_t kMsgLog = 7;
constexpr std::uint32_t kSideInfo = 8;
// A link's number is this plus its index in link_names_, so the third link is 12. Fixed numbers
// must stay below it, or they would hide a link.
constexpr std::uint32_t kFirstLink = 10;
constexpr std::size_t kMaxName = 7;

struct Fixed {
  const char* name;
  std::uint32_t number;
};
// This order is also the order in which start() brings services up for kServiceAll: the APPC and
// CPIC flags open before attaches and links start.
constexpr Fixed kFixed[] = {{"APPC", kAppc},     {"CPIC", kCpic},     {"ATTACH", kAttach},
                            {"LINKS", kLinks},   {"X25", kX25},       {"MSGLOG", kMsgLog},
                            {"SIDEINF", kSideInfo}};

std::uint32_t link_state(LinkManager::ServiceState state) {
  switch (state) {
    case LinkManager::ServiceState::kStarted: return rq::kStateStarted;
    case LinkManager::ServiceState::kStarting: return rq::kStateStarting;
    case LinkManager::ServiceState::kStopping: return rq::kStateStopping;
    case LinkManager::ServiceState::kStopped: return rq::kStateStopped;
    case LinkManager::ServiceState::kFailed: return rq::kStateFailed;
  }
  // Reached only by a value outside the enumerators, which is reported as failed.
  return rq::kStateFailed;
}

const char* state_name(std::uint32_t state) {
  switch (state) {
    case rq::kStateStopped: return "stopped";
    case rq::kStateStarting: return "starting";
    case rq::kStateStarted: return "started";
    case rq::kStateStopping: return "stopping";
    case rq::kStateFailed: return "failed";
    case rq::kStateDisabled: return "disabled";
    // Covers kStateWaitingFirst, which state() gives a started link while APPC is closed.
    default: return "waiting";
  }
}

std::string upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char may hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

ComponentServices::ComponentServices(AttachManager& attach, LinkManager* links)
    : attach_(attach), links_(links) {
  // With no link manager the names stay empty, so link_of() finds nothing and the paths for single
  // links never reach the null pointer.
  if (links_ != nullptr) link_names_ = links_->link_names();
}

std::vector<ComponentServices::Listed> ComponentServices::list() const {
  std::vector<Listed> all;
  for (const auto& f : kFixed) all.push_back({f.name, f.number});
  for (std::size_t i = 0; i < link_names_.size(); ++i) {
    all.push_back({link_names_[i].substr(0, kMaxName), kFirstLink + static_cast<std::uint32_t>(i)});
  }
  return all;
}

const std::string* ComponentServices::link_of(std::uint32_t number) const {
  // The lower bound is tested first so that the unsigned subtraction cannot wrap. With two links,
  // 11 gives index 1 and 12 gives null.
  if (number < kFirstLink || number - kFirstLink >= link_names_.size()) return nullptr;
  return &link_names_[number - kFirstLink];
}

bool ComponentServices::open(catalogue::Gate gate) const {
  switch (gate) {
    case catalogue::Gate::kNone: return true;
    case catalogue::Gate::kAppc: return appc_open_;
    case catalogue::Gate::kCpic: return cpic_open_;
    case catalogue::Gate::kMsglog: return msglog_open_;
    case catalogue::Gate::kSideInfo: return sideinfo_open_;
  }
  return true;
}

// Null means the service has no flag; start() and stop() then go on to try the attach manager, X25
// and the links.
std::atomic<bool>* ComponentServices::gate(std::uint32_t number) {
  switch (number) {
    case kAppc: return &appc_open_;
    case kCpic: return &cpic_open_;
    case kMsgLog: return &msglog_open_;
    case kSideInfo: return &sideinfo_open_;
    default: return nullptr;
  }
}

// The return code and the state are separate answers: during a kernel stop the code is
// kInTransition, yet the state is still filled in. Only kUnknownService leaves the output
// untouched.
std::uint32_t ComponentServices::state(std::uint32_t number, std::uint32_t& state) const {
  const std::uint32_t ok = kernel_stopping_ ? rq::kInTransition : rq::kOk;
  const auto gate_state = [](bool open) { return open ? rq::kStateStarted : rq::kStateStopped; };
  switch (number) {
    case rq::kServiceKernel:
      state = kernel_stopping_ ? rq::kStateStopping : rq::kStateStarted;
      return ok;
    case kAppc: state = gate_state(appc_open_); return ok;
    case kCpic: state = gate_state(cpic_open_); return ok;
    case kMsgLog: state = gate_state(msglog_open_); return ok;
    case kSideInfo: state = gate_state(sideinfo_open_); return ok;
    case kX25:
      if (!has_x25_links()) {
        state = rq::kStateDisabled;
      } else if (!x25_stopped_) {
        state = rq::kStateStarted;
      } else {
        // Stopping until none of its links still waits for its conversations to end.
        state = rq::kStateStopped;
        // One link still stopping is enough to make the whole service count as stopping.
        for (const auto& link : x25_links_) {
          if (links_->service_state(link) == LinkManager::ServiceState::kStopping) {
            state = rq::kStateStopping;
          }
        }
      }
      return ok;
    case kAttach:
      switch (attach_.state()) {
        case AttachManager::State::kStarted: state = rq::kStateStarted; break;
        case AttachManager::State::kStopping: state = rq::kStateStopping; break;
        case AttachManager::State::kStopped: state = rq::kStateStopped; break;
      }
      return ok;
    case kLinks:
      if (links_ == nullptr || link_names_.empty()) {
        state = rq::kStateDisabled;  // the network file gives this node no link
      } else {
        state = link_state(links_->service_state(""));
      }
      return ok;
    default: break;
  }
  const std::string* link = link_of(number);
  if (link == nullptr) return rq::kUnknownService;
  state = link_state(links_->service_state(*link));
  // A link waits for the conversation engine: without APPC it carries nothing new.
  if (!appc_open_ && state == rq::kStateStarted) state = rq::kStateWaitingFirst;
  return ok;
}

std::uint32_t ComponentServices::start(std::uint32_t number) {
  if (kernel_stopping_) return rq::kInTransition;
  if (number == rq::kServiceKernel) return rq::kOk;
  if (number == rq::kServiceAll) {
    // The single results are dropped, so kOk here does not mean that each service came up. Links
    // are reached both through LINKS and by their own numbers.
    for (const auto& service : list()) {
      if (service.number == kX25 && !has_x25_links()) continue;
      start(service.number);
    }
    return rq::kOk;
  }
  if (std::atomic<bool>* open = gate(number)) {
    // The test only decides whether to log; starting an open service again is harmless and
    // succeeds.
    if (!*open) log_info("service " + std::to_string(number) + " started");
    *open = true;
    return rq::kOk;
  }
  if (number == kAttach) {
    attach_.start();
    return rq::kOk;
  }
  if (number == kX25) {
    if (!has_x25_links()) return rq::kServiceDisabled;
    // Started already: a link held down after an adapter failure is LINKMEND's to bring back.
    if (!x25_stopped_) return rq::kOk;
    log_info("service X25 started");
    x25_stopped_ = false;
    bool usable = true;
    for (const auto& link : x25_links_) {
      links_->start_links(link);
      // The start comes before this test, so one unusable link skips only further queries and the
      // remaining links are still started.
      usable = usable && links_->usable(link);
    }
    return usable ? rq::kOk : rq::kServiceCannotStart;
  }
  // Null has two meanings here, the LINKS service itself or an unknown number; the next test tells
  // them apart.
  const std::string* link = number == kLinks ? nullptr : link_of(number);
  if (number != kLinks && link == nullptr) return rq::kUnknownService;
  if (links_ == nullptr || link_names_.empty()) return rq::kServiceDisabled;
  const std::string name = link == nullptr ? std::string() : *link;
  links_->start_links(name);
  return links_->usable(name) ? rq::kOk : rq::kServiceCannotStart;
}

std::uint32_t ComponentServices::stop(std::uint32_t number, std::uint32_t mode) {
  // Checked before anything else, so a bad mode changes nothing, even for services that otherwise
  // ignore the mode.
  if (mode != rq::kStopNormal && mode != rq::kStopImmediate) return rq::kBadParameter;
  const bool at_once = mode == rq::kStopImmediate;
  if (number == rq::kServiceKernel || number == rq::kServiceAll) {
    // A repeated normal stop is refused, but an immediate one passes, so a stop that is waiting
    // for conversations can still be hastened.
    if (kernel_stopping_ && !at_once) return rq::kInTransition;
    log_info(std::string("the kernel stops ") + (at_once ? "at once" : "once its conversations end"));
    if (stop_node_) stop_node_(at_once);
    return rq::kOk;
  }
  if (kernel_stopping_) return rq::kInTransition;
  if (std::atomic<bool>* open = gate(number)) {
    if (*open) log_info("service " + std::to_string(number) + " stopped");
    *open = false;
    if (at_once && (number == kAppc || number == kCpic) && end_conversations_) {
      log_info("service " + std::to_string(number) + ": its conversations end with a resource failure");
      // The argument picks whose conversations end: true for CPIC, false for APPC.
      end_conversations_(number == kCpic);
    }
    return rq::kOk;
  }
  if (number == kAttach) {
    attach_.stop(at_once ? AttachManager::StopMode::kAtOnce : AttachManager::StopMode::kAfterWork);
    return rq::kOk;
  }
  if (number == kX25) {
    if (!has_x25_links()) return rq::kOk;
    if (!x25_stopped_) log_info(std::string("service X25 stopped") + (at_once ? " at once" : ""));
    x25_stopped_ = true;
    // Done even when X25 is already stopped, so an immediate stop can follow a normal one.
    for (const auto& link : x25_links_) links_->stop_links(link, at_once);
    return rq::kOk;
  }
  const std::string* link = number == kLinks ? nullptr : link_of(number);
  if (number != kLinks && link == nullptr) return rq::kUnknownService;
  if (links_ == nullptr || link_names_.empty()) return rq::kOk;
  links_->stop_links(link == nullptr ? std::string() : *link, at_once);
  return rq::kOk;
}

// Ignores case and takes the first match, trying the shortened names before the full ones; 0 means
// no match. With links LINKNORTH and LINKNORD, "linknor" gives 10, the first, while "linknord"
// matches no shortened name and gives 11.
std::uint32_t ComponentServices::number_of(const std::string& name) const {
  const std::string wanted = upper(name);
  if (wanted == "TVKERNEL" || wanted == "KERNEL") return rq::kServiceKernel;
  for (const auto& service : list()) {
    if (upper(service.name) == wanted) return service.number;
  }
  for (std::size_t i = 0; i < link_names_.size(); ++i) {
    if (upper(link_names_[i]) == wanted) return kFirstLink + static_cast<std::uint32_t>(i);
  }
  return 0;
}

std::vector<ComponentServices::Described> ComponentServices::described() const {
  std::vector<Described> all;
  std::uint32_t value = 0;
  // The kernel is not in list(), so it is added by hand. Its return code is ignored because the
  // state is set even during a stop.
  state(rq::kServiceKernel, value);
  all.push_back({"KERNEL", rq::kServiceKernel, state_name(value)});
  for (const auto& service : list()) {
    if (state(service.number, value) == rq::kUnknownService) continue;
    all.push_back({service.name, service.number, state_name(value)});
  }
  return all;
}

}  // namespace tavrin::node
