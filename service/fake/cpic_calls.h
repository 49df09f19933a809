// The CPI-C calls of the fake, written once for both call forms. A form says how an integer
// parameter is read and written: the direct form passes CM_INT32 in host order, the
// by-reference form 4 bytes with the most significant byte first. Each call records its in
// parameters, writes its out parameters from the answer (or their defaults), and returns the
// by-reference function result. Included only by cpic_direct.cpp and cpic_by_reference.cpp.
#pragma once

#include <algorithm>
#include <cstring>

#include "call_table.h"
#include "fake_state.h"
#include "tavrin/byte_order.h"
#include "tavrin/cpic/side_info_entry.h"
#include "tavrin/cpic/values.h"

namespace fake::detail {

struct DirectForm {
  using Int = CM_INT32;
  static constexpr Entry kEntry = Entry::kCpicDirect;
  static CM_INT32 read(const Int* p) { return *p; }
  static void write(Int* p, CM_INT32 value) { *p = value; }
};

struct ByReferenceForm {
  using Int = unsigned char;
  static constexpr Entry kEntry = Entry::kCpicByReference;
  static CM_INT32 read(const Int* p) { return static_cast<CM_INT32>(tavrin::get_be32(p)); }
  static void write(Int* p, CM_INT32 value) {
    tavrin::put_be32(p, static_cast<std::uint32_t>(value));
  }
};

// The most a program may pass in a byte parameter; a longer (or negative) length is a problem,
// and then nothing is read: the area the program offers is not known to be that long.
inline constexpr std::size_t kMaxSendLength = 32767;
inline constexpr std::size_t kMaxLuNameLength = 17;
inline constexpr std::size_t kMaxModeNameLength = 8;
inline constexpr std::size_t kMaxTpNameLength = 64;
inline constexpr std::size_t kMaxLogDataLength = 512;

// One call being answered: created first, finish() last.
template <class Form>
class CallScope {
 public:
  using Int = typename Form::Int;

  explicit CallScope(const char* name) {
    count_call();
    call_.entry = Form::kEntry;
    call_.name = name;
    answer_ = take_call_answer(name);
    call_.scripted = answer_ != nullptr;
  }

  CM_INT32 in_int(const char* name, const Int* p) {
    if (!present(name, p)) return 0;
    const CM_INT32 value = Form::read(p);
    call_.ints[name] = value;
    return value;
  }

  void in_bytes(const char* name, const unsigned char* p, std::size_t length) {
    if (!present(name, p)) return;
    call_.bytes[name] = Bytes(p, p + length);
  }

  void in_conversation_id(const unsigned char* p) {
    in_bytes("conversation_ID", p, kConversationIdWidth);
  }

  // A length the program passes, as a count of bytes to read: outside 0..max it is a problem
  // and 0 bytes are read.
  std::size_t bounded(const char* name, CM_INT32 length, std::size_t max) {
    if (length < 0 || static_cast<std::size_t>(length) > max) {
      call_problem(call_, std::string(name) + " " + std::to_string(length) + " is outside 0.." +
                              std::to_string(max));
      return 0;
    }
    return static_cast<std::size_t>(length);
  }

  // Writes the answer's value of an integer out parameter, or fallback.
  void out_int(const char* name, Int* p, CM_INT32 fallback = 0) {
    CM_INT32 value = fallback;
    if (answer_ != nullptr) {
      const auto it = answer_->ints.find(name);
      if (it != answer_->ints.end()) value = it->second;
    }
    call_.ints[name] = value;
    if (!present(name, p)) return;
    Form::write(p, value);
  }

  // Writes the answer's bytes of a byte out parameter, at most capacity of them; returns how
  // many were placed. Unscripted, the area is left as it is and 0 returned.
  std::size_t out_bytes(const char* name, unsigned char* p, std::size_t capacity) {
    if (answer_ == nullptr) return 0;
    const auto it = answer_->bytes.find(name);
    if (it == answer_->bytes.end()) return 0;
    const Bytes& bytes = it->second;
    std::size_t count = bytes.size();
    if (count > capacity) {
      call_problem(call_, std::to_string(count) + " bytes scripted for " + name +
                              " but the program offers " + std::to_string(capacity) + "; " +
                              std::to_string(capacity) + " placed");
      count = capacity;
    }
    if (!present(name, p)) return 0;
    std::memcpy(p, bytes.data(), count);
    call_.bytes[name] = Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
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

  std::uint16_t finish(Int* return_code) {
    const CM_INT32 value = answer_ != nullptr ? answer_->return_code : CM_OK;
    call_.return_code = value;
    if (present("return_code", return_code)) Form::write(return_code, value);
    const std::uint16_t result = answer_ != nullptr ? answer_->function_result : 0;
    record(std::move(call_));
    return result;
  }

 private:
  bool present(const char* name, const void* p) {
    if (p != nullptr) return true;
    call_problem(call_, std::string(name) + " is a null pointer");
    return false;
  }

  Call call_;
  const CallAnswer* answer_ = nullptr;
};

template <class Form>
using Int = typename Form::Int;

// Calls that take only conversation_ID.
template <class Form>
std::uint16_t plain_call(const char* name, const unsigned char* id, Int<Form>* rc) {
  CallScope<Form> s(name);
  s.in_conversation_id(id);
  return s.finish(rc);
}

template <class Form>
std::uint16_t cminit(unsigned char* id, const unsigned char* sym_dest_name, Int<Form>* rc) {
  CallScope<Form> s("CMINIT");
  s.in_bytes("sym_dest_name", sym_dest_name, kSymDestNameWidth);
  s.out_conversation_id(id);
  return s.finish(rc);
}

template <class Form>
std::uint16_t cmaccp(unsigned char* id, Int<Form>* rc) {
  CallScope<Form> s("CMACCP");
  s.out_conversation_id(id);
  return s.finish(rc);
}

template <class Form>
std::uint16_t cmsend(const unsigned char* id, const unsigned char* buffer,
                     const Int<Form>* send_length, Int<Form>* rts, Int<Form>* rc) {
  CallScope<Form> s("CMSEND");
  s.in_conversation_id(id);
  const CM_INT32 length = s.in_int("send_length", send_length);
  s.in_bytes("buffer", buffer, s.bounded("send_length", length, kMaxSendLength));
  s.out_int("request_to_send_received", rts);
  return s.finish(rc);
}

template <class Form>
std::uint16_t cmrcv(const unsigned char* id, unsigned char* buffer,
                    const Int<Form>* requested_length, Int<Form>* data_received,
                    Int<Form>* received_length, Int<Form>* status_received, Int<Form>* rts,
                    Int<Form>* rc) {
  CallScope<Form> s("CMRCV");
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

// Calls that answer request_to_send_received (CMCFM, CMSERR).
template <class Form>
std::uint16_t rts_call(const char* name, const unsigned char* id, Int<Form>* rts, Int<Form>* rc) {
  CallScope<Form> s(name);
  s.in_conversation_id(id);
  s.out_int("request_to_send_received", rts);
  return s.finish(rc);
}

// Set calls with one integer, recorded under its parameter name.
template <class Form>
std::uint16_t set_call(const char* name, const char* parameter, const unsigned char* id,
                       const Int<Form>* value, Int<Form>* rc) {
  CallScope<Form> s(name);
  s.in_conversation_id(id);
  s.in_int(parameter, value);
  return s.finish(rc);
}

// Set calls with a text and its length.
template <class Form>
std::uint16_t set_text_call(const char* name, const char* parameter, const char* length_name,
                            std::size_t max, const unsigned char* id, const unsigned char* text,
                            const Int<Form>* length, Int<Form>* rc) {
  CallScope<Form> s(name);
  s.in_conversation_id(id);
  const CM_INT32 n = s.in_int(length_name, length);
  s.in_bytes(parameter, text, s.bounded(length_name, n, max));
  return s.finish(rc);
}

// Extract calls with one integer.
template <class Form>
std::uint16_t extract_call(const char* name, const char* parameter, const unsigned char* id,
                           Int<Form>* value, Int<Form>* rc) {
  CallScope<Form> s(name);
  s.in_conversation_id(id);
  s.out_int(parameter, value);
  return s.finish(rc);
}

// Extract calls with a text and its length.
template <class Form>
std::uint16_t extract_text_call(const char* name, const char* parameter, const char* length_name,
                                std::size_t max, const unsigned char* id, unsigned char* text,
                                Int<Form>* length, Int<Form>* rc) {
  CallScope<Form> s(name);
  s.in_conversation_id(id);
  const std::size_t placed = s.out_bytes(parameter, text, max);
  s.out_int(length_name, length, static_cast<CM_INT32>(placed));
  return s.finish(rc);
}

template <class Form>
std::uint16_t xcmssi(const unsigned char* key, const unsigned char* entry,
                     const Int<Form>* entry_length, Int<Form>* rc) {
  CallScope<Form> s("XCMSSI");
  s.in_bytes("key", key, tavrin::side_info::kKeyWidth);
  const CM_INT32 n = s.in_int("side_info_entry_length", entry_length);
  s.in_bytes("side_info_entry", entry,
             s.bounded("side_info_entry_length", n, tavrin::side_info::kSize));
  return s.finish(rc);
}

template <class Form>
std::uint16_t xcmesi(const Int<Form>* entry_number, const unsigned char* sym_dest_name,
                     unsigned char* entry, Int<Form>* entry_length, Int<Form>* rc) {
  CallScope<Form> s("XCMESI");
  s.in_int("entry_number", entry_number);
  s.in_bytes("sym_dest_name", sym_dest_name, kSymDestNameWidth);
  const CM_INT32 n = s.in_int("side_info_entry_length", entry_length);
  s.out_bytes("side_info_entry", entry,
              s.bounded("side_info_entry_length", n, tavrin::side_info::kSize));
  return s.finish(rc);
}

template <class Form>
std::uint16_t xcmdsi(const unsigned char* key, const unsigned char* sym_dest_name, Int<Form>* rc) {
  CallScope<Form> s("XCMDSI");
  s.in_bytes("key", key, tavrin::side_info::kKeyWidth);
  s.in_bytes("sym_dest_name", sym_dest_name, kSymDestNameWidth);
  return s.finish(rc);
}

}  // namespace fake::detail
