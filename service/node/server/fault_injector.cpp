/*
 * Keeps injected faults in the order they were added and matches each verb or call against them by
 * kind, code and program. take uses a fault up one answer at a time, while armed and describe only
 * look.
 */
#include "fault_injector.h"

#include <cstdio>

#include "wire/cpic_calls.h"

namespace tavrin::node {

// The oldest matching fault wins, so two faults for one code are used up one after the other.
std::optional<Fault> FaultInjector::take(bool is_call, std::uint16_t code,
                                         const std::string& program) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->is_call != is_call || it->code != code) continue;
    if (!it->program.empty() && it->program != program) continue;
    Fault fault = *it;
    // The copy made above outlives the erase. With a count of 2, the first take leaves 1 and the
    // second removes the entry.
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

std::string FaultInjector::describe() const {
  if (faults_.empty()) return "no faults injected\n";
  std::string text;
  char line[200];
  for (const auto& f : faults_) {
    if (f.is_call) {
      std::snprintf(line, sizeof line, "call %s: return code %d, %u more", 
                    std::string(wire::cpic_call_name(f.code)).c_str(), f.return_code, f.count);
    } else {
      std::snprintf(line, sizeof line, "verb %04X: primary %04X secondary %08X sense %08X, %u more",
                    f.code, f.primary_rc, f.secondary_rc, f.sense, f.count);
    }
    text += line;
    if (!f.program.empty()) text += " (program " + f.program + ")";
    text += "\n";
  }
  return text;
}

}  // namespace tavrin::node
