// The characteristics of one CPI-C conversation and the rules of the calls that set and extract
// them, in one place for the node and the programs' entries: the node keeps a conversation's
// characteristics and performs these calls for programs that send them; the entries answer the
// same calls in the program's process from their copy of the characteristics and send what
// changed with the next call that needs the node.
//
// Not here: anything that needs the conversation's end (sending, receiving, the conversation's
// state); the caller says whether the conversation is allocated and what its state is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tavrin/catalogue.h"
#include "tavrin/cpic/values.h"

namespace tavrin::cpic_rules {

using catalogue::CpicCall;

struct Characteristics {
  std::string partner;
  std::string mode;
  std::string tp_name;
  CM_INT32 conversation_type = CM_MAPPED_CONVERSATION;
  CM_INT32 sync_level = CM_NONE;
  CM_INT32 return_control = CM_WHEN_SESSION_ALLOCATED;
  CM_INT32 send_type = CM_BUFFER_DATA;
  CM_INT32 receive_type = CM_RECEIVE_AND_WAIT;
  CM_INT32 deallocate_type = CM_DEALLOCATE_SYNC_LEVEL;
  CM_INT32 error_direction = CM_RECEIVE_ERROR;
  CM_INT32 prepare_to_receive_type = CM_PREP_TO_RECEIVE_SYNC_LEVEL;
  CM_INT32 fill = CM_FILL_LL;
  CM_INT32 security_type = CM_SECURITY_NONE;
  // The user ID CMSCSU (or side information) gave an allocation, or the one the partner's
  // allocation was verified with for an accepted conversation. The password is not here: it
  // goes to the node with its set call and never comes back (see is_kept_by_node).
  std::string user_id;

  bool operator==(const Characteristics&) const = default;
};

// The calls these rules answer, as the catalogue says (their kind kCharacteristic or kKeptByNode,
// and their shape): the set calls with an integer or a text, and the extract calls. call is one
// of the catalogue (not kNone, kEnd).
bool is_set_value_call(CpicCall call);
bool is_set_text_call(CpicCall call);
bool is_extract_call(CpicCall call);
// A set call whose value the node keeps and no reply gives back (kind kKeptByNode: CMSCSP, the
// password): the entries never answer it in the program's process.
bool is_kept_by_node(CpicCall call);

// A set call with an integer (CMSCT, CMSSL, CMSRC, CMSRT, CMSST, CMSED, CMSDT, CMSPTR, CMSF,
// CMSCST): the value's range, whether the call is allowed once the conversation is allocated, and
// that the characteristics stay consistent with the sync level. CMSF is a basic conversation's
// only; CMSCST to anything but CM_SECURITY_PROGRAM drops the user ID. The return code; the
// characteristics change only with CM_OK.
CM_INT32 set_value(Characteristics& traits, CpicCall call, CM_INT32 value, bool allocated);

// A set call with a text (CMSPLN, CMSMN, CMSTPN, CMSLD, CMSCSU, CMSCSP). length is the call's
// text_length and text what the entries pass on of the text: the text_length bytes when
// text_length is from 1 to the call's longest, else nothing. The text is kept without trailing
// blanks and NULs; log data is not kept, nor the password (the node keeps it). The user ID and
// password are set before the allocation, on a conversation whose security type is
// CM_SECURITY_PROGRAM; a length of 0 clears them.
CM_INT32 set_text(Characteristics& traits, CpicCall call, CM_INT32 length,
                  std::span<const std::uint8_t> text, bool allocated);

// What the entries pass on of a set call's text, as set_text expects it.
std::span<const std::uint8_t> text_passed(CpicCall call, CM_INT32 length, const std::uint8_t* text);

// An extract call (CMECS, CMECT, CMESL, CMEMN, CMEPLN, CMETPN, CMESUI): value is the integer (or the text's
// length), text the text, at most capacity bytes of it. state is what CMECS answers.
struct Extracted {
  CM_INT32 return_code = CM_OK;
  CM_INT32 value = 0;
  std::vector<std::uint8_t> text;
};
Extracted extract(const Characteristics& traits, CpicCall call, CM_INT32 state,
                  std::uint32_t capacity);

// A confirmation asked for by a send, deallocate or prepare-to-receive type needs sync level
// confirm.
bool asks_confirmation(const Characteristics& traits);

// Whether next is a set of characteristics the set calls could have made from now: every value in
// its range, none asking for a confirmation without sync level confirm, the texts no longer than
// their calls take, and, once the conversation is allocated, the type, sync level, return control,
// partner, mode and TP name unchanged.
bool may_follow(const Characteristics& now, const Characteristics& next, bool allocated);

// The characteristics as they travel on the local socket, and back; decode refuses anything
// short, oversized or trailing.
std::vector<std::uint8_t> encode(const Characteristics& traits);
std::optional<Characteristics> decode(std::span<const std::uint8_t> bytes);

}  // namespace tavrin::cpic_rules
