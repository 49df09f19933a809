/*
 * Copies one remote file over a conversation as a chain of steps, each answering an Ending that
 * stops the run when it holds a code. The request record is built in the shared buffer and sent
 * from it, and the same buffer then takes each piece of data on its way to the staged local file.
 * Program carries what later steps depend on: the buffer must exist before the arguments are
 * parsed, tp_started fills tp_id before allocate uses it, and allocate fills conv_id before the
 * verbs that send, receive or confirm.
 */
#include "pulldoc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/issue_verb.h"
#include "common/name_fields.h"
#include "common/verb_block.h"
#include "apx_messages.h"
#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/conversation_verbs.h"
#include "tavrin/blocks/convert.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/tp_ended.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/byte_order.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "zolvane/files.h"
#include "zolvane/segments.h"

namespace pulldoc {
namespace {

namespace op = tavrin::op;
namespace rc = tavrin::rc;
namespace wr = tavrin::wr;
namespace cv = tavrin::convert;

// convert_fq_name stores this itself, because the period lies outside the two parts it hands to
// CONVERT.
constexpr std::uint8_t kEbcdicPeriod = 0x4B;

// One verb on APPC: pass the block, and on a failure report it with the sense data at
// sense_offset (0: none) and answer the code to end with: the primary_rc, or 1 for the fatal
// codes.
Ending issue(std::uint8_t* block, std::size_t size, std::size_t sense_offset = 0) {
  const common::VerbCodes codes = common::call_entry(APPC, block, size);
  if (codes.primary_rc == rc::kOk) return std::nullopt;
  // The opcode is read back from the block, so callers need not pass it again for the report.
  const std::uint16_t opcode = tavrin::get_be16(block + tavrin::vcb::kOpcode);
  const std::uint32_t sense = sense_offset != 0 ? tavrin::get_be32(block + sense_offset) : 0;
  // A fatal code takes precedence over the primary_rc: 0xF012 answers 1, while 0x000C answers 12.
  if (Ending fatal = report_verb_error(opcode, codes.primary_rc, codes.secondary_rc, sense)) {
    return fatal;
  }
  return codes.primary_rc;
}

// The offsets are parameters because each verb's block has its own layout. conv_id is stored in
// host order, the order in which allocate read it, so the service gets back the value it handed
// out.
void put_ids(std::uint8_t* block, const Program& program, std::size_t tp_id_offset,
             std::size_t conv_id_offset) {
  std::memcpy(block + tp_id_offset, program.tp_id.data(), program.tp_id.size());
  tavrin::put_host32(block + conv_id_offset, program.conv_id);
}

// Prints to standard error after what standard output still holds.
void print_error_line(const char* text) {
  // Standard output is flushed first so that the two streams keep their order when both go to the
  // same place.
  std::fflush(stdout);
  std::fputs(text, stderr);
}

// The shared data buffer: a giveable segment, as the verb service requires of data buffers.
Ending obtain_shared_buffer(Program& program) {
  const std::uint16_t code =
      DosAllocSeg(kSharedBufferSize, &program.selector, zolvane::kSegGiveable);
  if (code != 0) {
    report_os_error(code);
    return code;
  }
  // Two views of the same segment: the far pointer goes into verb blocks, the plain address is for
  // the program's own reads and writes.
  program.buffer_pointer = zolvane::make_far_ptr(program.selector);
  program.buffer = zolvane::segment_address(program.selector);
  return std::nullopt;
}

// Must come after the last verb that uses the buffer. A TP_ENDED failure that is not fatal still
// lets the segment be freed. A failed free ends the run with its code and without the completion
// message, although the local file is already in place by then.
Ending end_tp_and_release(Program& program) {
  if (Ending end = tp_ended(program)) return end;
  if (const std::uint16_t code = DosFreeSeg(program.selector); code != 0) {
    report_os_error(code);
    return code;
  }
  return std::nullopt;
}

// The buffer is obtained before the arguments are parsed because parse_arguments builds the
// request record straight into it. The local file is opened only after the request has gone out,
// so a failed ALLOCATE never touches it.
Ending run_steps(int argc, const char* const* argv) {
  show_message(apx::kRequesterProgram);
  Program program;
  if (Ending end = obtain_shared_buffer(program)) return end;
  Arguments arguments;
  if (Ending end = parse_arguments(argc, argv, arguments, program.buffer)) return end;

  if (Ending end = tp_started(program)) return end;
  if (Ending end = allocate(program, arguments)) return end;
  if (Ending end = send_request(program)) return end;

  common::StagedFile local_file;  // left as it was on every return before the commit
  if (Ending end = open_local_file(arguments.local_filespec, local_file)) return end;
  if (Ending end = receive_file(program, local_file)) return end;
  if (Ending end = commit_local_file(local_file)) return end;
  if (Ending end = end_tp_and_release(program)) return end;

  show_message(apx::kFunctionComplete);
  return std::nullopt;
}

}  // namespace

int run(int argc, const char* const* argv) {
  const Ending end = run_steps(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  // An Ending without a code counts as 0, the status of a completed copy.
  return common::exit_status(end.value_or(0));
}

Ending parse_arguments(int argc, const char* const* argv, Arguments& arguments,
                       std::uint8_t* shared_buffer) {
  // Only the first character is looked at, so "?" and "?x" both give the usage text, while
  // "--help" is taken as a remote filespec.
  if (argc < 2 || argv[1][0] == '?') {
    print_usage();
    return kExitUsage;
  }
  const bool local_given = argc > 2;
  const std::string_view remote = argv[1];
  const std::string_view local = local_given ? argv[2] : argv[1];
  // With one argument, local is the remote name, so this check catches a name of 261 characters
  // and words the message for the remote filespec. The next check matters only when a local name
  // was given.
  if (local.size() > kMaxFilespec) {
    print_error_line(local_given ? "Local filespec exceeds maximum allowed.\n"
                                 : "Remote filespec exceeds maximum allowed.\n");
    return kExitFilespecTooLong;
  }
  if (remote.size() > kMaxFilespec) {
    print_error_line("Remote filespec exceeds maximum allowed.\n");
    return kExitFilespecTooLong;
  }

  arguments.remote_filespec = remote;
  arguments.local_filespec = local;
  // The record stays in the shared buffer until send_request sends it, so nothing may write there
  // in between.
  build_request_record(arguments.remote_filespec, shared_buffer);

  if (argc <= 3) {
    arguments.alias = kDefaultPartnerAlias;
    return std::nullopt;
  }
  const std::string_view partner = argv[3];
  // The period is looked for before the name is cut. A name whose first period is its 18th
  // character still counts as fully qualified, but loses that period in the cut to 17;
  // convert_fq_name has a branch for this.
  if (partner.find('.') == std::string_view::npos) {
    arguments.alias = partner.substr(0, tavrin::allocate::kPartnerLuAliasWidth);
    return std::nullopt;
  }
  arguments.fully_qualified = true;
  arguments.fq_name = partner.substr(0, tavrin::allocate::kFqPartnerLuNameWidth);
  // Only ASCII letters change, whatever the locale: "net1.enlu" becomes "NET1.ENLU".
  for (char& c : arguments.fq_name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return std::nullopt;
}

void build_request_record(const std::string& remote_filespec, std::uint8_t* record) {
  const std::size_t n = std::min(remote_filespec.size(), kMaxFilespec);
  // The cast drops the high bits: n = 10 stores 12, n = 254 stores 0 and n = 260 stores 6.
  record[request_record::kCount] = static_cast<std::uint8_t>(n + request_record::kCountBias);
  std::memcpy(record + request_record::kFilespec, remote_filespec.data(), n);
  // For n = 259 the zero byte goes to byte 260, the last one. For n = 260 it would go to byte 261,
  // outside the record, so it is left out.
  if (request_record::kFilespec + n < request_record::kSize) {
    record[request_record::kFilespec + n] = 0;
  }
}

void print_usage() {
  static const char* const kLines[] = {
      "remote_filespec [local_filespec [partner_LU_name] ]\n\n",
      "Where:\n",
      "   remote_filespec - the source file to be copied.\n",
      "\tFilespec needs to include drive, path, and filename.\n",
      "   local_filespec (optional) - a new filename for the destination.\n",
      "\tThe default is to use the same as the remote_filespec.\n",
      "   partner_LU_name (optional) - is either:\n",
      "\ta configured partner LU alias, (case sensitive) or\n",
      "\ta fully qualified partner LU name (not case sensitive).\n",
      "\tThe default partner LU alias is \"FILESVR\".\n\n",
      "Note: This program assumes that if the partner_LU_name contains a ",
      "period\n\t(that is, '.'), then it is a fully qualified partner LU name.\n",
  };
  std::fflush(stdout);
  std::fputs("\nUsage:\n", stderr);
  // The first entry of kLines continues this line, directly after the program name.
  std::fprintf(stderr, "%s ", kLocalTpName);
  for (const char* line : kLines) std::fputs(line, stderr);
}

Ending tp_started(Program& program) {
  namespace ts = tavrin::tp_started;
  std::array<std::uint8_t, ts::kSize> block;
  // The array starts uninitialised, so the block is cleared before the first field is stored.
  common::clear_vcb(block.data(), block.size(), op::kTpStarted);
  common::fill_field(block.data() + ts::kTpName, kLocalTpName, ts::kTpNameWidth);
  // The whole field is converted, not just the characters of the name, so every byte of it reaches
  // the service in EBCDIC.
  if (Ending end = convert_to_ebcdic(block.data() + ts::kTpName, ts::kTpNameWidth, cv::kSetFull)) {
    return end;
  }
  if (Ending end = issue(block.data(), block.size())) return end;
  std::memcpy(program.tp_id.data(), block.data() + ts::kTpId, ts::kTpIdWidth);
  return std::nullopt;
}

// Names the partner by one of two fields and leaves the other as clear_vcb set it. The alias goes
// out unconverted, while the fully qualified name, the mode name and the TP name are turned into
// EBCDIC first. conv_id is a result here, which is why only tp_id is filled in before the call.
Ending allocate(Program& program, const Arguments& arguments) {
  namespace al = tavrin::allocate;
  std::array<std::uint8_t, al::kSize> block;
  common::clear_vcb(block.data(), block.size(), op::kAllocate);
  block[tavrin::vcb::kOpext] = tavrin::vcb::kOpextMapped;
  std::memcpy(block.data() + al::kTpId, program.tp_id.data(), program.tp_id.size());
  block[al::kSyncLevel] = al::kSyncConfirm;
  block[al::kReturnControl] = 0;
  if (arguments.fully_qualified) {
    common::fill_field(block.data() + al::kFqPartnerLuName, arguments.fq_name,
                       al::kFqPartnerLuNameWidth);
    if (Ending end = convert_fq_name(block.data() + al::kFqPartnerLuName)) return end;
  } else {
    common::fill_field(block.data() + al::kPartnerLuAlias, arguments.alias,
                       al::kPartnerLuAliasWidth);
  }
  common::fill_field(block.data() + al::kModeName, kModeName, al::kModeNameWidth);
  if (Ending end = convert_to_ebcdic(block.data() + al::kModeName, al::kModeNameWidth,
                                     cv::kSetNetworkName)) {
    return end;
  }
  common::fill_field(block.data() + al::kTpName, kPartnerTpName, al::kTpNameWidth);
  if (Ending end = convert_to_ebcdic(block.data() + al::kTpName, al::kTpNameWidth, cv::kSetFull)) {
    return end;
  }
  block[al::kSecurity] = 0;

  // ALLOCATE is the only verb here that passes a sense data offset, so only its report can show
  // message 19.
  if (Ending end = issue(block.data(), block.size(), al::kSenseData)) return end;
  program.conv_id = tavrin::get_host32(block.data() + al::kConvId);
  return std::nullopt;
}

Ending send_request(Program& program) {
  namespace sd = tavrin::send_data;
  std::array<std::uint8_t, sd::kSize> block;
  common::clear_vcb(block.data(), block.size(), op::kSendData);
  block[tavrin::vcb::kOpext] = tavrin::vcb::kOpextMapped;
  put_ids(block.data(), program, sd::kTpId, sd::kConvId);
  // The full 261 bytes go out whatever the length of the filespec; what follows its zero byte is
  // whatever the segment held.
  tavrin::put_host16(block.data() + sd::kDataLength,
                     static_cast<std::uint16_t>(request_record::kSize));
  zolvane::put_far_ptr(block.data() + sd::kDataPointer, program.buffer_pointer);
  // Flushing sends the request on at once instead of holding it until the first receive.
  block[sd::kSendType] = sd::kSendAndFlush;
  return issue(block.data(), block.size());
}

Ending receive_and_wait(Program& program, Received& received) {
  namespace rw = tavrin::receive_and_wait;
  std::array<std::uint8_t, rw::kSize> block;
  common::clear_vcb(block.data(), block.size(), op::kReceiveAndWait);
  block[tavrin::vcb::kOpext] = tavrin::vcb::kOpextMapped;
  put_ids(block.data(), program, rw::kTpId, rw::kConvId);
  // Lets data and status come back in one answer, which is why receive_file splits what_received
  // with two masks.
  block[rw::kStatusWithData] = 1;
  block[rw::kFill] = rw::kFillBuffer;
  // The whole buffer is offered, overwriting the request record, which has been sent by now. A
  // file of 61441 bytes therefore needs at least two receives.
  tavrin::put_host16(block.data() + rw::kMaxLength, kSharedBufferSize);
  zolvane::put_far_ptr(block.data() + rw::kDataPointer, program.buffer_pointer);
  if (Ending end = issue(block.data(), block.size())) return end;
  // The two results differ in byte order: what_received is most significant byte first, the length
  // is in host order.
  received.what_received = tavrin::get_be16(block.data() + rw::kWhatReceived);
  received.length = tavrin::get_host16(block.data() + rw::kDataLength);
  return std::nullopt;
}

// Answers the partner's request to confirm the deallocation. receive_file calls it only after the
// data that came before or with that request has been written.
Ending confirmed(Program& program) {
  namespace cf = tavrin::confirmed;
  std::array<std::uint8_t, cf::kSize> block;
  common::clear_vcb(block.data(), block.size(), op::kConfirmed);
  block[tavrin::vcb::kOpext] = tavrin::vcb::kOpextMapped;
  put_ids(block.data(), program, cf::kTpId, cf::kConvId);
  return issue(block.data(), block.size());
}

// Does not go through issue, which would turn any failure into an Ending. Here only the fatal
// codes end the run; after any other the caller goes on to free the buffer.
Ending tp_ended(Program& program) {
  namespace te = tavrin::tp_ended;
  std::array<std::uint8_t, te::kSize> block;
  common::clear_vcb(block.data(), block.size(), op::kTpEnded);
  std::memcpy(block.data() + te::kTpId, program.tp_id.data(), program.tp_id.size());
  block[te::kType] = 0;
  const common::VerbCodes codes = common::call_entry(APPC, block.data(), block.size());
  if (codes.primary_rc == rc::kOk) return std::nullopt;
  return report_verb_error(op::kTpEnded, codes.primary_rc, codes.secondary_rc, 0);
}

Ending convert_to_ebcdic(std::uint8_t* field, std::size_t length, std::uint8_t character_set) {
  // convert_fq_name passes length 0 when the period is the first or the last byte of its field.
  if (length == 0) return std::nullopt;
  std::array<std::uint8_t, cv::kSize> block;
  common::clear_vcb(block.data(), block.size(), op::kConvert);
  block[cv::kDirection] = cv::kAsciiToEbcdic;
  block[cv::kCharacterSet] = character_set;
  tavrin::put_host16(block.data() + cv::kLength, static_cast<std::uint16_t>(length));
  // A named object, so that it lives until call_entry has returned. Source and target both take
  // its pointer, which makes the conversion work in place.
  const common::CallPointer field_pointer(field, length);
  zolvane::put_far_ptr(block.data() + cv::kSource, field_pointer.get());
  zolvane::put_far_ptr(block.data() + cv::kTarget, field_pointer.get());
  const common::VerbCodes codes = common::call_entry(ACSSVC, block.data(), block.size());
  if (codes.primary_rc == rc::kOk) return std::nullopt;
  return report_verb_error(op::kConvert, codes.primary_rc, codes.secondary_rc, 0);
}

Ending convert_fq_name(std::uint8_t* field) {
  constexpr std::size_t kWidth = tavrin::allocate::kFqPartnerLuNameWidth;
  // The search must come before any conversion, since it looks for the ASCII period.
  const std::uint8_t* period = std::find(field, field + kWidth, '.');
  if (period == field + kWidth) return convert_to_ebcdic(field, kWidth, cv::kSetNetworkName);
  const std::size_t at = static_cast<std::size_t>(period - field);
  if (Ending end = convert_to_ebcdic(field, at, cv::kSetNetworkName)) return end;
  // For "NET1.ENLU" the period is at 4: the first call converts 4 bytes, this one the 12 bytes
  // from offset 5 to the end of the field, and offset 4 is then set to 0x4B.
  if (Ending end = convert_to_ebcdic(field + at + 1, kWidth - 1 - at, cv::kSetNetworkName)) {
    return end;
  }
  field[at] = kEbcdicPeriod;
  return std::nullopt;
}

Ending open_local_file(const std::string& local_filespec, common::StagedFile& file) {
  const std::uint16_t code = common::open_staged_file(local_filespec.c_str(), file);
  if (code == 0) return std::nullopt;
  report_os_error(code);
  std::printf("\nfilespec = %s", local_filespec.c_str());
  show_message(apx::kUnableToOpen);
  return code;
}

Ending receive_file(Program& program, common::StagedFile& file) {
  // Shown before the first receive, so it appears even when the partner answers with an error
  // instead of data.
  show_message(apx::kBytesReceived);
  unsigned long total = 0;
  for (;;) {
    Received received;
    if (Ending end = receive_and_wait(program, received)) return end;
    const std::uint16_t data = received.what_received & wr::kDataMask;
    const std::uint16_t status = received.what_received & wr::kStatusMask;

    // Complete and incomplete records are handled alike: each piece is appended as it comes, so
    // record boundaries leave no trace in the file.
    if (data == wr::kDataComplete || data == wr::kDataIncomplete) {
      // The service never answers more than max_length; the buffer bounds the write regardless.
      const std::uint16_t count = std::min(received.length, kSharedBufferSize);
      std::uint16_t written = 0;
      if (const std::uint16_t code =
              common::write_staged_file(file, program.buffer, count, &written);
          code != 0) {
        report_os_error(code);
        return code;
      }
      total += written;
      // The total never shrinks, so each number fully covers the one printed before it.
      std::printf("%lu\r", total);
      // A status that came with the data must be answered here; another pass would issue a receive
      // while the partner still waits for its confirmation.
      if (status == wr::kConfirmDeallocate) return confirmed(program);
    } else if (status == wr::kConfirmDeallocate) {
      return confirmed(program);
    } else {
      show_message(apx::kUnexpectedData);
      // Swaps the two bytes for display: 0x1234 is printed as 3412.
      const std::uint16_t exchanged = static_cast<std::uint16_t>(
          (received.what_received << 8) | (received.what_received >> 8));
      std::printf("%04X", static_cast<unsigned>(exchanged));
      return std::nullopt;
    }
  }
}

Ending commit_local_file(common::StagedFile& file) {
  if (const std::uint16_t code = common::close_staged_file(file); code != 0) report_os_error(code);
  if (const std::uint16_t code = common::commit_staged_file(file); code != 0) {
    report_os_error(code);
    return code;
  }
  return std::nullopt;
}

}  // namespace pulldoc
