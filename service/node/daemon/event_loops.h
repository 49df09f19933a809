// The event loops of a node beyond its first: how many it runs, and one loop with the engine and
// verb handler that own the programs and conversations of the processes placed on it.
//
// The first loop is the node's own (daemon/node.h): the local socket's acceptor, the attach
// manager, links, DISPLAY, management verbs, the remote query entries and tavrinctl run there. A
// conversation a program here allocates over a link is made there and its end then comes here.
// Another loop runs the APPC verbs and CPI-C calls of its processes; what they ask of the whole
// node crosses to the first loop by its queue (asio::post), and the answer comes back by this
// loop's: an incoming conversation goes to the attach manager, a node-wide verb or service call
// to the first loop's handler. The state store guards itself (side information is read by CMINIT
// on every loop). A
// conversation whose ends are on two loops runs through a LoopBridge (engine/loop_bridge.h).
// Nothing here is shared without a queue, but the fault injector, the component gates and the
// trace's filters (server/tracer.h), which guard themselves.
#pragma once

#include <asio/io_context.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "config/network_config.h"
#include "engine/node_engine.h"
#include "server/node_services.h"

namespace tavrin::node {

// The loops the node runs: the node's `threads`, else TAVRIN_THREADS when set (1-16, or "all": the
// processors this process may run on, at most NodeConfig::kMostThreads; for tests and trials),
// else one.
std::size_t node_loops(const config::NodeConfig& node);

class WorkerLoop {
 public:
  // first: the node's services on its first loop, which outlive this.
  WorkerLoop(std::size_t index, const config::NetworkConfig& network,
             const config::NodeConfig& node, NodeServices& first);
  ~WorkerLoop();
  WorkerLoop(const WorkerLoop&) = delete;
  WorkerLoop& operator=(const WorkerLoop&) = delete;

  NodeEngine& engine() { return engine_; }
  VerbHandler& verbs() { return verbs_; }
  CallHandler& calls() { return calls_; }
  asio::io_context& io() { return io_; }
  LoopParts parts();

  // Runs the loop on a thread of its own until stop_and_join().
  void start();
  // After what is queued for it now has run, the loop ends and its thread is joined.
  void stop_and_join();

 private:
  // The attach manager as this loop's engine sees it: asked on the first loop, answering here.
  class Handover : public IncomingHandover {
   public:
    Handover(asio::io_context& here, NodeServices& first) : here_(here), first_(first) {}
    void set_engine(NodeEngine* engine) { engine_ = engine; }
    void incoming(IncomingConversation conversation) override;
    void take(std::uint64_t session, const std::string& attach_id, const std::string& tp_name,
              bool wait, Taken taken) override;
    // The first loop's engine tells the attach manager (it knows every process).
    void session_ended(std::uint64_t, const std::string&) override {}

   private:
    asio::io_context& here_;
    NodeServices& first_;
    NodeEngine* engine_ = nullptr;
  };

  // The links as this loop's engine sees them: asked on the first loop, where the program stands
  // in while its conversation is made; the conversation's end then comes to this loop.
  class Remote : public RemoteAllocator {
   public:
    Remote(WorkerLoop& loop, RemoteAllocator& links) : loop_(loop), links_(links) {}
    void allocate(const TpId& tp, const AllocateRequest& request, const PartnerRoute& route,
                  Done done) override;

   private:
    WorkerLoop& loop_;
    RemoteAllocator& links_;
  };

  NodeServices& first_;
  asio::io_context io_{1};
  Handover handover_;
  std::unique_ptr<Remote> remote_;
  NodeEngine engine_;
  Tracer tracer_;
  VerbHandler verbs_;
  CallHandler calls_;
  static constexpr std::size_t kReadScratchSize = 256 * 1024;
  std::unique_ptr<std::uint8_t[]> read_scratch_ =
      std::make_unique_for_overwrite<std::uint8_t[]>(kReadScratchSize);
  std::thread thread_;
};

}  // namespace tavrin::node
