// The texts of SVCPROBE: its message numbers in CLI.MSG, show_cli_message, and the ten state
// labels of message 172 with the rules that pick a label for a product kind or a service state.
// The texts themselves are CLI.MSG's (CLI.txt); this unit fetches and writes them and knows only
// their numbers and inserts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "program.h"

namespace svcprobe {

namespace msg {
inline constexpr std::uint16_t kNotAnOption = 29;         // the first argument
inline constexpr std::uint16_t kProductLine = 159;        // product label, name, version
inline constexpr std::uint16_t kNotStarted = 160;         // none
inline constexpr std::uint16_t kQueryFailed = 161;        // query name, code; or none
inline constexpr std::uint16_t kUsage = 162;              // none
inline constexpr std::uint16_t kNameNotFound = 163;       // the name
inline constexpr std::uint16_t kService2Line = 164;       // 164 to 169: the state label of
inline constexpr std::uint16_t kService4Line = 165;       //   services 2, 4, 5, 6, 7 and 8
inline constexpr std::uint16_t kService5Line = 166;
inline constexpr std::uint16_t kService6Line = 167;
inline constexpr std::uint16_t kService7Line = 168;
inline constexpr std::uint16_t kService8Line = 169;
inline constexpr std::uint16_t kKernelLine = 170;         // the state label of service 9
inline constexpr std::uint16_t kOtherServiceLine = 171;   // service name, state label
inline constexpr std::uint16_t kStateLabels = 172;        // not shown: the labels, CR LF after each
}  // namespace msg

inline constexpr std::size_t kLabelCount = 10;
inline constexpr std::uint16_t kTextBufferSize = 4095;   // show_cli_message's room for a text
inline constexpr std::uint16_t kLabelBufferSize = 4096;  // load_state_labels' buffer
inline constexpr std::uint32_t kStateLimit = 12;         // every state above 11 counts as 12

// Fetches message number of program.message_file with up to 9 inserts and writes it to
// program.out as it is (no line end added). When the fetch fails it writes "Could not find file
// CLI.MSG\n" (no message file) or "Could not retrieve message number N.\n" (any other code) and
// returns; the caller goes on either way.
void show_cli_message(const Program& program, std::uint16_t number,
                      std::initializer_list<std::string> inserts = {});

// Reads the ten labels of message 172 (program.label_message_file) into program.labels. Returns
// false when the program must end with -1: the fetch failed (its text is written, as
// show_cli_message writes it) or the text holds fewer than ten CR LF line ends (nothing written).
bool load_state_labels(Program& program);

// The label for a product kind: label 1 for 32, label 2 for 64, label 3 for any other.
const std::string& product_label(const Program& program, std::uint32_t kind);
// The label for a service state already limited to 12: states 0 to 4 labels 4 to 8, 5 to 10
// label 9, 11 label 10, 12 label 3.
const std::string& state_label(const Program& program, std::uint32_t limited_state);
// A state as state_label takes it: above 11 counts as 12.
std::uint32_t limit_state(std::uint32_t state);

}  // namespace svcprobe
