// The script, the record and the problems, and the test-facing functions over them.

#include "fake_state.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "call_table.h"
#include "verb_table.h"

namespace fake {
namespace detail {
namespace {

// Keeps the fake's state in one process-wide State and moves it forward as the program under test
// runs. The script functions append answers and check them at once; the take functions hand out
// the answer at the head and step past it only when it matches. An entry counts itself first,
// reports problems while it is being answered and is recorded last, so the size of calls numbers
// the call in progress. The test then reads the record and the problems back, and reset() starts
// over.
constexpr std::size_t kCallLimit = 100000;

struct ScriptItem {
  bool is_verb = true;
  std::optional<Entry> entry;  // verbs: only this entry takes the answer
  std::uint16_t opcode = 0;
  std::string name;            // the verb's or call's name, for reports
  VerbAnswer verb;
  CallAnswer call;
};

// next is the index of the first unused answer and never passes script.size(). counted is separate
// from calls.size() because a call is counted when it starts and recorded when it ends.
struct State {
  std::deque<ScriptItem> script;  // a deque: taken answers stay where they are
  std::size_t next = 0;
  std::vector<Call> calls;
  std::size_t counted = 0;
  std::vector<std::string> problems;
};

State& state() {
  static State the_state;
  return the_state;
}

std::string answer_label(std::size_t index, const ScriptItem& item) {
  return "answer " + std::to_string(index) + " (" + item.name + ")";
}

// Only reports: an answer that does not fit stays in the script. For an opcode without a VerbInfo,
// info is null, so what_received, data and data pointers are each reported if set.
void check_verb_answer(std::size_t index, const ScriptItem& item) {
  const VerbInfo* info = find_verb_info(item.opcode);
  const bool has_area = info != nullptr && info->received.present;
  if (item.verb.what_received_value && (info == nullptr || !what_received_field(*info))) {
    state().problems.push_back(answer_label(index, item) + ": the verb has no what_received");
  }
  if (item.verb.data_bytes && !has_area) {
    state().problems.push_back(answer_label(index, item) +
                               ": the verb has no data area for data()");
  }
  if (!item.verb.data_pointers.empty() && !has_area) {
    state().problems.push_back(answer_label(index, item) +
                               ": the verb has no data area for pointer_into_data()");
  }
}

void check_call_answer(std::size_t index, const ScriptItem& item) {
  const CallShape* shape = find_call_shape(item.name);
  if (shape == nullptr) {
    state().problems.push_back(answer_label(index, item) + ": the fake knows no such call");
    return;
  }
  auto check_name = [&](const std::string& name) {
    for (std::string_view out : shape->outs) {
      if (out == name) return;
    }
    state().problems.push_back(answer_label(index, item) + ": " + item.name +
                               " has no out parameter \"" + name + "\"");
  };
  for (const auto& [name, value] : item.call.ints) check_name(name);
  for (const auto& [name, value] : item.call.bytes) check_name(name);
}

}  // namespace

void count_call() {
  // The 100000th call still returns; the next one aborts. reset() sets the count back to 0.
  if (++state().counted <= kCallLimit) return;
  std::fprintf(stderr,
               "tavrin fake: more than %zu verbs and calls; the program under test is probably "
               "looping on default answers\n",
               kCallLimit);
  std::abort();
}

const VerbAnswer* take_verb_answer(Entry entry, std::uint16_t opcode) {
  State& s = state();
  if (s.next >= s.script.size()) return nullptr;
  const ScriptItem& item = s.script[s.next];
  // An answer without an entry matches the opcode on whichever entry it came in; one with an entry
  // must match both.
  if (!item.is_verb || item.opcode != opcode || (item.entry && *item.entry != entry)) {
    return nullptr;
  }
  ++s.next;
  return &item.verb;
}

const CallAnswer* take_call_answer(std::string_view call_name) {
  State& s = state();
  if (s.next >= s.script.size()) return nullptr;
  const ScriptItem& item = s.script[s.next];
  // is_verb is tested as well because verb answers carry a name too, which is there for reports
  // only.
  if (item.is_verb || item.name != call_name) return nullptr;
  ++s.next;
  return &item.call;
}

void call_problem(const Call& call, const std::string& text) {
  // Must run before record() stores the call: with two calls recorded, the one being answered is
  // "call 2".
  state().problems.push_back("call " + std::to_string(state().calls.size()) + " (" + call.name +
                             " on " + entry_name(call.entry) + "): " + text);
}

void record(Call call) { state().calls.push_back(std::move(call)); }

}  // namespace detail

void reset() { detail::state() = detail::State{}; }

void script_verb(std::uint16_t opcode, VerbAnswer answer) {
  detail::ScriptItem item;
  item.opcode = opcode;
  item.name = detail::verb_name(opcode);
  item.verb = std::move(answer);
  detail::state().script.push_back(std::move(item));
  // The check reads the item from the script because the local one has been moved from.
  detail::check_verb_answer(detail::state().script.size() - 1, detail::state().script.back());
}

void script_verb(Entry entry, std::uint16_t opcode, VerbAnswer answer) {
  script_verb(opcode, std::move(answer));
  // back() is the item the other overload has just pushed. Its fit was checked there, so those
  // problems show the name without the entry, while a "never used" line shows it with the entry.
  detail::ScriptItem& item = detail::state().script.back();
  item.entry = entry;
  item.name += std::string(" on ") + entry_name(entry);
}

void script_call(std::string_view call_name, CallAnswer answer) {
  detail::ScriptItem item;
  item.is_verb = false;
  item.name = std::string(call_name);
  item.call = std::move(answer);
  detail::state().script.push_back(std::move(item));
  detail::check_call_answer(detail::state().script.size() - 1, detail::state().script.back());
}

const std::vector<Call>& calls() { return detail::state().calls; }

std::vector<std::string> call_names() {
  std::vector<std::string> names;
  for (const Call& call : calls()) names.push_back(call.name);
  return names;
}

const Call* find_call(std::string_view name, std::size_t index) {
  for (const Call& call : calls()) {
    if (call.name != name) continue;
    // index counts down over matching names: with 1, the first match lowers it to 0 and the second
    // is returned. The pointer is into the calls vector, which may move when another call is
    // recorded.
    if (index == 0) return &call;
    --index;
  }
  return nullptr;
}

std::size_t answers_left() { return detail::state().script.size() - detail::state().next; }

std::string problems() {
  const detail::State& s = detail::state();
  std::string text;
  for (const std::string& problem : s.problems) text += problem + "\n";
  // Lists what is unused at this moment, so ask once the program has finished. Nothing is changed,
  // and asking again is harmless.
  for (std::size_t i = s.next; i < s.script.size(); ++i) {
    text += detail::answer_label(i, s.script[i]) + " was never used\n";
  }
  return text;
}

}  // namespace fake
