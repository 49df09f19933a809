/*
 * Offers the events of traced programs to the open trace streams. Handlers ask follows() whether a
 * session is wanted, then record() puts the pid and program name into the event and either feeds
 * the streams or posts the event to the loop that owns them. That loop publishes its readers'
 * filters under a lock, with an atomic count, so the other loops can decide without touching the
 * readers.
 */
#include "tracer.h"

#include <strings.h>

#include <algorithm>
#include <asio/post.hpp>
#include <chrono>

namespace tavrin::node {
namespace {

// A pid decides alone, even if a program name is given too. Pid 0 with an empty name matches every
// process, and names compare without regard to case.
bool wants(const wire::TraceRequest& request, const SessionInfo& process) {
  if (request.pid != 0) return request.pid == process.pid;
  if (!request.program.empty()) {
    return ::strcasecmp(request.program.c_str(), process.program.c_str()) == 0;
  }
  return true;
}

}  // namespace

bool Tracer::follows(std::uint64_t session) const {
  if (empty()) return false;
  const SessionInfo* process = engine_.session(session);
  if (process == nullptr) return false;
  if (first_ != nullptr) {
    std::lock_guard<std::mutex> hold(first_->shared_lock_);
    return std::any_of(first_->shared_filters_.begin(), first_->shared_filters_.end(),
                       [&](const auto& filter) { return wants(filter, *process); });
  }
  return std::any_of(readers_.readers().begin(), readers_.readers().end(),
                     [&](const auto& reader) { return wants(reader.filter, *process); });
}

void Tracer::add(ControlAnswer<wire::TraceReply> answer, wire::TraceRequest request) {
  // The first reply says the trace is in place: what the programs do from now on is in it.
  if (!answer.part({})) return;
  readers_.add(std::move(answer), std::move(request));
  share_filters();
}

void Tracer::share_filters() {
  std::vector<wire::TraceRequest> filters;
  for (const auto& reader : readers_.readers()) filters.push_back(reader.filter);
  // The copy is built before the lock is taken, so other loops wait only for the move. The release
  // store pairs with the acquire load in empty().
  std::lock_guard<std::mutex> hold(shared_lock_);
  shared_filters_ = std::move(filters);
  shared_count_.store(shared_filters_.size(), std::memory_order_release);
}

void Tracer::record(std::uint64_t session, wire::TraceEvent event) {
  const SessionInfo* process = engine_.session(session);
  if (process == nullptr) return;
  // The event must be named before it is posted: feed() rebuilds the process from these two fields
  // and asks no engine.
  event.pid = process->pid;
  event.program = process->program;
  if (first_ != nullptr) {
    return asio::post(*first_loop_, [first = first_, event = std::move(event)]() mutable {
      first->feed(std::move(event));
    });
  }
  feed(std::move(event));
}

void Tracer::feed(wire::TraceEvent event) {
  SessionInfo process;
  process.pid = event.pid;
  process.program = event.program;
  ++events_;
  wire::TraceReply reply;
  reply.events.push_back(std::move(event));
  readers_.feed(std::move(reply),
                [&process](const wire::TraceRequest& request) { return wants(request, process); });
  // Feeding can drop readers that are gone, and a size unlike the shared count shows that the
  // published filters are out of date.
  if (readers_.size() != shared_count_.load(std::memory_order_relaxed)) share_filters();
}

const char* end_state_word(EndState state) {
  switch (state) {
    case EndState::kInitialize: return "initialize";
    case EndState::kUnattached: return "unattached";
    case EndState::kSend: return "send";
    case EndState::kSendPending: return "send pending";
    case EndState::kReceive: return "receive";
    case EndState::kConfirm: return "confirm";
    case EndState::kConfirmSend: return "confirm send";
    case EndState::kConfirmDealloc: return "confirm deallocate";
    case EndState::kEnded: return "ended by the partner";
    case EndState::kReset: return "reset";
  }
  return "reset";
}

wire::TraceData trace_data(const std::vector<std::uint8_t>& data, bool masked) {
  wire::TraceData out;
  out.length = static_cast<std::uint32_t>(data.size());
  // Empty data is never marked masked, as there is nothing to hold back.
  out.masked = masked && !data.empty();
  if (!out.masked) {
    const std::size_t shown = std::min(data.size(), wire::kTracePreviewBytes);
    out.preview.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(shown));
  }
  return out;
}

std::int64_t trace_clock_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace tavrin::node
