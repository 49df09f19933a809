// The conversation with the display server RDSPSRVR of one adjacent node: TP_STARTED once per
// run, then per node ALLOCATE, the requests for its sections 5 and 4, the gateway block and
// DEALLOCATE; the name fields of the blocks; and the verb failure report every failing verb of
// this unit gets. Verb failures never end the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/verb_block.h"
#include "display_data.h"
#include "hubwatch.h"

namespace hubwatch {

// TP_STARTED with "RDISPLAY"; keeps tp_id. A failure is reported and answered false.
bool start_tp(Hubwatch& program);

// One whole conversation with the adjacent node and its gateway block, or nothing: a verb failure
// is reported on standard output; any other reason (a reply of another form than the protocol's,
// a section that leads outside the reply, a refusal by the server's DISPLAY, no link back) gets
// one line on standard error, "HUBWATCH: no gateway block for NODE: reason", so that a dropped
// block is never silent and the report itself stays as it is.
void show_gateway(Hubwatch& program, const char* adjacent_node_name);

// What the server answered for a section.
struct RemoteSection {
  Section section;  // inside the reply data as received
  common::VerbCodes codes;  // of the server's DISPLAY
};

// Sends the section request and receives the reply header and the reply data into the working
// buffer. Nothing when a verb fails (reported), the records do not arrive as a header then data
// with the right to send, or section_offset leads outside the reply data; in the last two cases
// *problem (when given) says what was wrong, for standard error, and stays empty otherwise.
std::optional<RemoteSection> request_remote_section(Hubwatch& program, std::uint32_t conv_id,
                                                    std::uint16_t n,
                                                    std::string* problem = nullptr);

// The 12-byte link name of the first link entry of the partner's section 5 that names the local
// node; nullptr when none does or the section is missing. Points into the section.
const std::uint8_t* find_link_name(const std::uint8_t* local_node_name, const Section& links);

// The verb failure report. sense_data is given for ALLOCATE only.
void report_verb_failure(Hubwatch& program, std::uint16_t opcode, common::VerbCodes codes,
                         std::optional<std::uint32_t> sense_data = std::nullopt);

// Name fields: HUBWATCH's conversion reports a CONVERT failure with report_verb_failure and goes
// on; the field stays as CONVERT left it and its period is still put back.
void convert_field(Hubwatch& program, std::uint8_t* field, std::size_t width,
                   std::uint8_t direction, std::uint8_t character_set);
void set_name_field(Hubwatch& program, std::uint8_t* field, std::string_view text,
                    std::size_t width, std::uint8_t character_set);

}  // namespace hubwatch
