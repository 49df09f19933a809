// The service list of SVCPROBE: fetching it from TvkQueryServices (with the one retry after
// kMoreData) and looking a name up in it, with the special names TVKERNEL and "*".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "program.h"

namespace svcprobe {

inline constexpr std::size_t kFirstListRoom = 7;  // entries asked for at first
inline constexpr char kKernelName[] = "TVKERNEL";  // service number 9
inline constexpr char kEveryServiceName[] = "*";   // service number 1

// Asks for the service list into program.services. Returns 0 when the list was read, or when it
// was unavailable with kNotStarted or kInTransition (the list is then empty and the program goes
// on); for any other code it writes message 161 with "TvkQueryServices" and the code, leaves the
// list empty and returns the code, with which the program ends.
std::uint32_t get_service_list(Program& program);

// The service number a name stands for: TVKERNEL 9, "*" 1, else the first entry of the list
// whose name and the given one agree over the length of the shorter (ignoring case). nullopt when
// nothing matches; the caller shows message 163.
std::optional<std::uint32_t> look_up_name(const Program& program, const std::string& name);

}  // namespace svcprobe
