/*
 * Gives each further event loop its own engine and handlers, and turns what they need from the
 * rest of the node into posts between two queues. A request is posted to the first loop with
 * copies of its arguments, runs there, and its result is posted back to the worker's loop, so each
 * engine is touched on its own thread. Incoming conversations, link allocations and forwarded
 * verbs and calls all take this path. start() gives the loop its thread and stop_and_join() ends
 * it.
 */
#include "event_loops.h"

#include <sched.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <cstdlib>
#include <string_view>

namespace tavrin::node {

// A nonzero `threads` wins, and the environment is then not looked at.
std::size_t node_loops(const config::NodeConfig& node) {
  std::size_t loops = node.threads;
  const char* forced = std::getenv("TAVRIN_THREADS");
  if (loops == 0 && forced != nullptr && *forced != '\0') {
    char* end = nullptr;
    const unsigned long value = std::strtoul(forced, &end, 10);
    // The whole text must be a number: "4x" stops at the x, so loops stays 0 and the node gets one
    // loop, as it does for "0" or a value above the limit.
    if (*end == '\0' && value >= 1 && value <= config::NodeConfig::kMostThreads) loops = value;
  }
  if (loops == 0 && forced != nullptr && std::string_view(forced) == "all") {
    cpu_set_t set;
    CPU_ZERO(&set);
    loops = ::sched_getaffinity(0, sizeof set, &set) == 0
                ? static_cast<std::size_t>(CPU_COUNT(&set))
                : 1;
    loops = std::clamp<std::size_t>(loops, 1, config::NodeConfig::kMostThreads);
  }
  // One loop unless asked: a node on several loops does not yet always get its sessions back
  // after a link that failed under load comes back.
  return loops == 0 ? 1 : loops;
}

void WorkerLoop::Handover::incoming(IncomingConversation conversation) {
  asio::post(first_.io(), [&first = first_, here = &here_, engine = engine_,
                           conversation = std::move(conversation)]() mutable {
    // Read before the conversation is moved away on the next line.
    const std::uint32_t end = conversation.end_id;
    first.attach_manager().incoming(std::move(conversation));
    // Posted after incoming() returns, so a refusal posted to this loop during that call runs
    // ahead of it.
    asio::post(*here, [engine, end] { engine->attach_answered(end); });
  });
}

void WorkerLoop::Handover::take(std::uint64_t session, const std::string& attach_id,
                                const std::string& tp_name, bool wait, Taken taken) {
  // The strings are captured by value, since the caller's references need not last until the first
  // loop runs this.
  asio::post(first_.io(), [&first = first_, here = &here_, session, attach_id, tp_name, wait,
                           taken = std::move(taken)]() mutable {
    first.attach_manager().take(
        session, attach_id, tp_name, wait,
        [here, taken = std::move(taken)](std::optional<IncomingConversation> conversation) {
          asio::post(*here, [taken, conversation = std::move(conversation)]() mutable {
            taken(std::move(conversation));
          });
        });
  });
}

void WorkerLoop::Remote::allocate(const TpId& tp_id, const AllocateRequest& request,
                                  const PartnerRoute& route, Done done) {
  const TransactionProgram* tp = loop_.engine_.tp_by_id(tp_id);
  // An unknown program fails at once: done runs before allocate() returns, with conversation id 0.
  if (tp == nullptr) return done({Outcome::kAllocFailureNoRetry, 0}, 0);
  asio::post(loop_.first_.io(), [this, stand_in = *tp, request, route,
                                 done = std::move(done)]() mutable {
    NodeEngine& first = loop_.first_.engine();
    first.add_stand_in(stand_in);
    links_.allocate(stand_in.id, request, route,
                    [this, &first, tp_id = stand_in.id, done](Result result, std::uint32_t id) {
                      asio::io_context& here = loop_.io_;
                      // The end is taken from the first engine while still on its loop. The shared
                      // pointer lets the posted handler, whose captures are const, still move the
                      // end out.
                      auto end = std::make_shared<std::unique_ptr<ConversationEnd>>(
                          result.ok() && id != 0 ? first.hand_over(id, here) : nullptr);
                      asio::post(here, [this, tp_id, end, done, result, id] {
                        // A failed allocation keeps its own result; one that succeeded but yielded
                        // no end is reported as an allocation failure.
                        if (*end == nullptr) {
                          const Result lost{Outcome::kAllocFailureNoRetry, 0};
                          return done(result.ok() ? lost : result, 0);
                        }
                        // Adopted before done, so the id the caller receives already has its end
                        // in this engine.
                        loop_.engine_.adopt_end(tp_id, std::move(*end));
                        done(result, id);
                      });
                    });
  });
}

WorkerLoop::WorkerLoop(std::size_t index, const config::NetworkConfig& network,
                       const config::NodeConfig& node, NodeServices& first)
    : first_(first),
      handover_(io_, first),
      remote_(first.links() != nullptr ? std::make_unique<Remote>(*this, *first.links())
                                       : nullptr),
      engine_(io_, network, node, handover_, remote_.get()),
      tracer_(engine_, first.tracer(), first.io()),
      verbs_(engine_, first.store(), first.faults(), first.management()),
      calls_(engine_, first.store(), first.faults(), first.service_queries()) {
  (void)index;
  // The handover is built before the engine that takes it, so it learns the engine's address only
  // here.
  handover_.set_engine(&engine_);
  verbs_.set_gates(&first.components());
  verbs_.set_tracer(&tracer_);
  calls_.set_gates(&first.components());
  calls_.set_tracer(&tracer_);
  calls_.set_forward([this](std::uint64_t session, wire::CallRequest request,
                            CallHandler::Reply reply) {
    asio::post(first_.io(), [this, session, request = std::move(request),
                             reply = std::move(reply)]() mutable {
      first_.calls().handle(session, std::move(request),
                            [here = &io_, reply](wire::CallReply answer) {
                              asio::post(*here, [reply, answer = std::move(answer)]() mutable {
                                reply(std::move(answer));
                              });
                            });
    });
  });
  verbs_.set_forward([this](std::uint64_t session, wire::VerbRequest request,
                            VerbHandler::Reply reply) {
    asio::post(first_.io(), [this, session, request = std::move(request),
                             reply = std::move(reply)]() mutable {
      first_.verbs().handle(session, std::move(request),
                            [here = &io_, reply](wire::VerbReply answer) {
                              asio::post(*here, [reply, answer = std::move(answer)]() mutable {
                                reply(std::move(answer));
                              });
                            });
    });
  });
}

// Joins before the members go, since the thread runs handlers that use them.
WorkerLoop::~WorkerLoop() { stop_and_join(); }

LoopParts WorkerLoop::parts() {
  return LoopParts{&io_, &engine_, &verbs_, &calls_, {read_scratch_.get(), kReadScratchSize},
                   false};
}

void WorkerLoop::start() {
  thread_ = std::thread([this] {
    // Without the guard, run() would return as soon as the queue was empty.
    auto work = asio::make_work_guard(io_);
    io_.run();
  });
}

void WorkerLoop::stop_and_join() {
  // Makes a second call, or one on a loop never started, do nothing.
  if (!thread_.joinable()) return;
  // Posted rather than called directly, so handlers already queued run first.
  asio::post(io_, [this] { io_.stop(); });
  thread_.join();
}

}  // namespace tavrin::node
