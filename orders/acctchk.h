// acctchk: the credit check server, started by the attach manager for the TP name ACCTCHK. It
// accepts the conversation, receives one order record until the partner gives up its send right,
// shows the report line of the remaining credit, sends the results record and deallocates. A
// failed receive or send deallocates abnormally (CMSDT CM_DEALLOCATE_ABEND before CMDEAL); every
// failure ends the run with the failure line.
//
// The steps run in the order declared here; run() chains them. They call the by-reference CPI-C
// calls and write to program.out; they never end the process: run() returns the exit code and
// main ends with it. The arithmetic and the report line are in credit_report.h.
#pragma once

#include <array>
#include <cstdio>

#include "order_records.h"
#include "program_lines.h"
#include "report_line.h"
#include "tavrin/cpic/values.h"

namespace orders::acctchk {

inline constexpr std::size_t kRequestedLength = order_message::kSize;  // 52
inline constexpr std::size_t kSendLength = results_record::kSize;      // 25

// The exit code of a run whose lines are those of a normal run but whose CMDEAL failed.
inline constexpr int kExitDeallocationFailed = 2;

// Every field the program does not set starts as blanks, as the receive loop's test of
// status_received relies on (blanks are not CM_SEND_RECEIVED).
struct Program {
  std::FILE* out = stdout;
  std::array<unsigned char, kConversationIdWidth> conversation_ID{};
  std::array<unsigned char, 4> return_code = int_field(CM_OK);
  std::array<unsigned char, order_message::kSize> buffer = blanks<order_message::kSize>();
  std::array<unsigned char, 4> requested_length = int_field(kRequestedLength);
  std::array<unsigned char, 4> send_length = int_field(kSendLength);
  std::array<unsigned char, 4> data_received = blanks<4>();
  std::array<unsigned char, 4> received_length = blanks<4>();
  std::array<unsigned char, 4> status_received = blanks<4>();
  std::array<unsigned char, 4> request_to_send_received = blanks<4>();
  std::array<unsigned char, 4> deallocate_type = blanks<4>();
  bool conversation_accepted = false;  // there is a conversation for the end step to deallocate
  // The first 48 bytes of the last complete record received.
  std::array<unsigned char, order_record::kSize> order_record = blanks<order_record::kSize>();
  std::array<unsigned char, 9> remaining_credit = blanks<9>();
  std::array<unsigned char, report_line::kSize> report_line = blanks<report_line::kSize>();
  std::array<unsigned char, results_record::kSize> results_record = blanks<results_record::kSize>();
  TerminationMessage termination;
};

// CMACCP; false (termination message set, flag left clear) when it failed.
bool accept_conversation(Program& program);
// CMRCV of 52 bytes until status_received is CM_SEND_RECEIVED (with the record or after it); a
// complete record's first 48 bytes become the order record. Any result other than CM_OK (also
// CM_DEALLOCATED_NORMAL: the partner left before giving the send right) deallocates abnormally,
// sets the termination message and returns false.
bool receive_order_record(Program& program);
// Remaining credit, the report line (shown) and the results record.
void process_order_record(Program& program);
// The 25-byte results record; a failure deallocates abnormally and returns false.
bool send_results_record(Program& program);
// CMSDT with CM_DEALLOCATE_ABEND; a failure shows "ERROR SETTING CONVERSATION DEALLOCATE TYPE"
// and the run goes on.
void deallocate_abnormally(Program& program);
// CMDEAL when a conversation was accepted, then the completion or the failure line. The failure
// line shows return_code as the last call left it: after a receive or send failure, CMDEAL's.
// Returns the exit code: kExitComplete after the completion line, kExitFailed after the failure
// line, and kExitDeallocationFailed when the completion line follows a CMDEAL that failed (the
// results record may not have reached the partner; the lines are those of a normal run).
int end_step(Program& program);

int run(Program& program);

}  // namespace orders::acctchk
