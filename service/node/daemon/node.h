// The daemon of one node: owns every part of it (state store, attach manager, engine, links,
// the handlers of the local protocol and the local server), wires them together when it is
// built, and runs them on one loop until it is told to stop.
//
// Building a Node opens, reads and starts nothing; start() does all of it in order, and the parts
// do not call each other before it. The Node is not the engine: it holds no conversation or
// program state, it only puts the parts that do in place, keeps the pid file, reaps child
// processes and stops the parts in order. The network and node configuration outlive it.
#pragma once

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <memory>
#include <string>
#include <vector>

#include "attach/attach_manager.h"
#include "daemon/event_loops.h"
#include "config/network_config.h"
#include "daemon/service_manager.h"
#include "engine/node_engine.h"
#include "links/link_manager.h"
#include "private_folder/private_folder.h"
#include "server/local_server.h"
#include "server/node_services.h"
#include "store/state_store.h"
#include "x25/x25_adapter.h"

namespace tavrin::node {

class Node {
 public:
  Node(const config::NetworkConfig& network, const config::NodeConfig& node);
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Checks the runtime folder before it makes or opens anything there, takes up the rotation of
  // its log, opens the state store (with the network file's bounds) and seeds its side
  // information, checks the TP definitions' commands and seed folders, seeds the working folders,
  // opens the local socket, writes the pid file and starts the links. What fails for a part the
  // node can run without (a link, a TP, a working folder) is logged, or kept as a startup
  // problem, and the node goes on; false with a reason when it cannot run at all.
  bool start(std::string& error);
  // Serves until SIGTERM, SIGINT or a stop request, then closes the state and the pid file. A
  // service manager hears that the node is ready once the loop runs and that it is stopping
  // when it begins to stop. SIGHUP reopens the node's log file (log/node_log.h); on a node whose
  // standard error is a terminal it is the terminal's hangup and stops the node.
  void run();

  // What the node last ran with, so that the remote query entry that starts the kernel can start
  // it again once it is down: <runtime>/<node>.restart, three lines: the tavrind executable, the
  // network file (absolute), the node's name. Written by start(), kept when the node stops.
  static constexpr const char* kRestartSuffix = ".restart";

 private:
  void stop();
  // Stops taking new work (attach manager, links softly), then stops once no conversation is left
  // and the attach manager is no longer stopping.
  void stop_after_conversations();
  void write_restart_file();
  void reap_children();
  void on_hangup();

  // One thread runs the loop: work it posts for itself goes on its own queue, without waking the
  // loop's wait through the kernel.
  asio::io_context io_{1};
  const config::NetworkConfig& network_;
  const config::NodeConfig& node_;
  PrivateFolder runtime_;
  PrivateFolder state_folder_;
  StateStore store_;
  TpRunRecords tp_runs_;
  TpLogFiles tp_logs_;
  AttachManager attach_;
  NodeEngine engine_;
  LinkManager links_;
  X25Adapter x25_;
  NodeServices services_;
  LocalServer server_;
  asio::signal_set terminate_;
  asio::signal_set children_;
  asio::signal_set hangup_;
  ServiceManager service_manager_;
  bool stopped_ = false;  // stop() ran: the loop is ending
  // The node's other event loops (none on a node of one); destroyed first, once joined.
  std::vector<std::unique_ptr<WorkerLoop>> workers_;
  std::size_t conversation_count() const;
};

}  // namespace tavrin::node
