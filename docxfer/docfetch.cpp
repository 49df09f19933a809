/*
 * Runs the requesting side of a file copy. run_docfetch allocates one buffer and then calls the
 * steps in a fixed order on a shared Docfetch; the first step that returns a code ends the run.
 * The buffer carries the request record from parse_arguments to send_request and is afterwards
 * overwritten by each received piece. The local file is opened after the request has gone out,
 * filled by receive_file, and committed in finish alone.
 */
#include "docfetch.h"

#include <algorithm>
#include <cstring>

#include "tavrin/cpic/direct.h"
#include "transfer_records.h"

namespace docfetch {
namespace {

namespace cm = cpic::direct;
using docxfer::cpic_call_names;
using docxfer::print_err;
using docxfer::print_out;
using docxfer::show_message;

// Reports a failed call whose code the program examines and gives the code to end with.
Ending failed_call(const Docfetch& program, docxfer::CallName call, CM_INT32 rc) {
  // The CPI-C code itself becomes the ending code: CM_DEALLOCATED_ABEND, for example, ends the run
  // with 17.
  docxfer::report_cpic_error(program.program, cpic_call_names[call], rc);
  return rc;
}

// A set call with one integer; a failure ends the program.
template <class SetCall>
Ending set_value(const Docfetch& program, SetCall call, docxfer::CallName name, CM_INT32 value) {
  CM_INT32 rc = CM_OK;
  call(program.conversation_id, &value, &rc);
  return rc == CM_OK ? kGoOn : failed_call(program, name, rc);
}

}  // namespace

void show_usage() {
  // The usage text goes to standard error, so standard output stays empty. Passing each line
  // through "%s" keeps the text from being read as a format.
  print_err("%s", "\nUsage:\n");
  print_err("%s", "DOCFETCH ");
  print_err("%s", "remote_filespec [local_filespec [partner_LU_name] ]\n\n");
  print_err("%s", "Where:\n");
  print_err("%s", "   remote_filespec - the source file to be copied.\n");
  print_err("%s", "      Filespec needs to include drive, path, and filename.\n");
  print_err("%s", "   local_filespec (optional) - a new filename for the destination.\n");
  print_err("%s", "      The default is to use the same as the remote_filespec.\n");
  print_err("%s", "   symbolic_destination_name (optional) - the name\n");
  print_err("%s", "      given in a configured CPIC_SIDE_INFO verb\n");
}

void build_request_record(std::uint8_t* record, std::string_view remote_filespec) {
  namespace rr = docxfer::request_record;
  // The cap keeps the copy inside the record: one count byte plus at most 260 name bytes make 261.
  const std::size_t length = std::min(remote_filespec.size(), rr::kMaxFilespec);
  // The count covers itself, the name and the zero byte, reduced to fit one byte: 8 characters
  // give 10, 254 give 0, and 260 give 262 - 256 = 6.
  record[rr::kCount] = static_cast<std::uint8_t>((length + 2) % 256);
  std::memcpy(record + rr::kFilespec, remote_filespec.data(), length);
  // With 259 characters the zero byte lands at offset 260, the last of the record; with 260 the
  // offset would be 261, so the test fails.
  if (rr::kFilespec + length < rr::kSize) record[rr::kFilespec + length] = 0;
}

Ending parse_arguments(Docfetch& program, const std::vector<std::string>& arguments) {
  // Only the first character counts: "?help" shows the usage, while "/?x" and an empty string are
  // taken as filespecs.
  if (arguments.empty() || arguments[0].starts_with('?')) {
    show_usage();
    return 1;
  }
  // The local filespec is checked before the remote one, so its message is the one shown when both
  // are too long.
  if (arguments.size() > 1 && arguments[1].size() > docxfer::request_record::kMaxFilespec) {
    print_err("%s", "Local filespec exceeds maximum allowed.\n");
    return 99;
  }
  if (arguments[0].size() > docxfer::request_record::kMaxFilespec) {
    print_err("%s", "Remote filespec exceeds maximum allowed.\n");
    return 99;
  }
  program.remote_filespec = arguments[0];
  program.local_filespec = arguments.size() > 1 ? arguments[1] : arguments[0];
  build_request_record(program.buffer.data, program.remote_filespec);

  const std::string_view destination =
      arguments.size() > 2 ? std::string_view(arguments[2]) : std::string_view(kDefaultDestination);
  // The name field has a fixed width and no terminating zero. It is blanked first and then
  // overlaid, so "SVR" becomes "SVR" and five blanks, and "ABCDEFGHIJ" is cut to "ABCDEFGH".
  std::memset(program.sym_dest_name, ' ', sizeof program.sym_dest_name);
  std::memcpy(program.sym_dest_name, destination.data(),
              std::min(destination.size(), sizeof program.sym_dest_name));
  return kGoOn;
}

Ending start_conversation(Docfetch& program) {
  CM_INT32 rc = CM_OK;
  // CMINIT fills in the conversation_id that the later calls pass on, so it has to come first.
  cm::CMINIT(program.conversation_id, program.sym_dest_name, &rc);
  if (rc != CM_OK) return failed_call(program, docxfer::kCminit, rc);
  // Conversation type, sync level and return control can be set only before the conversation is
  // allocated, so these three calls must stay ahead of CMALLC.
  if (auto end = set_value(program, cm::CMSCT, docxfer::kCmsct, CM_MAPPED_CONVERSATION)) return end;
  if (auto end = set_value(program, cm::CMSSL, docxfer::kCmssl, CM_CONFIRM)) return end;
  if (auto end = set_value(program, cm::CMSRC, docxfer::kCmsrc, CM_WHEN_SESSION_ALLOCATED)) {
    return end;
  }
  cm::CMALLC(program.conversation_id, &rc);
  if (rc != CM_OK) return failed_call(program, docxfer::kCmallc, rc);
  return kGoOn;
}

Ending send_request(Docfetch& program) {
  CM_INT32 rc = CM_OK;
  // Send-and-flush makes CMSEND pass the record on at once instead of holding it in the send
  // buffer.
  const CM_INT32 send_type = CM_SEND_AND_FLUSH;
  cm::CMSST(program.conversation_id, &send_type, &rc);  // its code is not looked at

  // The whole fixed-size record is sent, however short the name is.
  const CM_INT32 send_length = docxfer::request_record::kSize;
  CM_INT32 request_to_send = 0;
  cm::CMSEND(program.conversation_id, program.buffer.data, &send_length, &request_to_send, &rc);
  if (rc != CM_OK) return failed_call(program, docxfer::kCmsend, rc);
  return kGoOn;
}

Ending open_local_file(Docfetch& program) {
  const std::uint16_t rc =
      common::open_staged_file(program.local_filespec.c_str(), program.local_file);
  if (rc == 0) return kGoOn;
  docxfer::report_os_error(program.program, rc);
  print_out("\nfilespec = %s", program.local_filespec.c_str());
  show_message(program.program, docxfer::msg::kUnableToOpen);
  return rc;
}

Ending receive_file(Docfetch& program) {
  const CM_INT32 requested_length = static_cast<CM_INT32>(program.buffer.size);
  for (;;) {
    // Receive-and-wait also turns the conversation round: the first CMRCV, issued in send state,
    // gives the partner permission to send.
    if (auto end = set_value(program, cm::CMSRT, docxfer::kCmsrt, CM_RECEIVE_AND_WAIT)) return end;

    // The results start fresh on each pass, so nothing from the previous receive can be mistaken
    // for a new one.
    CM_INT32 data_received = CM_NO_DATA_RECEIVED;
    CM_INT32 received_length = 0;
    CM_INT32 status_received = CM_NO_STATUS_RECEIVED;
    CM_INT32 request_to_send = 0;
    CM_INT32 rc = CM_OK;
    cm::CMRCV(program.conversation_id, program.buffer.data, &requested_length, &data_received,
              &received_length, &status_received, &request_to_send, &rc);
    // DOCVAULT's CMSERR arrives as this code, both for a missing file and for a read that fails
    // part-way, so it can also follow data already written.
    if (rc == CM_PROGRAM_ERROR_NO_TRUNC) {
      show_message(program.program, docxfer::msg::kFileNotFound);
      return 1;
    }
    if (rc != CM_OK) return failed_call(program, docxfer::kCmrcv, rc);

    if (data_received == CM_COMPLETE_DATA_RECEIVED ||
        data_received == CM_INCOMPLETE_DATA_RECEIVED) {
      // A length the buffer cannot hold is not data: it is reported as the service's fault.
      if (received_length < 0 || received_length > requested_length) {
        return failed_call(program, docxfer::kCmrcv, CM_PRODUCT_SPECIFIC_ERROR);
      }
      // The check above limits the length to the buffer size, which lets it narrow to 16 bits for
      // the write.
      std::uint16_t written = 0;
      const std::uint16_t write_rc =
          common::write_staged_file(program.local_file, program.buffer.data,
                                    static_cast<std::uint16_t>(received_length), &written);
      if (write_rc != 0) {
        docxfer::report_os_error(program.program, write_rc);
        return write_rc;
      }
      program.total += written;
      // The carriage return without a line feed makes the next count overwrite this one.
      print_out("%lu\r", program.total);
      // Data and the deallocation status can arrive in one call, so the data is written before the
      // status is examined. With another status the loop simply receives again.
      if (status_received != CM_CONFIRM_DEALLOC_RECEIVED) continue;
      cm::CMCFMD(program.conversation_id, &rc);  // its code is not looked at
      return kGoOn;
    }

    // Reached when the deallocation request comes without data: after the last piece, or at once
    // for an empty file.
    if (status_received == CM_CONFIRM_DEALLOC_RECEIVED) {
      cm::CMCFMD(program.conversation_id, &rc);  // its code is not looked at
      return kGoOn;
    }
    // What is neither file data nor a deallocation request ends the loop but not the run: finish
    // still commits what was written, and the code is 0. The value is printed as four hex digits.
    show_message(program.program, docxfer::msg::kUnexpectedData);
    print_out("%04X", static_cast<unsigned>(data_received) & 0xFFFFu);
    return kGoOn;
  }
}

long finish(Docfetch& program) {
  const std::uint16_t close_rc = common::close_staged_file(program.local_file);
  if (close_rc != 0) docxfer::report_os_error(program.program, close_rc);
  const std::uint16_t commit_rc = common::commit_staged_file(program.local_file);
  if (commit_rc != 0) {
    docxfer::report_os_error(program.program, commit_rc);
    return commit_rc;
  }
  const std::uint16_t free_rc = docxfer::release_transfer_buffer(program.buffer);
  if (free_rc != 0) {
    docxfer::report_os_error(program.program, free_rc);
    return free_rc;
  }
  print_out("%s", "\n");
  show_message(program.program, docxfer::msg::kFunctionComplete);
  return 0;
}

long run_docfetch(const std::vector<std::string>& arguments) {
  Docfetch program;
  // The buffer comes before the arguments because parse_arguments builds the request record in it.
  const std::uint16_t rc =
      docxfer::allocate_transfer_buffer(docxfer::kRequesterBufferSize, program.buffer);
  if (rc != 0) {
    docxfer::report_os_error(program.program, rc);
    return rc;
  }
  if (auto end = parse_arguments(program, arguments)) return *end;
  // The banner waits until the arguments are accepted, so a usage or length error prints nothing
  // on standard output.
  show_message(program.program, docxfer::msg::kRequesterProgram);
  if (auto end = start_conversation(program)) return *end;
  if (auto end = send_request(program)) return *end;
  if (auto end = open_local_file(program)) return *end;
  show_message(program.program, docxfer::msg::kBytesReceived);
  if (auto end = receive_file(program)) return *end;
  return finish(program);
}

}  // namespace docfetch
