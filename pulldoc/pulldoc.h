// PULLDOC, the file requester: copies one file from the partner transaction program "FileServer"
// over a mapped APPC conversation at sync level confirm. It sends one request record naming the
// remote file, writes every data record that comes back into the local file, confirms the
// partner's deallocation and ends.
//
// This unit holds the program's steps, one function each, in the order they run; main only calls
// run. Messages and error reports are messages.h's; the verbs go to the APPC and ACSSVC entries
// (the node's client, or the fake in unit tests). A step that must end the program answers the
// code to end with (Ending, common/ending.h) and does nothing more; run turns it into the exit
// status with common::exit_status and returns it. An early end leaves the conversation
// and the buffer to the service and the operating system, which take them back when the process
// ends. The local file is written as a staged file (common/staged_file.h): it changes only when
// the copy has completed, and an early end leaves it as it was, or absent when it did not exist.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/staged_file.h"
#include "messages.h"
#include "request_record.h"
#include "zolvane/far_ptr.h"

namespace pulldoc {

inline constexpr char kLocalTpName[] = "PULLDOC";
inline constexpr char kPartnerTpName[] = "FileServer";
inline constexpr char kModeName[] = "#INTER";
inline constexpr char kDefaultPartnerAlias[] = "FILESVR";
inline constexpr std::size_t kMaxFilespec = request_record::kMaxFilespec;
inline constexpr std::uint16_t kSharedBufferSize = 61440;

// Exit codes of their own (verb failures end with the primary_rc, file failures with the Zolvane
// return code, each through common::exit_status).
inline constexpr int kExitUsage = 1;
inline constexpr int kExitFilespecTooLong = 99;

// The program-wide items: the shared data buffer and the identifiers the service hands out.
struct Program {
  std::uint16_t selector = 0;       // the shared data buffer's segment
  zolvane::FarPtr buffer_pointer;   // offset 0 of it
  std::uint8_t* buffer = nullptr;   // its first byte; kSharedBufferSize bytes
  std::array<std::uint8_t, 8> tp_id{};
  std::uint32_t conv_id = 0;
};

// What parse_arguments takes from the command line.
struct Arguments {
  std::string remote_filespec;
  std::string local_filespec;
  bool fully_qualified = false;  // the partner is named by fq_name, else by alias
  std::string fq_name;           // cut to 17 characters, a-z upper-cased
  std::string alias;             // cut to 8 characters, as typed
};

// What one RECEIVE_AND_WAIT brought.
struct Received {
  std::uint16_t what_received = 0;  // as a number (the block stores it most significant first)
  std::uint16_t length = 0;         // data_length
};

// The whole run: arguments as main has them. Returns the exit status.
int run(int argc, const char* const* argv);

// Checks and copies the arguments and builds the request record in the shared data buffer (at
// least request_record::kSize bytes). Answers kExitUsage after the usage text and
// kExitFilespecTooLong after its line on standard error.
Ending parse_arguments(int argc, const char* const* argv, Arguments& arguments,
                       std::uint8_t* shared_buffer);

// Fills the request record for a filespec of at most kMaxFilespec characters: count byte,
// the filespec, its zero byte when it fits. Bytes after the zero byte are left as they are.
void build_request_record(const std::string& remote_filespec, std::uint8_t* record);

// The usage text, on standard error.
void print_usage();

// The verbs, one each. A failure is reported with report_verb_error and answers the code to end
// with: its primary_rc, or 1 for the codes that mean the service cannot be used.
Ending tp_started(Program& program);
Ending allocate(Program& program, const Arguments& arguments);
Ending send_request(Program& program);
Ending receive_and_wait(Program& program, Received& received);
Ending confirmed(Program& program);
Ending tp_ended(Program& program);  // reports a failure and goes on, unless it is fatal

// CONVERT of length bytes of the field to EBCDIC in place; nothing for length 0. A failure is
// reported and the program goes on, unless it is fatal.
Ending convert_to_ebcdic(std::uint8_t* field, std::size_t length, std::uint8_t character_set);

// Converts a 17-byte fully qualified name field around its first period: the parts before and
// after it with the network-name set, then the EBCDIC period in its place.
Ending convert_fq_name(std::uint8_t* field);

// Opens the local file for the copy, with the codes of a DosOpen that creates or replaces it; its
// contents change only at commit_local_file. On failure reports it, with the local filespec and
// message 13, and answers the return code.
Ending open_local_file(const std::string& local_filespec, common::StagedFile& file);

// Message 8, then RECEIVE_AND_WAIT until the partner's deallocation has been confirmed or
// something unexpected arrived, writing every piece of data to the file and printing the running
// total over itself.
Ending receive_file(Program& program, common::StagedFile& file);

// Closes the local file (a failure is reported and the run goes on) and makes the copy the local
// file; a copy that cannot take the file's place is reported and answers its code.
Ending commit_local_file(common::StagedFile& file);

}  // namespace pulldoc
