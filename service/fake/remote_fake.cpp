// The remote query entries and the X.25 event wait of the fake: record the in parameters, then
// write the out parameters from the script or their defaults (remote_fake.h).

#include "remote_fake.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "fake_state.h"
#include "tavrin/byte_order.h"
#include "tavrin/remote_query.h"
#include "tavrin/x25.h"
#include "zolvane/far_ptr.h"

namespace fake::detail {
namespace {

// One call being answered: created first, finish() last.
class RemoteCall {
 public:
  // Answers the remote query entries and the X.25 event wait from the script and records what the
  // program passed. An entry builds a RemoteCall, which counts the call and takes the script's
  // head answer if it carries the entry's name. The entry then notes its in parameters, writes its
  // out parameters from the answer or a default, and returns through finish(), which stores the
  // record. Problems have to be raised before finish(), since they are numbered by the records
  // stored so far. The builders at the end lay out the byte records a test scripts as answers.
  RemoteCall(const char* name, Entry entry) {
    count_call();
    call_.entry = entry;
    call_.name = name;
    answer_ = take_call_answer(name);
    call_.scripted = answer_ != nullptr;
  }

  void in(const char* name, std::uint32_t value) {
    call_.ints[name] = static_cast<CM_INT32>(value);
  }

  bool present(const char* name, const void* p) {
    if (p != nullptr) return true;
    call_problem(call_, std::string(name) + " is a null pointer");
    return false;
  }

  // Empty both when no answer was taken and when the answer does not name the parameter, so a
  // caller's value_or() covers the two cases. A scripted 0 is still told apart from an unscripted
  // value.
  std::optional<CM_INT32> scripted_int(const char* name) const {
    if (answer_ == nullptr) return std::nullopt;
    const auto it = answer_->ints.find(name);
    if (it == answer_->ints.end()) return std::nullopt;
    return it->second;
  }

  // The pointer leads into the script's own answer and is not a copy; it ends with reset().
  const Bytes* scripted_bytes(const char* name) const {
    if (answer_ == nullptr) return nullptr;
    const auto it = answer_->bytes.find(name);
    return it == answer_->bytes.end() ? nullptr : &it->second;
  }

  // Copies the scripted bytes of name into area, at most room of them; returns how many.
  std::size_t place(const char* name, std::uint8_t* area, std::size_t room) {
    const Bytes* bytes = scripted_bytes(name);
    // With nothing scripted the area is left untouched and the record gets no bytes under this
    // name.
    if (bytes == nullptr) return 0;
    std::size_t count = bytes->size();
    // Too much data is cut, not refused: 40 bytes scripted for a room of 32 give a problem and 32
    // bytes placed.
    if (count > room) {
      call_problem(call_, std::to_string(count) + " bytes scripted for " + name +
                              " but the program offers " + std::to_string(room) + "; " +
                              std::to_string(room) + " placed");
      count = room;
    }
    // An empty vector's data() may be null, which memcpy must not be given even for a length of 0.
    if (count > 0) std::memcpy(area, bytes->data(), count);
    call_.bytes[name] = Bytes(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(count));
    return count;
  }

  // Reads the answer, not the record, so an entry can decide by the code before finish() has set
  // it.
  std::uint32_t code() const {
    return answer_ != nullptr ? static_cast<std::uint32_t>(answer_->return_code) : 0;
  }

  Call& call() { return call_; }

  std::uint32_t finish() {
    const std::uint32_t value = code();
    call_.return_code = static_cast<CM_INT32>(value);
    // The record is moved out here, so the object must not be used for recording or problems
    // afterwards.
    record(std::move(call_));
    return value;
  }

 private:
  Call call_;
  // Borrowed from the script; null means the defaults apply.
  const CallAnswer* answer_ = nullptr;
};

}  // namespace
}  // namespace fake::detail

using fake::detail::RemoteCall;

std::uint32_t TvkQueryServices(std::uint32_t query_kind, std::uint32_t selector, void* answer,
                               std::uint32_t* entry_count) {
  namespace rq = tavrin::remote_query;
  RemoteCall c("TvkQueryServices", fake::Entry::kRemoteQuery);
  c.in("query_kind", query_kind);
  c.in("selector", selector);
  // Without the count neither the room nor the place for the result is known, so the entry stops
  // here, still returning the scripted code.
  if (!c.present("entry_count", entry_count)) return c.finish();
  c.in("entry_count", *entry_count);

  const std::size_t record_size = query_kind == rq::kQueryProduct ? rq::product_record::kSize
                                                                  : rq::service_entry::kSize;
  std::size_t placed = 0;
  // A null answer area is a problem only when there are bytes to put in it, so a program may pass
  // null if the test scripts just a count or a code.
  if (c.scripted_bytes("answer") != nullptr && c.present("answer", answer)) {
    // The program's count is in records, so a count of 2 with 16-byte service entries offers 32
    // bytes. It is widened to size_t before multiplying.
    placed = c.place("answer", static_cast<std::uint8_t*>(answer),
                     std::size_t{*entry_count} * record_size);
  }
  // The division drops a partial record: 40 bytes placed as 16-byte entries count as 2. A scripted
  // entry_count wins, even with no bytes placed.
  const CM_INT32 returned =
      c.scripted_int("entry_count").value_or(static_cast<CM_INT32>(placed / record_size));
  *entry_count = static_cast<std::uint32_t>(returned);
  // Kept under a second name so that entry_count in the record still shows what the program
  // passed.
  c.call().ints["entry_count_returned"] = returned;
  return c.finish();
}

std::uint32_t TvkQueryServiceState(std::uint32_t service_number, std::uint32_t* state,
                                   std::uint8_t* detail) {
  namespace rq = tavrin::remote_query;
  RemoteCall c("TvkQueryServiceState", fake::Entry::kRemoteQuery);
  c.in("service_number", service_number);
  if (c.present("detail", detail)) {
    // Cleared first, so a scripted detail shorter than the area is followed by zeros.
    std::memset(detail, 0, rq::kStateDetailSize);
    c.place("detail", detail, rq::kStateDetailSize);
  }
  const bool gives_state = c.code() == rq::kOk || c.code() == rq::kInTransition;
  const std::optional<CM_INT32> scripted = c.scripted_int("state");
  if (gives_state) {
    const CM_INT32 value = scripted.value_or(0);
    c.call().ints["state"] = value;
    // The pointer is checked only with the codes that write a state. With other codes it is left
    // alone, and a null one is not reported.
    if (c.present("state", state)) *state = static_cast<std::uint32_t>(value);
  } else if (scripted) {
    fake::detail::call_problem(c.call(), "a state was scripted with code " +
                                             std::to_string(c.code()) +
                                             ", with which the entry leaves the state as it was");
  }
  return c.finish();
}

std::uint32_t TvkStartService(std::uint32_t service_number) {
  RemoteCall c("TvkStartService", fake::Entry::kRemoteQuery);
  c.in("service_number", service_number);
  return c.finish();
}

std::uint32_t TvkStartKernel(std::uint32_t reserved1, std::uint32_t reserved2) {
  RemoteCall c("TvkStartKernel", fake::Entry::kRemoteQuery);
  c.in("reserved1", reserved1);
  c.in("reserved2", reserved2);
  return c.finish();
}

std::uint32_t TvkStopService(std::uint32_t stop_mode, std::uint32_t service_number) {
  RemoteCall c("TvkStopService", fake::Entry::kRemoteQuery);
  c.in("stop_mode", stop_mode);
  c.in("service_number", service_number);
  return c.finish();
}

tavrin::remote_query::EntryAddress tavrin::remote_query::entry_address(std::uint32_t number) {
#define TAVRIN_ENTRY_BY_NUMBER(entry_number, entry) \
  if (number == (entry_number)) return reinterpret_cast<EntryAddress>(&::entry);
  // Expands to one if per table entry, comparing its number with the argument. A number not in the
  // table falls through to nullptr.
  TAVRIN_REMOTE_QUERY_ENTRIES(TAVRIN_ENTRY_BY_NUMBER)
#undef TAVRIN_ENTRY_BY_NUMBER
  return nullptr;
}

std::uint16_t X25WaitEvent(std::uint16_t wait_type, zolvane::FarPtr event_area,
                           zolvane::FarPtr result) {
  namespace x25 = tavrin::x25;
  RemoteCall c("X25WaitEvent", fake::Entry::kX25);
  c.in("wait_type", wait_type);

  const std::size_t room = zolvane::far_ptr_room(event_area);
  std::uint8_t* area = zolvane::resolve_far_ptr(event_area, room);
  std::size_t placed = 0;
  if (area == nullptr || room == 0) {
    fake::detail::call_problem(c.call(), "the event area's far pointer does not resolve");
  } else {
    // An area that is too short is reported but still filled, as far as its room goes.
    if (room < x25::kMinAreaSize) {
      fake::detail::call_problem(c.call(), "the event area is " + std::to_string(room) +
                                               " bytes, shorter than the " +
                                               std::to_string(x25::kMinAreaSize) +
                                               " the entry needs");
    }
    placed = c.place("event_area", area, room);
  }

  // The default is the count after cutting, so it never claims more bytes than the area received.
  const CM_INT32 value = c.scripted_int("result").value_or(static_cast<CM_INT32>(placed));
  c.call().ints["result"] = value;
  // Four bytes must be reachable because put_host32 stores a 32-bit value. The result is already
  // in the record if the pointer fails.
  std::uint8_t* field = zolvane::resolve_far_ptr(result, 4);
  if (field == nullptr) {
    fake::detail::call_problem(c.call(), "the result's far pointer does not resolve");
  } else {
    tavrin::put_host32(field, static_cast<std::uint32_t>(value));
  }
  // The entry returns only the low 16 bits of the code; return_code in the record keeps the whole
  // value.
  return static_cast<std::uint16_t>(c.finish());
}

namespace fake {

Bytes service_list(const std::vector<std::pair<std::string, std::uint32_t>>& services) {
  namespace se = tavrin::remote_query::service_entry;
  Bytes bytes(services.size() * se::kSize, 0);
  std::uint8_t* entry = bytes.data();
  for (const auto& [name, number] : services) {
    // One byte less than the field is copied, so the zero fill always leaves a terminator: a name
    // of 10 characters keeps its first 7.
    std::memcpy(entry + se::kName, name.data(), std::min(name.size(), se::kNameWidth - 1));
    tavrin::put_host32(entry + se::kNumber, number);
    entry += se::kSize;
  }
  return bytes;
}

Bytes product_record(std::string_view name, std::string_view version, std::uint32_t kind) {
  namespace pr = tavrin::remote_query::product_record;
  Bytes bytes(pr::kSize, 0);
  // Unlike a service name, this one may fill its field, so a name of 8 characters has no zero
  // after it.
  std::memcpy(bytes.data() + pr::kName, name.data(), std::min(name.size(), pr::kNameWidth));
  std::memcpy(bytes.data() + pr::kVersion, version.data(),
              std::min(version.size(), pr::kVersionWidth));
  tavrin::put_host32(bytes.data() + pr::kKind, kind);
  return bytes;
}

Bytes x25_event(std::uint32_t event_code, std::uint32_t qualifier) {
  namespace x25 = tavrin::x25;
  // Exactly the smallest area X25WaitEvent accepts without a problem, so a program that offers the
  // minimum receives the event whole.
  Bytes bytes(x25::kMinAreaSize, 0);
  tavrin::put_host16(bytes.data() + x25::event_record::kLength,
                     static_cast<std::uint16_t>(bytes.size()));
  tavrin::put_host16(bytes.data() + x25::event_record::kInfoBlockOffset,
                     static_cast<std::uint16_t>(x25::event_record::kInfoBlockStart));
  // The code and the qualifier have offsets within the information block, not within the record.
  // The block must start where the offset stored above says.
  std::uint8_t* info = bytes.data() + x25::event_record::kInfoBlockStart;
  tavrin::put_host32(info + x25::event_info::kEventCode, event_code);
  tavrin::put_host32(info + x25::event_info::kQualifier, qualifier);
  return bytes;
}

}  // namespace fake
