// Injected faults: the next N verbs of an opcode, or calls of a CPI-C call, answer given codes
// without being performed. A fault may be limited to processes of one program name. Operators set
// them with `tavrinctl inject` so that error paths can be driven end to end.
//
// One injector serves every event loop of the node: its list is guarded, and a verb or call
// while no fault is set finds that out from one atomic count, taking no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>

namespace tavrin::node {

struct Fault {
  bool is_call = false;          // a CPI-C call (code = call number) or a verb (code = opcode)
  std::uint16_t code = 0;
  std::uint32_t count = 1;
  std::uint16_t primary_rc = 0;  // verbs
  std::uint32_t secondary_rc = 0;
  std::uint32_t sense = 0;       // verbs that carry sense data (ALLOCATE)
  std::int32_t return_code = 0;  // calls
  std::string program;           // empty: any program
};

class FaultInjector {
 public:
  void add(Fault fault);
  void clear();
  // The fault to answer with for this verb or call, counting it; nothing when none applies.
  std::optional<Fault> take(bool is_call, std::uint16_t code, const std::string& program);
  // Whether a fault waits for a verb or call of this program: of this code, or of any code when
  // code is nothing. Counts nothing.
  bool armed(bool is_call, std::optional<std::uint16_t> code, const std::string& program) const;
  // A copy of the faults set now.
  std::list<Fault> faults() const;

 private:
  mutable std::mutex lock_;
  std::list<Fault> faults_;
  std::atomic<std::size_t> set_{0};  // faults_.size()
};

}  // namespace tavrin::node
