// A scripted fake of the service entries, for unit tests.
//
// Linking tavrin_fake in place of the real client (tavrin_client) gives a test the entries APPC,
// ACSSVC and ACSMGT (tavrin/entries.h) and every CPI-C call of both forms (tavrin/cpic/direct.h,
// tavrin/cpic/by_reference.h). No node is involved: each verb or call is recorded, in order, and
// answered with what the test scripted. CONVERT is performed for real (code page 037) unless the
// test scripts an answer for it.
//
// Linking: target_link_libraries(<tests> PRIVATE <logic library> tavrin_fake GTest::gtest_main).
// tavrin_fake is an object library, so its entries are found whatever the order of the static
// libraries (the logic library, tavrin_common) that call them.
//
// Answers are taken in script order. A verb or call takes the next unused answer if that answer
// is for it (same opcode, and the same entry when the answer names one; or the same call name);
// otherwise it gets the default answer and the script waits. So a script lists, in order, only the
// verbs and calls whose answers matter. The default is success: primary_rc and secondary_rc 0 (or
// CM_OK), integer out parameters 0, a conversation_ID of eight zero bytes, data areas untouched
// and data_length / received_length 0.
//
// Applying a verb answer, in this order: primary_rc and secondary_rc; data() into the area the
// verb's far pointer names (RECEIVE_AND_WAIT: data_pointer, at most max_length bytes, and
// data_length set to the count; DISPLAY and SECOND_DISPLAY: buffer_pointer, at most buffer_length
// bytes; CONVERT: target, at most length bytes); what_received (RECEIVE_AND_WAIT); far pointers
// into the data area; then the field writes, so a field write overrides anything before it.
//
// Whatever goes wrong is collected, never thrown: an answer that does not fit the verb or call
// it was scripted for, a field outside the block, data longer than the area the program offered, a
// far pointer of the program that does not resolve, a verb on an entry that does not take it
// (answered 0xFFFF, as the service does), a null CPI-C parameter, and answers never used.
// problems() lists them; a test ends with EXPECT_EQ(fake::problems(), "").
//
// A run of more than 100000 verbs and calls is taken as a program looping on default answers:
// the fake prints a line on standard error and aborts the test.
//
// State is process-wide and single-threaded; call reset() at the start of every test. Call
// records and the data they hold are copies, valid until the next reset().
//
// Example:
//
//   fake::reset();
//   namespace op = tavrin::op;
//   fake::script_verb(op::kTpStarted, fake::VerbAnswer().field(tavrin::tp_started::kTpId,
//                                                              fake::ascii("TPID0001")));
//   fake::script_verb(op::kAllocate, fake::VerbAnswer().codes(tavrin::rc::kAllocationError, 4));
//   fake::script_call("CMRCV", fake::CallAnswer()
//                                  .data(fake::ascii("hello"))
//                                  .data_received(CM_COMPLETE_DATA_RECEIVED)
//                                  .status_received(CM_SEND_RECEIVED));
//   run_the_program_logic();
//   EXPECT_EQ(fake::call_names(), (std::vector<std::string>{"TP_STARTED", "CONVERT", ...}));
//   const fake::Call* allocate = fake::find_call("ALLOCATE");
//   ASSERT_NE(allocate, nullptr);
//   EXPECT_EQ(allocate->field(tavrin::allocate::kModeName, 8), fake::ebcdic("#INTER", 8));
//   EXPECT_EQ(fake::find_call("CMSEND")->ints.at("send_length"), 261);
//   EXPECT_EQ(fake::problems(), "");
//
// Extending: a verb or CPI-C call added to the catalogue (tavrin/catalogue.h) is known to the fake
// with no change here. Every .cpp file directly in service/fake is part of the library (the CMake
// file globs them), so another entry of the fake (remote_fake.cpp, ...) is added by dropping its
// file there; it records and answers through fake_state.h and, for calls answered with
// CallAnswer, lists its calls and their out parameters in call_table.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavrin/cpic/values.h"

namespace fake {

using Bytes = std::vector<std::uint8_t>;

// Text as bytes, in the host code (ascii) or converted to EBCDIC code page 037 (ebcdic), filled
// with blanks (0x20, 0x40) up to width when it is shorter.
Bytes ascii(std::string_view text, std::size_t width = 0);
Bytes ebcdic(std::string_view text, std::size_t width = 0);

// Where a verb or call came in. kRemoteQuery and kX25 are the remote query entries and the X.25
// event wait (remote_fake.h).
enum class Entry { kAppc, kAcssvc, kAcsmgt, kCpicDirect, kCpicByReference, kRemoteQuery, kX25 };
// "APPC", "ACSSVC", "ACSMGT", "CPI-C", "CPI-C by reference", "remote query", "X.25"
const char* entry_name(Entry entry);

// The answer to one verb. The setters fill the members, which the fake reads.
struct VerbAnswer {
  VerbAnswer& codes(std::uint16_t primary_rc, std::uint32_t secondary_rc = 0);
  // Bytes written into the answered block at offset.
  VerbAnswer& field(std::size_t offset, Bytes bytes);
  VerbAnswer& be16(std::size_t offset, std::uint16_t value);
  VerbAnswer& be32(std::size_t offset, std::uint32_t value);
  VerbAnswer& host16(std::size_t offset, std::uint16_t value);
  VerbAnswer& host32(std::size_t offset, std::uint32_t value);
  VerbAnswer& what_received(std::uint16_t value);
  // Data placed where the verb's data pointer points (see the header comment for which verbs).
  VerbAnswer& data(Bytes bytes);
  // Writes at offset a far pointer to data_offset bytes into the verb's data area: DISPLAY's
  // section pointers, for example.
  VerbAnswer& pointer_into_data(std::size_t offset, std::size_t data_offset);

  std::uint16_t primary = 0;
  std::uint32_t secondary = 0;
  std::vector<std::pair<std::size_t, Bytes>> fields;
  std::optional<std::uint16_t> what_received_value;
  std::optional<Bytes> data_bytes;
  std::vector<std::pair<std::size_t, std::size_t>> data_pointers;  // (offset, data_offset)
};

// The answer to one CPI-C call: its return_code and the out parameters it names, by their
// parameter names ("conversation_ID", "buffer", "data_received", "conversation_state", ...).
struct CallAnswer {
  CallAnswer& rc(CM_INT32 return_code);
  // The 16-bit function result of the by-reference form (0: the call reached the service).
  CallAnswer& result(std::uint16_t function_result);
  CallAnswer& conversation_id(Bytes id);    // CMINIT, CMACCP: up to 8 bytes, zero-filled
  CallAnswer& data(Bytes buffer);           // CMRCV's buffer; received_length defaults to its size
  CallAnswer& data_received(CM_INT32 value);
  CallAnswer& received_length(CM_INT32 value);
  CallAnswer& status_received(CM_INT32 value);
  CallAnswer& request_to_send_received(CM_INT32 value);
  CallAnswer& side_info_entry(Bytes entry);  // XCMESI
  // Any out parameter by name.
  CallAnswer& out(std::string name, CM_INT32 value);
  CallAnswer& out(std::string name, Bytes value);

  CM_INT32 return_code = CM_OK;
  std::uint16_t function_result = 0;
  std::map<std::string, CM_INT32> ints;
  std::map<std::string, Bytes> bytes;
};

// One verb or call as the program made it.
struct Call {
  Entry entry = Entry::kAppc;
  // Verbs: the verb's name ("ALLOCATE", "RECEIVE_AND_WAIT", "SECOND_DISPLAY", "LOG_MESSAGE",
  // "CONNECT_PHYSICAL_LINK", ...; "opcode 0x1234" for an opcode the fake does not know).
  // Calls: the call name ("CMSEND").
  std::string name;
  bool scripted = false;  // answered from the script (not by default or by performing CONVERT)

  // Verbs.
  std::uint16_t opcode = 0;
  Bytes block;     // the block as passed (the bytes the block's far pointer reaches, at most 512)
  Bytes answered;  // the block as answered
  Bytes data;      // what the block's far pointer named at call time: SEND_DATA's data, CONVERT's
                   // source, the message-log verb's inserts; empty for other verbs

  // Calls: every parameter by name, integers as values (the by-reference form's decoded), byte
  // parameters as their bytes ("conversation_ID", "sym_dest_name", "buffer", "key", ...); in
  // parameters as passed, out parameters as answered.
  std::map<std::string, CM_INT32> ints;
  std::map<std::string, Bytes> bytes;
  CM_INT32 return_code = CM_OK;

  // width bytes of the block as passed, from offset (fewer if the block ends sooner).
  Bytes field(std::size_t offset, std::size_t width) const;
};

void reset();
void script_verb(std::uint16_t opcode, VerbAnswer answer);
void script_verb(Entry entry, std::uint16_t opcode, VerbAnswer answer);
void script_call(std::string_view call_name, CallAnswer answer);

const std::vector<Call>& calls();
std::vector<std::string> call_names();
// The index-th call (from 0) of that name, or nullptr.
const Call* find_call(std::string_view name, std::size_t index = 0);

std::size_t answers_left();
// One line per problem and per unused answer; empty when the run went as scripted.
std::string problems();

}  // namespace fake
