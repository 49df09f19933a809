// DOCFETCH's logic: copies one file from DOCVAULT on a partner node over a CPI-C mapped
// conversation at sync level confirm. It takes the command line, sends the request record,
// writes what it receives into the local file with a running byte count, and confirms the
// partner's deallocation. The partner, mode and transaction program come from the side
// information of the symbolic destination name; this unit never deallocates the conversation
// itself. The local file is a staged file (common/staged_file.h): it takes the copy's contents only
// when the copy has completed, and a run that ends before leaves it as it was (or absent).
//
// Each step returns an Ending: nothing to go on, or the code the program ends with (already
// reported). run_docfetch returns that code; main turns it into the exit status
// (common::exit_status). The conversation
// calls go to cpic::direct (the real client in the program, the fake in unit tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/staged_file.h"
#include "tavrin/cpic/values.h"
#include "transfer_common.h"

namespace docfetch {

using docxfer::Ending;
using docxfer::kGoOn;

inline constexpr char kMessageErrorLine[] =
    "\nAPPC Sample Program Error: Unable to process message file";
inline constexpr char kDefaultDestination[] = "CPICSVR";

struct Docfetch {
  docxfer::Program program{kMessageErrorLine};
  docxfer::TransferBuffer buffer;             // the request record, then every piece received
  std::string remote_filespec;
  std::string local_filespec;
  unsigned char sym_dest_name[kSymDestNameWidth] = {};
  unsigned char conversation_id[kConversationIdWidth] = {};
  common::StagedFile local_file;              // from open_local_file on
  unsigned long total = 0;                    // bytes written to the local file
};

// The whole run; arguments are the command line after the program name.
long run_docfetch(const std::vector<std::string>& arguments);

// The steps, in the order they run.
Ending parse_arguments(Docfetch& program, const std::vector<std::string>& arguments);
void show_usage();
// Writes the request record for the filespec (at most 260 characters, as parse_arguments has
// checked; a longer one is cut) into the request_record::kSize bytes at record. The zero byte of
// a 260-character filespec would fall outside the record and is not written; the bytes after the
// zero byte are left as they are.
void build_request_record(std::uint8_t* record, std::string_view remote_filespec);
Ending start_conversation(Docfetch& program);
Ending send_request(Docfetch& program);
// Opens the local file with the codes of a DosOpen that creates or replaces it.
Ending open_local_file(Docfetch& program);
Ending receive_file(Docfetch& program);
// Closes the local file (a failure is reported and the run goes on), makes the copy the local
// file (a failure is reported and ends the run with its code), releases the buffer.
long finish(Docfetch& program);

}  // namespace docfetch
