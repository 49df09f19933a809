// SVCPROBE: shows the state of the Tavrin node service (its kernel) and of each of its component
// services through the remote query entries, and starts or stops them by name. Every text is a
// message of CLI.MSG (cli_messages.h); the service list and name lookup are in service_list.h.
//
// run() carries the whole flow: state labels, service list, option, status, exit value. The
// steps below run in that order; each takes the program-wide record (program.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program.h"

namespace svcprobe {

// What the first argument asks for.
enum class Option { kStatus, kUsage, kStart, kStopImmediate, kStopNormal, kNotAnOption };

// The option of a first argument: any number of leading '-' and '/' skipped, then only the next
// character counts (an argument of only those characters, or an empty one, is not an option).
Option read_option(const std::string& first_argument);

// The names as they are used: each upper-cased.
std::vector<std::string> upper_case_names(const std::vector<std::string>& names);

// Starts the service a name stands for: TVKERNEL the kernel (its result not kept), "*" the kernel
// and then service 1, any other the service of that number; each result kept is combined into
// program.exit_value. An unknown name shows message 163.
void start_by_name(Program& program, const std::string& name);

// Stops the service a name stands for with stop_mode ("*" and TVKERNEL: service 9); the result is
// combined into program.exit_value. An unknown name shows message 163.
void stop_by_name(Program& program, const std::string& name, std::uint32_t stop_mode);

// The status: the product line, the kernel line, then the list's services from the last to the
// first; a state query that fails ends the list's lines (message 160 or 161).
void show_status(Program& program);

// The whole program, for arguments without the program name. Returns the 32-bit exit value:
// -1 when the state labels cannot be read, the code of a failed service list, else the combined
// start and stop results. program.remapi must be bound.
std::uint32_t run(Program& program, const std::vector<std::string>& arguments);

// The process exit status for an exit value: its low 8 bits, except that a non-zero value whose
// low 8 bits are all zero gives 255, so that no failure ends as success.
int exit_status(std::uint32_t exit_value);

}  // namespace svcprobe
