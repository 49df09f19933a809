// The receiver: takes one incoming conversation, receives and confirms the message record, ends
// the conversation and the transaction program, then shows the message in a pop-up until Enter.
//
// The message text and the partner's name come from outside the program, and they are shown on
// a terminal: control characters in them (escape sequences, carriage returns, backspaces) are
// shown as '?' so that a sender cannot drive the receiver's terminal. Tabs and line ends stay.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/issue_verb.h"
#include "common/name_fields.h"
#include "common/verb_block.h"
#include "message_record.h"
#include "notepost.h"
#include "tavrin/blocks/conversation_verbs.h"
#include "tavrin/blocks/convert.h"
#include "tavrin/blocks/receive_allocate.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/tp_ended.h"
#include "tavrin/byte_order.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "zolvane/far_ptr.h"
#include "zolvane/keyboard.h"
#include "zolvane/video.h"

namespace notepost {
namespace {

namespace cv = tavrin::convert;
namespace ra = tavrin::receive_allocate;
namespace rw = tavrin::receive_and_wait;
namespace rc = tavrin::rc;
using common::Ending;
using common::kGoOn;

constexpr std::uint8_t kNoAlias = 0x40;  // first byte of partner_lu_alias when there is none
constexpr std::size_t kPartnerTextSize = 18;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint16_t kVioHandle = 0;
constexpr std::uint16_t kKbdHandle = 0;

// What a partner's record or name may show on a terminal (see the header comment).
std::string printable(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F) c = '?';
  }
  return text;
}

// The partner as the receiving node knows it: its alias here, else its fully qualified name in
// ASCII; cut at the first blank.
Ending partner_display_name(std::uint8_t* receive_allocate_block, std::string& partner) {
  std::array<char, kPartnerTextSize> text{};
  std::uint8_t* alias = receive_allocate_block + ra::kPartnerLuAlias;
  if (alias[0] == kNoAlias) {
    std::uint8_t* fq_name = receive_allocate_block + ra::kFqPartnerLuName;
    if (Ending end = common::convert_field(fq_name, ra::kFqPartnerLuNameWidth, cv::kEbcdicToAscii,
                                           cv::kSetNetworkName)) {
      return end;
    }
    std::memcpy(text.data(), fq_name, ra::kFqPartnerLuNameWidth);
  } else {
    std::memcpy(text.data(), alias, ra::kPartnerLuAliasWidth);
  }
  // The last byte of the text stays zero, so the name always ends inside it.
  std::string name(text.data());
  const std::size_t blank = name.find(' ');
  if (blank != std::string::npos) name.resize(blank);
  partner = printable(name);
  return kGoOn;
}

// The message text of the received record: from after the LL field up to its zero byte, never
// past the data_length bytes received (the LL field itself is not trusted).
std::string received_text(const Program& program, std::uint16_t data_length) {
  std::array<std::uint8_t, record::kMaxSize> copy{};
  const std::size_t received = std::min<std::size_t>(
      {data_length, copy.size(), program.buffer.size});
  std::memcpy(copy.data(), program.buffer.data, received);
  if (received <= record::kText) return "";
  const std::uint8_t* begin = copy.data() + record::kText;
  const std::uint8_t* data_end = copy.data() + received;
  const std::uint8_t* end = std::find(begin, data_end, record::kTerminator);
  return printable(std::string(begin, end));
}

void print_message(const std::string& partner, const char* date_text, const char* time_text,
                   const std::string& text) {
  std::printf("Message from: %s on %s at %s\n\n", partner.c_str(), date_text, time_text);
  std::printf("%s", text.c_str());
}

// The pop-up: the message until Enter, then the screen given back. Returns 0 or the Zolvane code
// of the call that failed.
int show_pop_up(const std::string& partner, const char* date_text, const char* time_text,
                const std::string& text) {
  std::uint16_t wait = zolvane::kPopUpWait;
  std::uint16_t code = VioPopUp(&wait, kVioHandle);
  if (code != 0) {
    std::printf("Error requesting VioPopUp.  Zolvane return code = %d\n", code);
    // With no screen to show it on, the message still goes to standard output (an attach-started
    // receiver's log) rather than being lost after it was confirmed to the sender.
    print_message(partner, date_text, time_text, text);
    std::printf("\n");
    return code;
  }

  print_message(partner, date_text, time_text, text);
  std::printf("\n\nPress ENTER to continue.");
  zolvane::KeyInfo key;
  do {
    code = KbdCharIn(&key, zolvane::kKbdWait, kKbdHandle);
    if (code != 0) {
      std::printf("Error reading keyboard.  Zolvane return code = %d\n", code);
      return code;
    }
  } while (key.char_code != kCarriageReturn);

  code = VioEndPopUp(kVioHandle);
  if (code != 0) {
    std::printf("Error releasing VioPopUp.  Zolvane return code = %d\n", code);
    return code;
  }
  return 0;
}

}  // namespace

void format_date_time_of(const zolvane::DateTime& now, char* date_text, char* time_text) {
  // Every field of a clock reading has at most two digits; "% 100" only tells the compiler so,
  // which proves that both texts fit their ten bytes.
  std::snprintf(date_text, kDateTimeTextSize, "%d/%d/%d", now.month % 100, now.day % 100,
                now.year % 100);
  std::snprintf(time_text, kDateTimeTextSize, "%02d:%02d:%02d", now.hours % 100,
                now.minutes % 100, now.seconds % 100);
}

std::uint16_t format_date_time(char* date_text, char* time_text) {
  zolvane::DateTime now;
  const std::uint16_t code = DosGetDateTime(&now);
  if (code != 0) {
    std::printf("Error requesting date and time.  Zolvane return code = %d\n", code);
    return code;
  }
  format_date_time_of(now, date_text, time_text);
  return 0;
}

Ending receive_message(const Program& program) {
  std::printf("\a%s: Acting as an APPC receiver program.\n", kProgramName);
  std::printf("Press Ctrl-Break to terminate.\n");
  std::fflush(stdout);  // shown (or logged) before the wait for a conversation

  std::array<std::uint8_t, ra::kSize> allocate;
  common::clear_vcb(allocate.data(), allocate.size(), tavrin::op::kReceiveAllocate);
  if (Ending end = common::set_name_field(allocate.data() + ra::kTpName, kTpName, ra::kTpNameWidth,
                                          cv::kSetFull)) {
    return end;
  }
  const common::IssuedVerb allocated =
      common::issue_verb(allocate.data(), allocate.size(), "RECEIVE_ALLOCATE");
  if (allocated.ending) return allocated.ending;
  if (!allocated.succeeded()) {
    print_usage();
    return kGoOn;
  }
  const std::uint8_t* tp_id = allocate.data() + ra::kTpId;
  const std::uint8_t* conv_id = allocate.data() + ra::kConvId;

  std::string partner;
  if (Ending end = partner_display_name(allocate.data(), partner)) return end;
  char date_text[kDateTimeTextSize] = "";
  char time_text[kDateTimeTextSize] = "";
  format_date_time(date_text, time_text);

  std::array<std::uint8_t, rw::kSize> receive;
  common::clear_vcb(receive.data(), receive.size(), tavrin::op::kReceiveAndWait);
  std::memcpy(receive.data() + rw::kTpId, tp_id, ra::kTpIdWidth);
  std::memcpy(receive.data() + rw::kConvId, conv_id, ra::kConvIdWidth);
  receive[rw::kStatusWithData] = 1;
  receive[rw::kFill] = rw::kFillLl;
  tavrin::put_host16(receive.data() + rw::kMaxLength, static_cast<std::uint16_t>(record::kMaxSize));
  zolvane::put_far_ptr(receive.data() + rw::kDataPointer, program.buffer.pointer);

  const common::IssuedVerb received =
      common::issue_verb(receive.data(), receive.size(), "RECEIVE_AND_WAIT");
  if (received.ending) return received.ending;
  bool failed = !received.succeeded();
  if (!failed) {
    const std::uint16_t what_received = tavrin::get_be16(receive.data() + rw::kWhatReceived);
    if (what_received == (tavrin::wr::kConfirmDeallocate | tavrin::wr::kDataComplete)) {
      std::array<std::uint8_t, tavrin::confirmed::kSize> confirmed;
      common::clear_vcb(confirmed.data(), confirmed.size(), tavrin::op::kConfirmed);
      std::memcpy(confirmed.data() + tavrin::confirmed::kTpId, tp_id, ra::kTpIdWidth);
      std::memcpy(confirmed.data() + tavrin::confirmed::kConvId, conv_id, ra::kConvIdWidth);
      const common::IssuedVerb confirm =
          common::issue_verb(confirmed.data(), confirmed.size(), "CONFIRMED");
      if (confirm.ending) return confirm.ending;
    } else {
      // Shown with its two bytes exchanged: 0x0002 prints as 0200.
      const auto exchanged =
          static_cast<unsigned>(((what_received & 0xFF) << 8) | (what_received >> 8));
      std::printf("Unexpected 'what_received' on RECEIVE_AND_WAIT (%04X)\n", exchanged);
      failed = true;
    }
  }

  std::array<std::uint8_t, tavrin::tp_ended::kSize> ended;
  common::clear_vcb(ended.data(), ended.size(), tavrin::op::kTpEnded);
  std::memcpy(ended.data() + tavrin::tp_ended::kTpId, tp_id, ra::kTpIdWidth);
  const common::IssuedVerb tp_ended = common::issue_verb(ended.data(), ended.size(), "TP_ENDED");
  if (tp_ended.ending) return tp_ended.ending;

  if (failed) return kGoOn;
  const std::string text =
      received_text(program, tavrin::get_host16(receive.data() + rw::kDataLength));
  if (const int code = show_pop_up(partner, date_text, time_text, text); code != 0) return code;
  return kGoOn;
}

}  // namespace notepost
