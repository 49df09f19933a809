/*
 * Sends one order to a partner program and prints the records that come back until the
 * conversation ends. CMINIT supplies the conversation_ID that the later calls depend on, so the
 * steps cannot be reordered. Program's buffer is shared by sending and receiving, and return_code
 * both reports each step and drives the receive loop.
 */
#include "ordentry.h"

#include <algorithm>

#include "tavrin/byte_order.h"
#include "tavrin/cpic/by_reference.h"

namespace orders::ordentry {
namespace {

namespace cpic = cpic::by_reference;

std::uint32_t rc(const Program& program) { return tavrin::get_be32(program.return_code.data()); }

// Returns true on failure, and must run before another call replaces return_code.
bool step_failed(Program& program, std::string_view termination_message) {
  if (rc(program) == CM_OK) return false;
  program.termination.set(termination_message);
  return true;
}

}  // namespace

// The amounts are in hundredths: an order of 4275.50 against a limit of 5000.00, from which the
// server works out 724.50 remaining.
std::array<unsigned char, order_record::kSize> sample_order_record() {
  std::array<unsigned char, order_record::kSize> record{};
  fill_text(record.data() + order_record::kCustomerNumber, "0010", order_record::kCustomerNumberWidth);
  fill_text(record.data() + order_record::kCustomerName, "XYZ INC.", order_record::kCustomerNameWidth);
  fill_text(record.data() + order_record::kAmount, "000427550", order_record::kAmountWidth);
  fill_text(record.data() + order_record::kCreditLimit, "000500000", order_record::kAmountWidth);
  record[order_record::kCreditFlag] = '1';
  return record;
}

bool initialize_conversation(Program& program) {
  fill_text(program.sym_dest_name.data(), kSymDestName, kSymDestNameWidth);
  cpic::CMINIT(program.conversation_ID.data(), program.sym_dest_name.data(),
               program.return_code.data());
  if (step_failed(program, "INITIALIZATION PROCESSING TERMINATED")) return false;
  show_line(program.out, "ORDENTRY CONVERSATION INITIALIZED");
  return true;
}

bool allocate_conversation(Program& program) {
  cpic::CMALLC(program.conversation_ID.data(), program.return_code.data());
  if (step_failed(program, "ALLOCATION PROCESSING TERMINATED")) return false;
  show_line(program.out, "ORDENTRY CONVERSATION ALLOCATED");
  return true;
}

bool send_order_record(Program& program) {
  std::copy(program.order_record.begin(), program.order_record.end(), program.buffer.begin());
  // The 48-byte record is followed by 4 blanks, which makes up the 52 bytes the server asks for in
  // its CMRCV.
  std::fill_n(program.buffer.begin() + order_message::kFill, order_message::kFillWidth,
              static_cast<unsigned char>(' '));
  program.send_length = int_field(order_message::kSize);
  cpic::CMSEND(program.conversation_ID.data(), program.buffer.data(), program.send_length.data(),
               program.request_to_send_received.data(), program.return_code.data());
  if (step_failed(program, "SEND PROCESSING TERMINATED")) return false;
  show_line(program.out, "ORDENTRY DATA RECORD SENT");
  return true;
}

// Relies on the send having left CM_OK in return_code; with any other value the loop would not run
// at all.
void receive_results_record(Program& program) {
  while (rc(program) == CM_OK) {
    program.requested_length = int_field(kRequestedLength);
    // The first CMRCV after sending also passes the send right to the partner, which is what the
    // server's receive loop waits for.
    cpic::CMRCV(program.conversation_ID.data(), program.buffer.data(),
                program.requested_length.data(), program.data_received.data(),
                program.received_length.data(), program.status_received.data(),
                program.request_to_send_received.data(), program.return_code.data());
    // Data first: a record that comes with the partner's deallocation is still shown.
    if (tavrin::get_be32(program.data_received.data()) == CM_COMPLETE_DATA_RECEIVED) {
      // Copied out at once because the next CMRCV may write over buffer.
      std::copy_n(program.buffer.begin(), results_record::kSize, program.results_record.begin());
      show_line(program.out, program.results_record.data(), program.results_record.size());
    }
    // CM_DEALLOCATED_NORMAL is the expected end: it stops the loop without setting a termination
    // text.
    if (rc(program) != CM_OK && rc(program) != CM_DEALLOCATED_NORMAL) {
      program.termination.set("RECEIVE PROCESSING TERMINATED");
    }
  }
  show_line(program.out, "ORDENTRY RESULTS RECORD RECEIVED");
}

int end_step(Program& program) {
  // Tests the termination text because a good run ends with return_code at CM_DEALLOCATED_NORMAL;
  // a test for CM_OK would report it as failed.
  if (program.termination.is_blank()) {
    show_line(program.out, "PROGRAM: ORDENTRY EXECUTION COMPLETE");
    return kExitComplete;
  }
  show_line(program.out, failure_line("ORDENTRY PROGRAM - ", program.termination, rc(program)));
  return kExitFailed;
}

int run(Program& program) {
  if (!initialize_conversation(program)) return end_step(program);
  if (!allocate_conversation(program)) return end_step(program);
  if (!send_order_record(program)) return end_step(program);
  // Returns nothing to check: end_step() follows in either case and finds a receive failure in the
  // termination text.
  receive_results_record(program);
  return end_step(program);
}

}  // namespace orders::ordentry
