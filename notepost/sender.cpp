// The sender: the message record, the partner name check, the verb sequence and its explanations
// of failures, and the usage text.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "common/issue_verb.h"
#include "common/name_fields.h"
#include "common/verb_block.h"
#include "message_record.h"
#include "notepost.h"
#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/convert.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/tp_ended.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/byte_order.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "zolvane/far_ptr.h"

namespace notepost {
namespace {

namespace cv = tavrin::convert;
namespace rc = tavrin::rc;
namespace al = tavrin::allocate;
using common::Ending;
using common::kGoOn;

// Limits an alias as a whole and each side of the period in a fully qualified name, so the longest
// name accepted is 8 + 1 + 8 = 17 characters.
constexpr std::size_t kMaxNamePart = 8;

// Lower case counts as valid because an alias keeps its case. The period is left out on purpose:
// validate_partner_name steps over the first one itself and relies on this test to refuse a
// second.
bool is_name_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' ||
         c == '#' || c == '@';
}

bool has_lower_case(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// A single period anywhere decides the matter. validate_partner_name uses the same rule, and the
// two must agree, or a name checked as one kind would be sent as the other.
bool is_fully_qualified(const std::string& name) { return name.find('.') != std::string::npos; }

// ALLOCATE failed: what the user can do about it. Both tests are made, in this order.
void explain_allocate_failure(const std::uint8_t* block, const std::string& partner_name) {
  const common::VerbCodes codes = common::read_codes(block);
  if (codes.primary_rc == rc::kAllocationError) {
    std::printf("\nALLOCATION FAILURE ");
    if (codes.secondary_rc == rc::kAllocateNoRetry) std::printf("NO RETRY.");
    if (codes.secondary_rc == rc::kAllocateRetry) std::printf("RETRY.");
    // The sense data is an extra field of the ALLOCATE block, stored high byte first. Zero means
    // there is none to show, and then only the line is ended.
    const std::uint32_t sense = tavrin::get_be32(block + tavrin::allocate::kSenseData);
    if (sense != 0) {
      std::printf("  Sense Data = %08lX\n", static_cast<unsigned long>(sense));
    } else {
      std::printf("\n");
    }
  }
  // Both codes have to match, since a parameter check can have causes other than the partner's
  // name.
  if (codes.primary_rc == rc::kParameterCheck && codes.secondary_rc == rc::kUnknownPartner) {
    std::printf("\nThe specified partner has not been configured. ");
    std::printf("You can either:\n  - Reconfigure, and add this ");
    std::printf("alias, or,\n  - Specify the fully qualified name ");
    std::printf("of the partner.\n\n");
    // An alias such as "nosuch" gets this hint, while "NOSUCH" does not.
    if (has_lower_case(partner_name)) {
      std::printf("Note: Partner_LU_alias is a case sensitive ");
      std::printf("field.  You may need to specify it\n      ");
      std::printf("in uppercase.\n");
    }
  }
}

// SEND_DATA failed with an allocation error: the partner's node refused the conversation, and
// secondary_rc holds the SNA sense code it gave.
void explain_refused_attach(std::uint32_t sense) {
  // For example, 084B6031 leads to the ATTACH_MANAGER text and 10086021 to the DEFINE_TP text. Any
  // other code adds nothing here.
  switch (sense) {
    case rc::kSenseTpNotAvailableRetry:
      std::printf("\nThe specified partner probably hasn't started ");
      std::printf("their ATTACH_MANAGER.\n");
      break;
    case rc::kSenseTpNotAvailableNoRetry:
    case rc::kSenseTpNameNotRecognized:
      std::printf("\nThe specified partner probably has been ");
      std::printf("configured with no DEFINE_TP\nfor this program, ");
      std::printf("or the DIRECTORY_FOR_INBOUND_ATTACHES is not where");
      std::printf("\ntheir copy of this program resides.\n");
      break;
    default:
      break;
  }
}

// The ALLOCATE block (al::kSize bytes) for NOTEPOST on the partner: a basic conversation at sync
// level confirm, the partner by fully qualified name or by alias.
Ending prepare_allocate(std::uint8_t* block, const std::string& partner_name,
                        const std::uint8_t* tp_id) {
  common::clear_vcb(block, al::kSize, tavrin::op::kAllocate);
  // Only one of the two partner fields is filled. A fully qualified name goes through a conversion
  // that can end the program, so its result is checked; an alias is put in as typed, which keeps
  // its case.
  if (is_fully_qualified(partner_name)) {
    if (Ending end = common::set_name_field(block + al::kFqPartnerLuName, partner_name,
                                            al::kFqPartnerLuNameWidth, cv::kSetNetworkName)) {
      return end;
    }
  } else {
    common::fill_field(block + al::kPartnerLuAlias, partner_name, al::kPartnerLuAliasWidth);
  }
  if (Ending end = common::set_name_field(block + al::kModeName, kModeName, al::kModeNameWidth,
                                          cv::kSetNetworkName)) {
    return end;
  }
  if (Ending end =
          common::set_name_field(block + al::kTpName, kTpName, al::kTpNameWidth, cv::kSetFull)) {
    return end;
  }
  std::memcpy(block + al::kTpId, tp_id, al::kTpIdWidth);
  block[al::kConversationType] = al::kBasic;
  // send_record depends on this level: its deallocation at sync level asks the partner to confirm
  // only because the conversation was allocated with confirm.
  block[al::kSyncLevel] = al::kSyncConfirm;
  block[al::kReturnControl] = 0;
  block[al::kSecurity] = 0;
  return kGoOn;
}

// SEND_DATA of the program's record with deallocation at sync level; a refused attach is
// explained.
Ending send_record(const Program& program, const std::uint8_t* tp_id,
                   const std::uint8_t* conv_id) {
  namespace sd = tavrin::send_data;
  // The array starts with indeterminate contents, so it has to be cleared before any field is set.
  std::array<std::uint8_t, sd::kSize> send;
  common::clear_vcb(send.data(), send.size(), tavrin::op::kSendData);
  std::memcpy(send.data() + sd::kTpId, tp_id, al::kTpIdWidth);
  std::memcpy(send.data() + sd::kConvId, conv_id, al::kConvIdWidth);
  // This length is in host byte order, unlike the LL field inside the record, which
  // build_message_record writes high byte first.
  tavrin::put_host16(send.data() + sd::kDataLength, program.record_length);
  // The block carries only the address of the record, so the program's buffer must stay valid
  // until the verb has been issued.
  zolvane::put_far_ptr(send.data() + sd::kDataPointer, program.buffer.pointer);
  send[sd::kSendType] = sd::kSendAndDeallocSync;
  const common::IssuedVerb sent = common::issue_verb(send.data(), send.size(), "SEND_DATA");
  // Only an ending stops the sequence. Other failures fall through to kGoOn, so that send_message
  // still issues TP_ENDED.
  if (sent.ending) return sent.ending;
  if (sent.codes.primary_rc == rc::kAllocationError) {
    explain_refused_attach(sent.codes.secondary_rc);
  }
  return kGoOn;
}

Ending issue_tp_ended(const std::uint8_t* tp_id) {
  std::array<std::uint8_t, tavrin::tp_ended::kSize> block;
  common::clear_vcb(block.data(), block.size(), tavrin::op::kTpEnded);
  std::memcpy(block.data() + tavrin::tp_ended::kTpId, tp_id, tavrin::tp_started::kTpIdWidth);
  return common::issue_verb(block.data(), block.size(), "TP_ENDED").ending;
}

}  // namespace

// Joins the words with blanks behind a two-byte length and returns the total length. The caller
// must provide kMaxSize bytes. For "hello" and "world" the length goes 2, 7, 8, 13, 14: the last
// blank, at offset 13, turns into the terminator and LL becomes 14.
std::uint16_t build_message_record(std::span<const std::string_view> words, std::uint8_t* record) {
  // The LL field is held as two blanks while the words go in.
  std::size_t length = record::kLlWidth;
  record[record::kLl] = record::kWordSeparator;
  record[record::kLl + 1] = record::kWordSeparator;
  for (std::string_view word : words) {
    // The comparison is >= because each word also needs one byte for its blank, later the
    // terminator. Words are never split: the first that does not fit is dropped with all those
    // after it, even shorter ones.
    if (length + word.size() >= record::kMaxSize) {
      std::printf("Message truncated.\n");
      break;
    }
    std::memcpy(record + length, word.data(), word.size());
    length += word.size();
    record[length++] = record::kWordSeparator;
  }
  // The blank after the last word becomes the terminator; with no word this lands in the LL
  // field, which is written next.
  record[length - 1] = record::kTerminator;
  // LL counts its own two bytes and the terminator as well as the text. It must be written last,
  // over the placeholder blanks.
  tavrin::put_be16(record + record::kLl, static_cast<std::uint16_t>(length));
  return static_cast<std::uint16_t>(length);
}

// Returns 0 for a usable name and 1 for a refused one. A name with a period is changed to upper
// case in place, so "net1.enlu" becomes "NET1.ENLU", even if it is then refused; an alias is left
// untouched.
int validate_partner_name(std::string& name) {
  const std::size_t period = name.find('.');
  if (period != std::string::npos) {
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const std::size_t network_id = period;
    // This cannot wrap around, because the period is itself one of the counted characters. "NET1."
    // gives 0 here and is refused below, as ".ENLU" is for its empty first part.
    const std::size_t lu_name = name.size() - period - 1;
    if (network_id < 1 || network_id > kMaxNamePart || lu_name < 1 || lu_name > kMaxNamePart) {
      return 1;
    }
  } else if (name.empty() || name.size() > kMaxNamePart) {
    return 1;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Only the first period is skipped, so "A.B.C" passes the length test and fails at its second
    // period. Without a period the value is npos, which no index reaches.
    if (i == period) continue;
    if (!is_name_character(name[i])) return 1;
  }
  return 0;
}

// Runs TP_STARTED, ALLOCATE, SEND_DATA and TP_ENDED in that order, each later verb using the id
// the first one returned. A verb that yields an ending stops the run at once, without TP_ENDED.
Ending send_message(const Program& program, const std::string& partner_name) {
  namespace ts = tavrin::tp_started;
  std::array<std::uint8_t, ts::kSize> started;
  common::clear_vcb(started.data(), started.size(), tavrin::op::kTpStarted);
  if (Ending end = common::set_name_field(started.data() + ts::kTpName, kTpName, ts::kTpNameWidth,
                                          cv::kSetFull)) {
    return end;
  }
  const common::IssuedVerb tp_started =
      common::issue_verb(started.data(), started.size(), "TP_STARTED");
  if (!tp_started.succeeded()) return tp_started.ending;  // nothing more, whatever the code
  // Points into the started block rather than at a copy, so that array must stay in scope and
  // unchanged until TP_ENDED has been issued.
  const std::uint8_t* tp_id = started.data() + ts::kTpId;

  std::array<std::uint8_t, al::kSize> allocate;
  if (Ending end = prepare_allocate(allocate.data(), partner_name, tp_id)) return end;
  const common::IssuedVerb allocated =
      common::issue_verb(allocate.data(), allocate.size(), "ALLOCATE");
  if (allocated.ending) return allocated.ending;
  if (!allocated.succeeded()) {
    explain_allocate_failure(allocate.data(), partner_name);
  } else if (Ending end = send_record(program, tp_id, allocate.data() + al::kConvId)) {
    return end;
  }

  // Also reached when ALLOCATE or SEND_DATA failed without an ending, since the transaction
  // program was started and still has to be ended.
  return issue_tp_ended(tp_id);
}

void print_usage() {
  std::printf("\nUsage: %s Partner_LU_name Message\n\n", kProgramName);
  std::printf("Where: Partner_LU_name is either:\n");
  std::printf("       a configured partner LU alias, (case sensitive) or\n");
  std::printf("       a fully qualified partner LU name (not case sensitive).");
  // States the rule of is_fully_qualified and validate_partner_name to the user; a change there
  // has to be repeated in this text.
  std::printf("\n\n Note: This program assumes that if the Partner_LU_name ");
  std::printf("contains a period\n       (i.e., '.'), then it is a fully ");
  std::printf("qualified partner LU name.\n");
}

}  // namespace notepost
