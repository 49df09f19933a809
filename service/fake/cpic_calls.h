// The CPI-C calls of the fake, written once for both call forms (tavrin/cpic/forms.h says how each
// form passes its integers): FakeCalls<Form> has one function per parameter list of the catalogue
// (tavrin/catalogue.h), which cpic_direct.cpp and cpic_by_reference.cpp expand into the named
// calls. Each call records its in parameters under the names the catalogue gives them, writes its
// out parameters from the answer (or their defaults), and returns the by-reference function
// result. Included only by cpic_direct.cpp and cpic_by_reference.cpp.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "call_table.h"
#include "fake_state.h"
#include "tavrin/catalogue.h"
#include "tavrin/cpic/forms.h"
#include "tavrin/cpic/side_info_entry.h"
#include "tavrin/cpic/values.h"

namespace fake::detail {

// The entry a form's calls are recorded under.
inline constexpr Entry entry_of(tavrin::cpic_form::Direct) { return Entry::kCpicDirect; }
inline constexpr Entry entry_of(tavrin::cpic_form::ByReference) { return Entry::kCpicByReference; }

// The function result of a form: nothing in the direct form.
inline void result_of(tavrin::cpic_form::Direct, std::uint16_t) {}
inline std::uint16_t result_of(tavrin::cpic_form::ByReference, std::uint16_t result) {
  return result;
}

// One call being answered: created first, finish() last.
template <class Form>
class CallScope {
 public:
  using Int = typename Form::Int;

  explicit CallScope(std::string_view name) {
    count_call();
    call_.entry = entry_of(Form{});
    call_.name = name;
    answer_ = take_call_answer(name);
    call_.scripted = answer_ != nullptr;
  }

  CM_INT32 in_int(std::string_view name, const Int* p) {
    if (!present(name, p)) return 0;
    const CM_INT32 value = Form::read(p);
    call_.ints[std::string(name)] = value;
    return value;
  }

  void in_bytes(std::string_view name, const unsigned char* p, std::size_t length) {
    if (!present(name, p)) return;
    call_.bytes[std::string(name)] = Bytes(p, p + length);
  }

  void in_conversation_id(const unsigned char* p) {
    in_bytes("conversation_ID", p, kConversationIdWidth);
  }

  // A length the program passes, as a count of bytes to read: outside 0..max it is a problem
  // and 0 bytes are read.
  std::size_t bounded(std::string_view name, CM_INT32 length, std::size_t max) {
    if (length < 0 || static_cast<std::size_t>(length) > max) {
      call_problem(call_, std::string(name) + " " + std::to_string(length) + " is outside 0.." +
                              std::to_string(max));
      return 0;
    }
    return static_cast<std::size_t>(length);
  }

  // Writes the answer's value of an integer out parameter, or fallback.
  void out_int(std::string_view name, Int* p, CM_INT32 fallback = 0) {
    CM_INT32 value = fallback;
    if (answer_ != nullptr) {
      const auto it = answer_->ints.find(std::string(name));
      if (it != answer_->ints.end()) value = it->second;
    }
    call_.ints[std::string(name)] = value;
    if (!present(name, p)) return;
    Form::write(p, value);
  }

  // Writes the answer's bytes of a byte out parameter, at most capacity of them; returns how
  // many were placed. Unscripted, the area is left as it is and 0 returned.
  std::size_t out_bytes(std::string_view name, unsigned char* p, std::size_t capacity) {
    if (answer_ == nullptr) return 0;
    const auto it = answer_->bytes.find(std::string(name));
    if (it == answer_->bytes.end()) return 0;
    const Bytes& bytes = it->second;
    std::size_t count = bytes.size();
    if (count > capacity) {
      call_problem(call_, std::to_string(count) + " bytes scripted for " + std::string(name) +
                              " but the program offers " + std::to_string(capacity) + "; " +
                              std::to_string(capacity) + " placed");
      count = capacity;
    }
    if (!present(name, p)) return 0;
    std::memcpy(p, bytes.data(), count);
    call_.bytes[std::string(name)] =
        Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
  }

  // conversation_ID as an out parameter: the answer's bytes zero-filled to 8, or 8 zero bytes.
  void out_conversation_id(unsigned char* p) {
    Bytes id(kConversationIdWidth, 0);
    if (answer_ != nullptr) {
      const auto it = answer_->bytes.find("conversation_ID");
      if (it != answer_->bytes.end()) {
        if (it->second.size() > kConversationIdWidth) {
          call_problem(call_, "a conversation_ID longer than 8 bytes was scripted");
        }
        std::copy_n(it->second.begin(), std::min(it->second.size(), kConversationIdWidth),
                    id.begin());
      }
    }
    call_.bytes["conversation_ID"] = id;
    if (!present("conversation_ID", p)) return;
    std::memcpy(p, id.data(), id.size());
  }

  typename Form::Result finish(Int* return_code) {
    const CM_INT32 value = answer_ != nullptr ? answer_->return_code : CM_OK;
    call_.return_code = value;
    if (present("return_code", return_code)) Form::write(return_code, value);
    const std::uint16_t result = answer_ != nullptr ? answer_->function_result : 0;
    record(std::move(call_));
    return result_of(Form{}, result);
  }

 private:
  bool present(std::string_view name, const void* p) {
    if (p != nullptr) return true;
    call_problem(call_, std::string(name) + " is a null pointer");
    return false;
  }

  Call call_;
  const CallAnswer* answer_ = nullptr;
};

template <class Form>
struct FakeCalls {
  using Int = typename Form::Int;
  using Result = typename Form::Result;
  using Row = tavrin::catalogue::Call;
  using Scope = CallScope<Form>;

  static Result Init(const Row& row, unsigned char* id, const unsigned char* sym_dest_name,
                     Int* rc) {
    Scope s(row.name);
    s.in_bytes("sym_dest_name", sym_dest_name, kSymDestNameWidth);
    s.out_conversation_id(id);
    return s.finish(rc);
  }

  static Result Accept(const Row& row, unsigned char* id, Int* rc) {
    Scope s(row.name);
    s.out_conversation_id(id);
    return s.finish(rc);
  }

  // Calls that take only conversation_ID.
  static Result Plain(const Row& row, const unsigned char* id, Int* rc) {
    Scope s(row.name);
    s.in_conversation_id(id);
    return s.finish(rc);
  }

  // Calls that answer request_to_send_received (CMCFM, CMSERR).
  static Result Rts(const Row& row, const unsigned char* id, Int* rts, Int* rc) {
    Scope s(row.name);
    s.in_conversation_id(id);
    s.out_int("request_to_send_received", rts);
    return s.finish(rc);
  }

  // The most a program may pass in the buffer is the row's longest; a longer (or negative)
  // length is a problem, and then nothing is read: the area the program offers is not known to
  // be that long. So with the text of a set call.
  static Result Send(const Row& row, const unsigned char* id, const unsigned char* buffer,
                     const Int* send_length, Int* rts, Int* rc) {
    Scope s(row.name);
    s.in_conversation_id(id);
    const CM_INT32 length = s.in_int("send_length", send_length);
    s.in_bytes("buffer", buffer, s.bounded("send_length", length, row.longest));
    s.out_int("request_to_send_received", rts);
    return s.finish(rc);
  }

  static Result Receive(const Row& row, const unsigned char* id, unsigned char* buffer,
                        const Int* requested_length, Int* data_received, Int* received_length,
                        Int* status_received, Int* rts, Int* rc) {
    Scope s(row.name);
    s.in_conversation_id(id);
    const CM_INT32 requested = s.in_int("requested_length", requested_length);
    const std::size_t capacity = requested < 0 ? 0 : static_cast<std::size_t>(requested);
    const std::size_t placed = s.out_bytes("buffer", buffer, capacity);
    s.out_int("data_received", data_received);
    s.out_int("received_length", received_length, static_cast<CM_INT32>(placed));
    s.out_int("status_received", status_received);
    s.out_int("request_to_send_received", rts);
    return s.finish(rc);
  }

  // Set calls with one integer, recorded under its parameter name.
  static Result SetInt(const Row& row, const unsigned char* id, const Int* value, Int* rc) {
    Scope s(row.name);
    s.in_conversation_id(id);
    s.in_int(row.parameter, value);
    return s.finish(rc);
  }

  // Set calls with a text and its length.
  static Result SetText(const Row& row, const unsigned char* id, const unsigned char* text,
                        const Int* length, Int* rc) {
    Scope s(row.name);
    s.in_conversation_id(id);
    const CM_INT32 n = s.in_int(row.length_parameter, length);
    s.in_bytes(row.parameter, text, s.bounded(row.length_parameter, n, row.longest));
    return s.finish(rc);
  }

  // Extract calls with one integer.
  static Result ExtractInt(const Row& row, const unsigned char* id, Int* value, Int* rc) {
    Scope s(row.name);
    s.in_conversation_id(id);
    s.out_int(row.parameter, value);
    return s.finish(rc);
  }

  // Extract calls with a text and its length.
  static Result ExtractText(const Row& row, const unsigned char* id, unsigned char* text,
                            Int* length, Int* rc) {
    Scope s(row.name);
    s.in_conversation_id(id);
    const std::size_t placed = s.out_bytes(row.parameter, text, row.longest);
    s.out_int(row.length_parameter, length, static_cast<CM_INT32>(placed));
    return s.finish(rc);
  }

  static Result SetSideInfo(const Row& row, const unsigned char* key, const unsigned char* entry,
                            const Int* entry_length, Int* rc) {
    Scope s(row.name);
    s.in_bytes("key", key, tavrin::side_info::kKeyWidth);
    const CM_INT32 n = s.in_int("side_info_entry_length", entry_length);
    s.in_bytes("side_info_entry", entry,
               s.bounded("side_info_entry_length", n, tavrin::side_info::kSize));
    return s.finish(rc);
  }

  static Result ExtractSideInfo(const Row& row, const Int* entry_number,
                                const unsigned char* sym_dest_name, unsigned char* entry,
                                Int* entry_length, Int* rc) {
    Scope s(row.name);
    s.in_int("entry_number", entry_number);
    s.in_bytes("sym_dest_name", sym_dest_name, kSymDestNameWidth);
    const CM_INT32 n = s.in_int("side_info_entry_length", entry_length);
    s.out_bytes("side_info_entry", entry,
                s.bounded("side_info_entry_length", n, tavrin::side_info::kSize));
    return s.finish(rc);
  }

  static Result DeleteSideInfo(const Row& row, const unsigned char* key,
                               const unsigned char* sym_dest_name, Int* rc) {
    Scope s(row.name);
    s.in_bytes("key", key, tavrin::side_info::kKeyWidth);
    s.in_bytes("sym_dest_name", sym_dest_name, kSymDestNameWidth);
    return s.finish(rc);
  }
};

}  // namespace fake::detail

// Defines the call NAME of the catalogue in the current namespace, as FakeCalls<Form> answers it.
#define TAVRIN_FAKE_CALL(Form, NAME, Shape)                                                      \
  fake::detail::FakeCalls<Form>::Result NAME(TAVRIN_CPIC_PARAMS_##Shape(                         \
      fake::detail::FakeCalls<Form>::Int)) {                                                     \
    return fake::detail::FakeCalls<Form>::Shape(                                                 \
        tavrin::catalogue::call(tavrin::catalogue::CpicCall::k##NAME), TAVRIN_CPIC_ARGS_##Shape); \
  }                                                                                              \
  static_assert(std::is_same_v<decltype(NAME), tavrin::catalogue::Signatures<Form>::Shape>,       \
                #NAME " is declared with another parameter list than the catalogue gives it");
