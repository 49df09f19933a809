#include "fault_injector.h"

#include <cstdio>

#include "wire/cpic_calls.h"

namespace tavrin::node {

std::optional<Fault> FaultInjector::take(bool is_call, std::uint16_t code,
                                         const std::string& program) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->is_call != is_call || it->code != code) continue;
    if (!it->program.empty() && it->program != program) continue;
    Fault fault = *it;
    if (--it->count == 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

bool FaultInjector::armed(bool is_call, std::optional<std::uint16_t> code,
                          const std::string& program) const {
  for (const auto& fault : faults_) {
    if (fault.is_call != is_call || (code && fault.code != *code)) continue;
    if (fault.program.empty() || fault.program == program) return true;
  }
  return false;
}

}  // namespace tavrin::node
