/*
 * Turns a command line into calls on the node's remote entries and reports the outcome as
 * catalogue messages. run() reads the state labels and the service list first, because the status
 * lines need the labels and name lookup needs the list. The first argument then picks an action,
 * which is applied to each remaining name in turn. Apart from the usage text, every option ends in
 * the status display, so the states shown are queried after the starts and stops. The Program
 * record carries the list, the bound entries and the accumulating exit value between the steps.
 */
#include "svcprobe.h"

#include <cctype>
#include <cstring>
#include <optional>

#include "cli_messages.h"
#include "service_list.h"
#include "tavrin/byte_order.h"
#include "tavrin/remote_query.h"

namespace svcprobe {
namespace {

namespace rq = tavrin::remote_query;

// Has all bits set, so exit_status() turns it into 255.
constexpr std::uint32_t kLabelFailure = 0xFFFFFFFF;  // -1
constexpr std::uint32_t kKernelStartReserved = 0;

// The status line's message for a service number: 164 to 170 for 2, 4, 5, 6, 7, 8 and 9, else 0
// (message 171, which names the service).
std::uint16_t status_message_of(std::uint32_t number) {
  switch (number) {
    case 2: return msg::kService2Line;
    case 4: return msg::kService4Line;
    case 5: return msg::kService5Line;
    case 6: return msg::kService6Line;
    case 7: return msg::kService7Line;
    case 8: return msg::kService8Line;
    case rq::kServiceKernel: return msg::kKernelLine;
    default: return 0;
  }
}

// A failed query still produces the product line: message 161 comes first, then the line with the
// label for kind 0 in all three places. The exit value is not touched.
void show_product_line(Program& program) {
  std::uint8_t record[rq::product_record::kSize] = {};
  std::uint32_t count = 1;
  const std::uint32_t code =
      program.remapi.query_services(rq::kQueryProduct, rq::kSelectProduct, record, &count);
  std::string kind_label, name, version;
  if (code == rq::kOk) {
    const char* text = reinterpret_cast<const char*>(record);
    kind_label = product_label(program, tavrin::get_host32(record + rq::product_record::kKind));
    // The length is bounded by the field width, so a name that fills its field without a
    // terminating zero is still read correctly.
    name.assign(text + rq::product_record::kName,
                strnlen(text + rq::product_record::kName, rq::product_record::kNameWidth));
    version.assign(text + rq::product_record::kVersion,
                   strnlen(text + rq::product_record::kVersion, rq::product_record::kVersionWidth));
  } else {
    show_cli_message(program, msg::kQueryFailed, {"TvkQueryServices", std::to_string(code)});
    kind_label = name = version = product_label(program, 0);
  }
  show_cli_message(program, msg::kProductLine, {kind_label, name, version});
}

void show_kernel_line(Program& program) {
  // Preset so that a query which fails without writing a state shows the kernel as stopped.
  std::uint32_t state = rq::kStateStopped;
  std::uint8_t detail[rq::kStateDetailSize] = {};
  const std::uint32_t code =
      program.remapi.query_service_state(rq::kServiceKernel, &state, detail);
  if (code == rq::kNotStarted) show_cli_message(program, msg::kNotStarted);
  show_cli_message(program, msg::kKernelLine, {state_label(program, limit_state(state))});
}

// One service's line; false when the list's lines end here.
bool show_service_line(Program& program, const ServiceEntry& service) {
  std::uint32_t state = rq::kStateStopped;
  std::uint8_t detail[rq::kStateDetailSize] = {};
  const std::uint32_t code = program.remapi.query_service_state(service.number, &state, detail);
  const std::string& label = state_label(program, limit_state(state));
  if (code == rq::kNotStarted) {
    show_cli_message(program, msg::kNotStarted);
    return false;
  }
  // A number the node does not know is passed over without a line, and the remaining services are
  // still shown.
  if (code == rq::kUnknownService) return true;
  // A service in transition counts as answered, and its line shows the state that came back.
  if (code != rq::kOk && code != rq::kInTransition) {
    show_cli_message(program, msg::kQueryFailed);
    return false;
  }
  const std::uint16_t number = status_message_of(service.number);
  if (number != 0) {
    show_cli_message(program, number, {label});
  } else {
    show_cli_message(program, msg::kOtherServiceLine, {service.name, label});
  }
  return true;
}

}  // namespace

Option read_option(const std::string& first_argument) {
  // "-s", "/S" and "--stop" all give 's' or 'S' here and so mean the same; "--x" gives 'x', which
  // is no option.
  const std::size_t at = first_argument.find_first_not_of("-/");
  const char c = at == std::string::npos ? '\0' : first_argument[at];
  switch (c) {
    case '?': return Option::kUsage;
    case 'A': case 'a': return Option::kStart;
    case 'H': case 'h': return Option::kStopImmediate;
    case 'S': case 's': return Option::kStopNormal;
    default: return Option::kNotAnOption;
  }
}

std::vector<std::string> upper_case_names(const std::vector<std::string>& names) {
  std::vector<std::string> upper = names;
  for (std::string& name : upper) {
    // toupper is undefined for negative values other than EOF, so a char above 0x7F must pass
    // through unsigned char.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return upper;
}

void start_by_name(Program& program, const std::string& name) {
  const std::optional<std::uint32_t> number = look_up_name(program, name);
  // The exit value stays as it was, so an unknown name alone still ends with 0.
  if (!number) {
    show_cli_message(program, msg::kNameNotFound, {name});
    return;
  }
  if (*number == rq::kServiceKernel) {
    // The kernel started by its name: the result is the node's to show, not the exit value's.
    program.remapi.start_kernel(kKernelStartReserved, kKernelStartReserved);
  } else if (*number == rq::kServiceAll) {
    // Results are combined bit by bit: one start returning 1 and another returning 2 give 3. The
    // services are started even when the kernel start returned an error.
    program.exit_value |= program.remapi.start_kernel(kKernelStartReserved, kKernelStartReserved);
    program.exit_value |= program.remapi.start_service(rq::kServiceAll);
  } else {
    program.exit_value |= program.remapi.start_service(*number);
  }
}

void stop_by_name(Program& program, const std::string& name, std::uint32_t stop_mode) {
  const std::optional<std::uint32_t> number = look_up_name(program, name);
  if (!number) {
    show_cli_message(program, msg::kNameNotFound, {name});
    return;
  }
  // "*" needs no call per service: number 1 is replaced by 9, and a single stop of the kernel is
  // sent.
  const std::uint32_t target = *number == rq::kServiceAll ? rq::kServiceKernel : *number;
  program.exit_value |= program.remapi.stop_service(stop_mode, target);
}

void show_status(Program& program) {
  show_product_line(program);
  show_kernel_line(program);
  // The list is the one fetched before any start or stop; only the states are fresh.
  for (auto it = program.services.rbegin(); it != program.services.rend(); ++it) {
    if (!show_service_line(program, *it)) break;
  }
}

std::uint32_t run(Program& program, const std::vector<std::string>& arguments) {
  program.exit_value = 0;
  if (!load_state_labels(program)) return kLabelFailure;
  const std::uint32_t list_code = get_service_list(program);
  // A node that is not running gives an empty list and kOk, so the run goes on and "-a TVKERNEL"
  // can start the kernel.
  if (list_code != rq::kOk) return list_code;

  const Option option = arguments.empty() ? Option::kStatus : read_option(arguments[0]);
  const std::vector<std::string> names =
      arguments.empty() ? std::vector<std::string>{}
                        : upper_case_names({arguments.begin() + 1, arguments.end()});
  switch (option) {
    case Option::kUsage:
      show_cli_message(program, msg::kUsage);
      return 0;
    case Option::kStart:
      for (const std::string& name : names) start_by_name(program, name);
      break;
    case Option::kStopImmediate:
      for (const std::string& name : names) stop_by_name(program, name, rq::kStopImmediate);
      break;
    case Option::kStopNormal:
      for (const std::string& name : names) stop_by_name(program, name, rq::kStopNormal);
      break;
    case Option::kNotAnOption:
      // Shows the argument as typed, since only the names after it are upper-cased.
      show_cli_message(program, msg::kNotAnOption, {arguments[0]});
      break;
    case Option::kStatus:
      break;
  }
  show_status(program);
  return program.exit_value;
}

int exit_status(std::uint32_t exit_value) {
  // For example, 0x100 has low bits 0 and gives 255, while 3 stays 3.
  const int low = static_cast<int>(exit_value & 0xFF);
  return exit_value != 0 && low == 0 ? 255 : low;
}

}  // namespace svcprobe
