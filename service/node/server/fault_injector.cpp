#include "fault_injector.h"

#include <cstdio>

#include "wire/cpic_calls.h"

namespace tavrin::node {

void FaultInjector::add(Fault fault) {
  std::lock_guard<std::mutex> hold(lock_);
  faults_.push_back(std::move(fault));
  set_.store(faults_.size(), std::memory_order_release);
}

void FaultInjector::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  faults_.clear();
  set_.store(0, std::memory_order_release);
}

std::list<Fault> FaultInjector::faults() const {
  std::lock_guard<std::mutex> hold(lock_);
  return faults_;
}

std::optional<Fault> FaultInjector::take(bool is_call, std::uint16_t code,
                                         const std::string& program) {
  if (set_.load(std::memory_order_acquire) == 0) return std::nullopt;
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->is_call != is_call || it->code != code) continue;
    if (!it->program.empty() && it->program != program) continue;
    Fault fault = *it;
    if (--it->count == 0) faults_.erase(it);
    set_.store(faults_.size(), std::memory_order_release);
    return fault;
  }
  return std::nullopt;
}

bool FaultInjector::armed(bool is_call, std::optional<std::uint16_t> code,
                          const std::string& program) const {
  if (set_.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& fault : faults_) {
    if (fault.is_call != is_call || (code && fault.code != *code)) continue;
    if (fault.program.empty() || fault.program == program) return true;
  }
  return false;
}

}  // namespace tavrin::node
