// ordentry: the order entry client. It opens a CPI-C conversation through the side-information
// entry "ACCTCHK ", sends one fixed sample order, shows every complete record the server answers
// with (the results record), and ends when the server deallocates. Each step reports one line;
// a failed step ends the run with the failure line naming it and the CPI-C return code.
//
// The steps run in the order declared here; run() chains them. They call the by-reference CPI-C
// calls and write to program.out; they never end the process: run() returns the exit code and
// main ends with it. ordentry never deallocates: on a failure the service ends the conversation
// together with the process.
#pragma once

#include <array>
#include <cstdio>

#include "order_records.h"
#include "program_lines.h"
#include "tavrin/cpic/values.h"

namespace orders::ordentry {

inline constexpr char kSymDestName[] = "ACCTCHK ";
inline constexpr std::size_t kRequestedLength = results_record::kSize;  // 25

// The order sent on every run.
std::array<unsigned char, order_record::kSize> sample_order_record();

struct Program {
  std::FILE* out = stdout;
  std::array<unsigned char, kConversationIdWidth> conversation_ID{};
  std::array<unsigned char, kSymDestNameWidth> sym_dest_name = blanks<kSymDestNameWidth>();
  std::array<unsigned char, 4> return_code = int_field(CM_OK);
  // The message area of CMSEND and CMRCV: the order message, then whatever the receives write.
  std::array<unsigned char, order_message::kSize> buffer = blanks<order_message::kSize>();
  std::array<unsigned char, 4> send_length = int_field(order_message::kSize);
  std::array<unsigned char, 4> requested_length = int_field(kRequestedLength);
  std::array<unsigned char, 4> data_received{};
  std::array<unsigned char, 4> received_length{};
  std::array<unsigned char, 4> status_received{};
  std::array<unsigned char, 4> request_to_send_received{};
  std::array<unsigned char, order_record::kSize> order_record = sample_order_record();
  std::array<unsigned char, results_record::kSize> results_record = blanks<results_record::kSize>();
  TerminationMessage termination;
};

// CMINIT through "ACCTCHK "; false (termination message set) when it failed.
bool initialize_conversation(Program& program);
// CMALLC.
bool allocate_conversation(Program& program);
// The 52-byte order message: the order record and 4 blanks.
bool send_order_record(Program& program);
// CMRCV of 25 bytes while return_code is 0; each complete record shows the first 25 bytes of
// buffer, whatever received_length says. A result other than 0 and CM_DEALLOCATED_NORMAL sets the
// termination message. Shows "ORDENTRY RESULTS RECORD RECEIVED" however the loop ended.
void receive_results_record(Program& program);
// The completion line, or the failure line with the termination message and return_code;
// returns the exit code.
int end_step(Program& program);

int run(Program& program);

}  // namespace orders::ordentry
