// The node's component services as the remote query entries and `tavrinctl service` see them:
// their numbers and names, the state of each as it follows what the part really does, and
// starting and stopping them. It owns no part: it asks the attach manager and the links, and the
// node (through the callbacks it is given) for the kernel.
//
//   9  the kernel, the node itself (not in the service list)
//   2  APPC     the conversation engine's APPC verbs        3  CPIC     its CPI-C calls
//   4  ATTACH   the attach manager                          5  LINKS    every link as one service
//   6  X25      the X.25 adapter                            7  MSGLOG   the message log
//   8  SIDEINF  side information                            10 up       one link each, by name
//
// APPC, CPIC, MSGLOG and SIDEINF are gates: stopped, the verbs and calls that start new work of
// that service are refused (as by a node that is not started). Stopped after its work (mode 0),
// the work in progress goes on; stopped at once (mode 1), APPC and CPIC end every conversation of
// their programs with a resource failure, and MSGLOG and SIDEINF, which hold no conversations,
// stop as in mode 0.
// X25 is disabled (state 11) on a node whose network file gives it no X.25 link; stopped, its
// links are stopped as their own services would be (an operator's deactivation, not an adapter
// failure), and started, they start again. The kernel
// stops the node: at once, or after its conversations have ended (then it is stopping, and every
// answer but a failure carries kInTransition). Codes: remote_query.h.
#pragma once

#include <atomic>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tavrin/catalogue.h"

namespace tavrin::node {

class AttachManager;
class LinkManager;

class ComponentServices {
 public:
  struct Listed {
    std::string name;  // at most 7 characters
    std::uint32_t number = 0;
  };
  // at_once: stop now; else once the node's conversations have ended.
  using StopNode = std::function<void(bool at_once)>;

  // links: null for a node without its links (tests). Both outlive this.
  ComponentServices(AttachManager& attach, LinkManager* links);
  // The links of the X.25 adapter, by link name; with none the X25 service is Disabled.
  void set_x25_links(std::vector<std::string> links) { x25_links_ = std::move(links); }
  void set_stop_node(StopNode stop) { stop_node_ = std::move(stop); }
  // Ends every conversation of the APPC programs (cpic false) or the CPI-C ones with a resource
  // failure; for a stop at once of APPC or CPIC.
  using EndConversations = std::function<void(bool cpic)>;
  void set_end_conversations(EndConversations end) { end_conversations_ = std::move(end); }
  // The kernel is stopping: state 3, and queries answer kInTransition.
  void set_kernel_stopping() { kernel_stopping_ = true; }
  bool kernel_stopping() const { return kernel_stopping_; }

  // Every service but the kernel, in number order.
  std::vector<Listed> list() const;
  // kOk (kInTransition while the kernel stops) and the state; kUnknownService.
  std::uint32_t state(std::uint32_t number, std::uint32_t& state) const;
  std::uint32_t start(std::uint32_t number);
  // mode: remote_query kStopNormal or kStopImmediate (else kBadParameter).
  std::uint32_t stop(std::uint32_t number, std::uint32_t mode);

  // Whether new work of a gate service is taken.
  bool appc_open() const { return appc_open_; }
  bool cpic_open() const { return cpic_open_; }
  bool msglog_open() const { return msglog_open_; }
  bool sideinfo_open() const { return sideinfo_open_; }
  // Whether the gate a verb or call of the catalogue names takes new work (kNone always does).
  bool open(catalogue::Gate gate) const;

  // Each service with its state label, a line each, for `tavrinctl status`.
  struct Described {
    std::string name;
    std::uint32_t number = 0;
    std::string state;
  };
  // The kernel, then every service the list has, with its state, for `tavrinctl status`.
  std::vector<Described> described() const;
  // The number of the service with this name (any case), or 0.
  std::uint32_t number_of(const std::string& name) const;

 private:
  std::atomic<bool>* gate(std::uint32_t number);
  bool has_x25_links() const { return links_ != nullptr && !x25_links_.empty(); }
  // The link of a per-link service number, or null.
  const std::string* link_of(std::uint32_t number) const;

  AttachManager& attach_;
  LinkManager* links_;
  std::vector<std::string> x25_links_;
  bool x25_stopped_ = false;  // by an operator, until a start
  StopNode stop_node_;
  EndConversations end_conversations_;
  bool kernel_stopping_ = false;
  std::atomic<bool> appc_open_{true};  // read by every event loop
  std::atomic<bool> cpic_open_{true};  // read by every event loop
  std::atomic<bool> msglog_open_{true};  // read by every event loop
  std::atomic<bool> sideinfo_open_{true};  // read by every event loop
  std::vector<std::string> link_names_;
};

}  // namespace tavrin::node
