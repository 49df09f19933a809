// NOTEPOST: one program for both ends of a one-message APPC exchange over a basic conversation.
//
// With a partner LU name and message words it is the sender: it builds the message record
// (message_record.h), starts its transaction program, allocates a conversation to NOTEPOST on the
// partner LU, sends the record with a deallocation at sync level confirm and ends. With no
// argument it is the receiver: it waits for a conversation for NOTEPOST, receives the record,
// confirms it, ends the conversation and the transaction program, and then shows the message in
// a pop-up until Enter.
//
// Every verb goes through common::issue_verb (APPC) or the name-field helpers (CONVERT on
// ACSSVC); those report unexpected return codes, and on the codes that mean the service cannot be
// used they answer the Ending 1 (common/ending.h): the step that gets it does nothing more and
// returns it, up to run_notepost, which ends the run with it. Everything here writes to standard
// output. The entries themselves are linked separately: the real client in the executable, the
// fake in unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/ending.h"
#include "common/shared_buffer.h"
#include "zolvane/datetime.h"

namespace notepost {

inline constexpr char kProgramName[] = "NOTEPOST";  // in the usage text and the banner
inline constexpr char kTpName[] = "NOTEPOST";       // local and partner TP name
inline constexpr char kModeName[] = "#INTER";

// Program-wide items: the shared data buffer (obtained once at start, released at a normal end)
// and the length of the message record built into it.
struct Program {
  common::SharedBuffer buffer;
  std::uint16_t record_length = 0;
};

// The program entry: argv[0] is the program's name, the rest its arguments. Obtains the shared
// data buffer, builds the message record from argv[2] onward, then runs the receiver (no
// argument), prints the usage text (one argument or an invalid partner name) or runs the sender.
// Returns the code the run ends with (main turns it into the exit status with
// common::exit_status): 0, 1 after a code that means the service cannot be used, or the Zolvane
// return code of a buffer that cannot be obtained or of a failed pop-up or keyboard call.
int run_notepost(int argc, char** argv);

// Fills the message record into record (record::kMaxSize bytes, owned by the caller) and returns
// its LL. Words are taken in order while they fit; at the first that does not,
// "Message truncated.\n" is printed and no further word is taken.
std::uint16_t build_message_record(std::span<const std::string_view> words, std::uint8_t* record);

// 0 when name is a valid partner LU alias or fully qualified partner LU name, 1 when it is not.
// A name with a period is upper-cased in place (letters a-z only).
int validate_partner_name(std::string& name);

// The sender's verbs: TP_STARTED, ALLOCATE to partner_name (validated), SEND_DATA of the
// program's record with deallocation at sync level, TP_ENDED; each failure is explained on
// standard output. Answers the Ending 1 at once after a code that means the service cannot be
// used (no verb follows it), else nothing.
common::Ending send_message(const Program& program, const std::string& partner_name);

void print_usage();

// The whole receiver. Answers the code the run ends with: nothing, 1 at once after a code that
// means the service cannot be used (no verb follows it), or the Zolvane return code of VioPopUp,
// KbdCharIn or VioEndPopUp when one of them fails.
common::Ending receive_message(const Program& program);

// Fills date_text ("M/D/YY" without leading zeros) and time_text ("hh:mm:ss") from
// DosGetDateTime; each holds at least kDateTimeTextSize bytes. When the clock cannot be read,
// prints "Error requesting date and time.  Zolvane return code = N\n", leaves both texts as they
// were and returns that code; else returns 0.
inline constexpr std::size_t kDateTimeTextSize = 10;
std::uint16_t format_date_time(char* date_text, char* time_text);
// The formatting of format_date_time, for a date and time already read.
void format_date_time_of(const zolvane::DateTime& now, char* date_text, char* time_text);

}  // namespace notepost
