/*
 * Holds one APPC conversation with an adjacent node's display server and hands the checked reply
 * to the report writer. start_tp must succeed first, because the tp_id it stores goes into the
 * conversation verbs' blocks; show_gateway then puts gateway_conversation between allocate and
 * deallocate. Request, reply header and reply data all pass through program.buffer, so whatever
 * must outlive the next receive is copied out first. Verb failures go to the report through
 * report_verb_failure, while unusable replies travel back as a text that show_gateway writes to
 * standard error.
 */
#include "gateway.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "apd_messages.h"
#include "common/name_fields.h"
#include "report.h"
#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/conversation_verbs.h"
#include "tavrin/blocks/convert.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/byte_order.h"
#include "tavrin/display/link_entry.h"
#include "tavrin/display/session_entry.h"
#include "tavrin/opcodes.h"
#include "tavrin/remote_display.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "verbs.h"
#include "zolvane/far_ptr.h"

namespace hubwatch {
namespace {

namespace rd = tavrin::remote_display;
namespace link = tavrin::display::link_entry;
namespace rw = tavrin::receive_and_wait;

// The array, the clearing and the issue call share this length, so the rw offsets used in
// receive_and_wait have to fit inside it.
constexpr std::size_t kReceiveAndWaitSize = 42;
// Links are asked for before sessions: the link name found in section 5 selects the entries of
// section 4.
constexpr std::uint16_t kSectionLinks = 5;
constexpr std::uint16_t kSectionSessions = 4;

// What one RECEIVE_AND_WAIT brought: its codes, what_received and data_length.
struct Received {
  // The other two fields mean something only when primary_rc is kOk, so request_remote_section
  // tests the codes first.
  common::VerbCodes codes;
  std::uint16_t what_received = 0;
  std::uint16_t length = 0;
};

// Receives one record of at most max_length bytes at the start of the working buffer, over
// whatever lies there. max_length must not exceed kWorkingBufferSize. A failure is already
// reported on return, so the caller only has to stop.
Received receive_and_wait(Hubwatch& program, std::uint32_t conv_id, std::uint16_t max_length) {
  std::array<std::uint8_t, kReceiveAndWaitSize> block;
  common::clear_vcb(block.data(), block.size(), tavrin::op::kReceiveAndWait);
  block[tavrin::vcb::kOpext] = tavrin::vcb::kOpextMapped;
  std::memcpy(block.data() + rw::kTpId, program.tp_id.data(), program.tp_id.size());
  tavrin::put_host32(block.data() + rw::kConvId, conv_id);
  // Lets the data and the right to send arrive in one what_received; the second receive of
  // request_remote_section tests for exactly that combination.
  block[rw::kStatusWithData] = 1;
  tavrin::put_host16(block.data() + rw::kMaxLength, max_length);
  zolvane::put_far_ptr(block.data() + rw::kDataPointer, program.buffer.pointer());
  Received received;
  received.codes = issue(EntryPoint::kAppc, block.data(), block.size());
  // what_received is big-endian while the length is in host order. Swapping the two readers would
  // turn a length of 16 (0x0010) into 4096 (0x1000) on a little-endian machine.
  received.what_received = tavrin::get_be16(block.data() + rw::kWhatReceived);
  received.length = tavrin::get_host16(block.data() + rw::kDataLength);
  if (received.codes.primary_rc != tavrin::rc::kOk) {
    report_verb_failure(program, tavrin::op::kReceiveAndWait, received.codes);
  }
  return received;
}

// Called whatever gateway_conversation answered. After a verb failure that has already ended the
// conversation, this verb can fail as well and add its own report.
void deallocate(Hubwatch& program, std::uint32_t conv_id) {
  namespace da = tavrin::deallocate;
  std::array<std::uint8_t, da::kSize> block;
  common::clear_vcb(block.data(), block.size(), tavrin::op::kDeallocate);
  block[tavrin::vcb::kOpext] = tavrin::vcb::kOpextMapped;
  std::memcpy(block.data() + da::kTpId, program.tp_id.data(), program.tp_id.size());
  tavrin::put_host32(block.data() + da::kConvId, conv_id);
  // The conversation was allocated with kSyncConfirm, so this type asks the partner for
  // confirmation before the conversation ends.
  block[da::kDeallocType] = da::kSyncLevel;
  const common::VerbCodes codes = issue(EntryPoint::kAppc, block.data(), block.size());
  if (codes.primary_rc != tavrin::rc::kOk) {
    report_verb_failure(program, tavrin::op::kDeallocate, codes);
  }
}

// ALLOCATE to RDSPSRVR on the adjacent node; the conversation, or nothing after the report.
std::optional<std::uint32_t> allocate(Hubwatch& program, const char* adjacent_node_name) {
  namespace al = tavrin::allocate;
  namespace cv = tavrin::convert;
  std::array<std::uint8_t, al::kSize> block;
  common::clear_vcb(block.data(), block.size(), tavrin::op::kAllocate);
  block[tavrin::vcb::kOpext] = tavrin::vcb::kOpextMapped;
  const std::string_view name(adjacent_node_name);
  // A period marks a fully qualified name, such as "NETA.NODE1", which goes into its own field in
  // EBCDIC. A name without one is taken as a partner LU alias and is filled in without conversion.
  if (name.find('.') != std::string_view::npos) {
    set_name_field(program, block.data() + al::kFqPartnerLuName, name, al::kFqPartnerLuNameWidth,
                   cv::kSetNetworkName);
  } else {
    common::fill_field(block.data() + al::kPartnerLuAlias, name, al::kPartnerLuAliasWidth);
  }
  set_name_field(program, block.data() + al::kModeName, kModeName, al::kModeNameWidth,
                 cv::kSetNetworkName);
  set_name_field(program, block.data() + al::kTpName, rd::kServerTpName, al::kTpNameWidth,
                 cv::kSetFull);
  std::memcpy(block.data() + al::kTpId, program.tp_id.data(), program.tp_id.size());
  block[al::kSyncLevel] = al::kSyncConfirm;
  block[al::kReturnControl] = 0;
  block[al::kSecurity] = 0;

  const common::VerbCodes codes = issue(EntryPoint::kAppc, block.data(), block.size());
  if (codes.primary_rc != tavrin::rc::kOk) {
    // The sense data is handed over for any failing code; report_verb_failure prints it only for
    // an allocation error and only when it is not 0.
    report_verb_failure(program, tavrin::op::kAllocate, codes,
                        tavrin::get_be32(block.data() + al::kSenseData));
    return std::nullopt;
  }
  return tavrin::get_host32(block.data() + al::kConvId);
}

// The demand is the same for every link entry, so both arguments go unused and section_entries
// does the comparison with the room. gateway_conversation and find_link_name pass this same
// function, so they agree on whether the section is usable.
std::size_t link_entry_needs(const std::uint8_t*, std::size_t) {
  return link::kAdjacentNodeName + link::kAdjacentNodeNameWidth;
}


// digits is a minimum width: hex(3, 4) gives X'0003', and a larger value widens the text instead
// of being cut. Eight digits, the X, two quotes and the zero byte take 12 of the 16 characters.
std::string hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "X'%0*X'", digits, static_cast<unsigned>(value));
  return text;
}

std::string section_problem(std::uint16_t n, const std::string& what) {
  return "section " + std::to_string(n) + ": " + what;
}

// Why a section that arrived gives no gateway block: the server's DISPLAY refused it, or its
// entries lead outside the reply data; empty when neither.
std::string refusal(std::uint16_t n, const RemoteSection& remote) {
  // These codes come from the server's reply header, not from a verb issued here, so they become a
  // text for standard error instead of going through report_verb_failure.
  if (remote.codes.primary_rc == tavrin::rc::kOk) return "";
  return section_problem(n, "the display server's DISPLAY answered " +
                                hex(remote.codes.primary_rc, 4) + " " +
                                hex(remote.codes.secondary_rc, 8));
}

constexpr char kEntriesOutside[] =
    "its entries lead outside the reply data or are cut short";

// The node's name as the line on standard error shows it: no trailing blanks, no control
// characters.
std::string shown_name(const char* name) {
  std::string shown(name);
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  for (char& c : shown) {
    // Where char is signed, a byte such as 0xE9 would be negative and count as below 0x20; the
    // cast keeps it as it is.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return shown;
}

void report_dropped_block(const char* adjacent_node_name, const std::string& problem) {
  std::fflush(stdout);  // the line lands after the report written so far
  // The temporary string from shown_name lives until the end of this full statement, so its
  // c_str() stays valid during the call.
  std::fprintf(stderr, "HUBWATCH: no gateway block for %s: %s\n",
               shown_name(adjacent_node_name).c_str(), problem.c_str());
}

// Sections 5 and 4 of one conversation and the gateway block; why there is no block, for
// standard error, or empty (a block written, or a verb failure that has been reported).
std::string gateway_conversation(Hubwatch& program, std::uint32_t conv_id,
                                 const char* adjacent_node_name) {
  // Stays empty after a verb failure, so returning it tells show_gateway that nothing more has to
  // be said.
  std::string problem;
  const auto links = request_remote_section(program, conv_id, kSectionLinks, &problem);
  if (!links) return problem;
  if (std::string refused = refusal(kSectionLinks, *links); !refused.empty()) return refused;
  // find_link_name answers nullptr both for a broken section and for one without a match. Checking
  // the entries here first gives the two cases different reasons.
  if (!section_entries(links->section, link_entry_needs)) {
    return section_problem(kSectionLinks, kEntriesOutside);
  }
  const std::uint8_t* found = find_link_name(program.local_node_name.data(), links->section);
  // A section with an entry count of 0 passes the check above and ends here.
  if (found == nullptr) return "its links name no link to this node";

  // The section 4 request overwrites the working buffer: the link name is copied out first.
  std::array<std::uint8_t, kLinkNameWidth> link_name;
  std::memcpy(link_name.data(), found, link_name.size());
  const auto sessions = request_remote_section(program, conv_id, kSectionSessions, &problem);
  if (!sessions) return problem;
  if (std::string refused = refusal(kSectionSessions, *sessions); !refused.empty()) {
    return refused;
  }
  // The same flag decides in print_session_entry which fields are read. Checking the entries with
  // another value would let the printer read past what was checked.
  const bool second = program.second_display_available;
  const auto entries = section_entries(
      sessions->section, [second](const std::uint8_t* entry, std::size_t room) {
        return session_entry_needs(second, entry, room);
      });
  if (!entries) return section_problem(kSectionSessions, kEntriesOutside);
  // The entry list may be empty or hold no session on this link; the block is then written with
  // its heading alone.
  write_gateway_block(program, adjacent_node_name, program.local_node_name.data(),
                      link_name.data(), sessions->section, *entries);
  return "";
}

}  // namespace

bool start_tp(Hubwatch& program) {
  namespace ts = tavrin::tp_started;
  std::array<std::uint8_t, ts::kSize> block;
  common::clear_vcb(block.data(), block.size(), tavrin::op::kTpStarted);
  // A failed conversion is reported but does not stop here: TP_STARTED is still issued with the
  // field as it was left.
  set_name_field(program, block.data() + ts::kTpName, kLocalTpName, ts::kTpNameWidth,
                 tavrin::convert::kSetFull);
  const common::VerbCodes codes = issue(EntryPoint::kAppc, block.data(), block.size());
  if (codes.primary_rc != tavrin::rc::kOk) {
    report_verb_failure(program, tavrin::op::kTpStarted, codes);
    return false;
  }
  // Copied as raw bytes and only on success; kTpIdWidth must not exceed the 8 bytes of
  // program.tp_id.
  std::memcpy(program.tp_id.data(), block.data() + ts::kTpId, ts::kTpIdWidth);
  return true;
}

void show_gateway(Hubwatch& program, const char* adjacent_node_name) {
  const std::optional<std::uint32_t> conv_id = allocate(program, adjacent_node_name);
  // allocate has reported the failure already, and there is no conversation to end.
  if (!conv_id) return;
  const std::string problem = gateway_conversation(program, *conv_id, adjacent_node_name);
  if (!problem.empty()) report_dropped_block(adjacent_node_name, problem);
  // Runs after good and bad outcomes alike, so a conversation that was allocated is not left open
  // when the next node's turn comes.
  deallocate(program, *conv_id);
}

// Takes one turn of a half-duplex conversation: send the request, then receive a header record and
// a data record. The right to send comes back with the second record, which is what allows the
// next request. A return of nothing may leave the turn unfinished, so gateway_conversation sends
// no further request after it.
std::optional<RemoteSection> request_remote_section(Hubwatch& program, std::uint32_t conv_id,
                                                    std::uint16_t n, std::string* problem) {
  namespace sd = tavrin::send_data;
  std::string ignored;
  // Binding to a local string when the caller gave none lets the code below set the reason without
  // testing the pointer each time.
  std::string& why = problem != nullptr ? *problem : ignored;
  // Removes a reason left from an earlier call, so that an empty text after a verb failure can be
  // relied on.
  why.clear();
  // The request is built over the previous reply, so from here on a Section returned by an earlier
  // call no longer describes its data.
  tavrin::put_host16(program.buffer.data + rd::section_request::kSectionNumber, n);

  std::array<std::uint8_t, sd::kSize> block;
  common::clear_vcb(block.data(), block.size(), tavrin::op::kSendData);
  block[tavrin::vcb::kOpext] = tavrin::vcb::kOpextMapped;
  std::memcpy(block.data() + sd::kTpId, program.tp_id.data(), program.tp_id.size());
  tavrin::put_host32(block.data() + sd::kConvId, conv_id);
  tavrin::put_host16(block.data() + sd::kDataLength, rd::section_request::kSize);
  zolvane::put_far_ptr(block.data() + sd::kDataPointer, program.buffer.pointer());
  // The record may wait in the local send buffer; the RECEIVE_AND_WAIT that follows sends it off
  // and passes the turn to the server.
  block[sd::kSendType] = sd::kBufferData;
  const common::VerbCodes sent = issue(EntryPoint::kAppc, block.data(), block.size());
  if (sent.primary_rc != tavrin::rc::kOk) {
    report_verb_failure(program, tavrin::op::kSendData, sent);
    return std::nullopt;
  }

  const Received header = receive_and_wait(program, conv_id, rd::reply_header::kSize);
  if (header.codes.primary_rc != tavrin::rc::kOk) return std::nullopt;
  // The test is for equality: a header that brings the right to send with it is refused too, since
  // no data record could follow.
  if (header.what_received != tavrin::wr::kDataComplete) {
    why = section_problem(n, "the reply header came with what_received " +
                                 hex(header.what_received, 4) + ", not as a record alone");
    return std::nullopt;
  }
  // A complete record can still be shorter than the header. Its missing fields would then be read
  // from bytes left in the buffer by the request or an earlier reply.
  if (header.length != rd::reply_header::kSize) {
    why = section_problem(n, "a reply header of " + std::to_string(header.length) +
                                 " bytes, not " + std::to_string(rd::reply_header::kSize));
    return std::nullopt;
  }
  // The data record lands at the same address, so the header is saved before the next receive.
  std::array<std::uint8_t, rd::reply_header::kSize> reply;
  std::memcpy(reply.data(), program.buffer.data, reply.size());

  const Received data = receive_and_wait(program, conv_id, kWorkingBufferSize);
  if (data.codes.primary_rc != tavrin::rc::kOk) return std::nullopt;
  // Both bits and no others must be set. An incomplete record, or one that leaves the turn with
  // the server, is refused.
  if (data.what_received != (tavrin::wr::kSend | tavrin::wr::kDataComplete)) {
    why = section_problem(n, "the reply data came with what_received " +
                                 hex(data.what_received, 4) +
                                 ", not as a record with the right to send");
    return std::nullopt;
  }
  // Keeps the span inside the working buffer whatever length the block holds: 65535 would become
  // 65530.
  const std::size_t received = std::min<std::size_t>(data.length, kWorkingBufferSize);
  const std::uint32_t section_offset =
      tavrin::get_host32(reply.data() + rd::reply_header::kSectionOffset);
  // The offset counts from the start of the data record, not of the header. With 200 bytes
  // received, an offset of 300 is refused. The count of 0 demands no bytes yet; section_entries
  // checks the contents later.
  const std::optional<Section> section =
      section_at(program.buffer.data, received, section_offset, 0);
  if (!section) {
    why = section_problem(n, "section offset " + std::to_string(section_offset) +
                                 " lies outside the " + std::to_string(received) +
                                 " bytes of reply data");
    return std::nullopt;
  }
  // The result is returned even when the server's codes are not kOk, so the caller has to look at
  // them before using the section. The section points into program.buffer and lasts until the next
  // request.
  return RemoteSection{*section,
                       common::VerbCodes{tavrin::get_be16(reply.data() + rd::reply_header::kPrimaryRc),
                                         tavrin::get_be32(reply.data() + rd::reply_header::kSecondaryRc)}};
}

const std::uint8_t* find_link_name(const std::uint8_t* local_node_name, const Section& links) {
  const auto entries = section_entries(links, link_entry_needs);
  if (!entries) return nullptr;
  for (const std::size_t offset : *entries) {
    const std::uint8_t* entry = links.data + offset;
    // All 17 bytes are compared, padding included, so local_node_name must be in EBCDIC like the
    // entry. The first match wins.
    if (std::memcmp(entry + link::kAdjacentNodeName, local_node_name, kNodeNameWidth) == 0) {
      return entry + link::kLinkName;
    }
  }
  return nullptr;
}

// Builds one report in two steps: the first switch names the verb, the second explains the codes,
// and kReportEnd closes it in every case.
void report_verb_failure(Hubwatch& program, std::uint16_t opcode, common::VerbCodes codes,
                         std::optional<std::uint32_t> sense_data) {
  Catalogue& catalogue = program.catalogue;
  switch (opcode) {
    case tavrin::op::kTpStarted: show_message(catalogue, apd::kTpStartedVerb); break;
    case tavrin::op::kAllocate: show_message(catalogue, apd::kAllocateVerb); break;
    case tavrin::op::kSendData: show_message(catalogue, apd::kSendDataVerb); break;
    case tavrin::op::kReceiveAndWait: show_message(catalogue, apd::kReceiveAndWaitVerb); break;
    case tavrin::op::kDeallocate: show_message(catalogue, apd::kDeallocateVerb); break;
    // CONVERT has no case of its own, so failures from convert_field arrive here and are named by
    // their opcode.
    default:
      show_message(catalogue, apd::kOtherVerb);
      write_guarded(catalogue, " %04X", static_cast<unsigned>(opcode));
      break;
  }

  switch (codes.primary_rc) {
    case tavrin::rc::kParameterCheck:
      if (codes.secondary_rc == tavrin::rc::kUnknownPartner) {
        show_message(catalogue, apd::kPartnerNotConfigured);
      }
      break;
    case tavrin::rc::kAllocationError:
      show_message(catalogue, apd::kAllocationError);
      switch (codes.secondary_rc) {
        // The text is passed as an argument to %s, so a percent sign in it is not taken as a
        // format.
        case tavrin::rc::kAllocateNoRetry:
          write_guarded(catalogue, " %s", slot_text(catalogue, apd::kAllocateNoRetry));
          break;
        case tavrin::rc::kAllocateRetry:
          write_guarded(catalogue, " %s", slot_text(catalogue, apd::kAllocateRetry));
          break;
        case tavrin::rc::kSenseTpNotAvailableNoRetry:
        case tavrin::rc::kSenseTpNameNotRecognized:
          show_message(catalogue, apd::kTpNotAvailableNoRetry);
          break;
        case tavrin::rc::kSenseTpNotAvailableRetry:
          show_message(catalogue, apd::kTpNotAvailableRetry);
          break;
        default:
          show_message(catalogue, apd::kSecondaryRc);
          write_guarded(catalogue, " %08lX", static_cast<unsigned long>(codes.secondary_rc));
          break;
      }
      if (sense_data && *sense_data != 0) {
        show_message(catalogue, apd::kSenseData);
        write_guarded(catalogue, " %08lX", static_cast<unsigned long>(*sense_data));
      }
      break;
    // Codes without a text of their own are shown as numbers, the primary in at least 4 hex digits
    // and the secondary in at least 8.
    default:
      show_message(catalogue, apd::kPrimaryRc);
      write_guarded(catalogue, " %04X", static_cast<unsigned>(codes.primary_rc));
      show_message(catalogue, apd::kSecondaryRc);
      write_guarded(catalogue, " %08lX", static_cast<unsigned long>(codes.secondary_rc));
      break;
  }
  show_message(catalogue, apd::kReportEnd);
}

// The failure is not handed back, so a caller cannot tell a converted field from one left as it
// was.
void convert_field(Hubwatch& program, std::uint8_t* field, std::size_t width,
                   std::uint8_t direction, std::uint8_t character_set) {
  const common::VerbCodes codes =
      common::convert_field_quiet(field, width, direction, character_set);
  if (codes.primary_rc != tavrin::rc::kOk) {
    report_verb_failure(program, tavrin::op::kConvert, codes);
  }
}

void set_name_field(Hubwatch& program, std::uint8_t* field, std::string_view text,
                    std::size_t width, std::uint8_t character_set) {
  // The field is filled first and then converted over its whole width, so what fill_field puts
  // after the text is converted with it.
  common::fill_field(field, text, width);
  convert_field(program, field, width, tavrin::convert::kAsciiToEbcdic, character_set);
}

}  // namespace hubwatch
