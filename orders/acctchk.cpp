/*
 * Serves one order over a CPI-C conversation: the order comes in, a credit line is printed, and a
 * fixed results text goes back. A single Program object carries everything between the steps, and
 * its return_code is overwritten by each CPI-C call. A step that fails leaves a termination text
 * behind and returns false, which sends run() straight to end_step(), where the conversation is
 * closed and the exit code chosen.
 */
#include "acctchk.h"

#include <algorithm>

#include "credit_report.h"
#include "tavrin/byte_order.h"
#include "tavrin/cpic/by_reference.h"

namespace orders::acctchk {
namespace {

namespace cpic = cpic::by_reference;

std::uint32_t value(const std::array<unsigned char, 4>& field) {
  return tavrin::get_be32(field.data());
}

}  // namespace

// conversation_accepted is set only after CM_OK, so a failed accept reaches end_step() without a
// CMDEAL and the failure line shows CMACCP's own code.
bool accept_conversation(Program& program) {
  cpic::CMACCP(program.conversation_ID.data(), program.return_code.data());
  if (value(program.return_code) != CM_OK) {
    program.termination.set("ACCEPT PROCESSING TERMINATED");
    return false;
  }
  program.conversation_accepted = true;
  show_line(program.out, "ACCTCHK CONVERSATION ACCEPTED");
  return true;
}

bool receive_order_record(Program& program) {
  // The record and the send right may arrive in one CMRCV or in separate ones, so the loop waits
  // for the send right, not for data. A later complete record replaces an earlier one.
  while (value(program.status_received) != CM_SEND_RECEIVED) {
    program.requested_length = int_field(kRequestedLength);
    cpic::CMRCV(program.conversation_ID.data(), program.buffer.data(),
                program.requested_length.data(), program.data_received.data(),
                program.received_length.data(), program.status_received.data(),
                program.request_to_send_received.data(), program.return_code.data());
    if (value(program.data_received) == CM_COMPLETE_DATA_RECEIVED) {
      std::copy_n(program.buffer.begin(), order_record::kSize, program.order_record.begin());
    }
    if (value(program.return_code) != CM_OK) {
      deallocate_abnormally(program);
      program.termination.set("RECEIVE PROCESSING TERMINATED");
      return false;
    }
  }
  // Reached once the send right is here, even if no complete record came; order_record is then
  // still blank and its amounts read as zero.
  show_line(program.out, "ACCTCHK RECORD RECEIVED");
  return true;
}

void process_order_record(Program& program) {
  // Must come before build_report_line(), which reads remaining_credit back as text.
  compute_remaining_credit(program.order_record.data(), program.remaining_credit.data());
  build_report_line(program.order_record.data(), program.remaining_credit.data(),
                    program.report_line.data());
  show_line(program.out, program.report_line.data(), program.report_line.size());
  fill_text(program.results_record.data(), results_record::kText, results_record::kSize);
  show_line(program.out, "ACCTCHK DATA PROCESSED");
}

bool send_results_record(Program& program) {
  std::copy(program.results_record.begin(), program.results_record.end(), program.buffer.begin());
  // The buffer has 52 bytes and still holds the received order; the 27 after the results text are
  // blanked. Only the first 25 are sent.
  std::fill(program.buffer.begin() + results_record::kSize, program.buffer.end(),
            static_cast<unsigned char>(' '));
  program.send_length = int_field(kSendLength);
  cpic::CMSEND(program.conversation_ID.data(), program.buffer.data(), program.send_length.data(),
               program.request_to_send_received.data(), program.return_code.data());
  if (value(program.return_code) != CM_OK) {
    deallocate_abnormally(program);
    program.termination.set("SEND PROCESSING TERMINATED");
    return false;
  }
  show_line(program.out, "ACCTCHK RESULTS RECORD SENT");
  return true;
}

// Only chooses how the conversation will end; the CMDEAL in end_step() does the ending. CMSDT also
// replaces the return code of the call that failed.
void deallocate_abnormally(Program& program) {
  program.deallocate_type = int_field(CM_DEALLOCATE_ABEND);
  cpic::CMSDT(program.conversation_ID.data(), program.deallocate_type.data(),
              program.return_code.data());
  if (value(program.return_code) != CM_OK) {
    show_line(program.out, "ERROR SETTING CONVERSATION DEALLOCATE TYPE");
  }
}

int end_step(Program& program) {
  if (program.conversation_accepted) {
    cpic::CMDEAL(program.conversation_ID.data(), program.return_code.data());
    show_line(program.out, "ACCTCHK DEALLOCATED CONVERSATION");
  }
  // The termination text, not return_code, separates the two endings, so a failed CMDEAL after
  // good steps still prints the completion line.
  if (program.termination.is_blank()) {
    show_line(program.out, "PROGRAM: ACCTCHK EXECUTION COMPLETE");
    // The results record goes out with the deallocation: a CMDEAL that failed may have lost it.
    const bool deallocation_failed =
        program.conversation_accepted && value(program.return_code) != CM_OK;
    return deallocation_failed ? kExitDeallocationFailed : kExitComplete;
  }
  show_line(program.out,
            failure_line("ACCTCHK PROGRAM - ", program.termination, value(program.return_code)));
  return kExitFailed;
}

int run(Program& program) {
  if (!accept_conversation(program)) return end_step(program);
  if (!receive_order_record(program)) return end_step(program);
  process_order_record(program);
  if (!send_results_record(program)) return end_step(program);
  return end_step(program);
}

}  // namespace orders::acctchk
