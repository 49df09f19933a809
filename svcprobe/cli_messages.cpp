/*
 * Fetches numbered texts with DosGetMessage, writes them to the program's output, and splits one
 * of them into the labels for products and states. load_state_labels must succeed before the label
 * functions give anything but empty strings. Those functions return references into
 * program.labels, which another load invalidates. A raw state goes through limit_state first and
 * then to state_label.
 */
#include "cli_messages.h"

#include <cstring>
#include <vector>

#include "tavrin/remote_query.h"
#include "zolvane/messages.h"
#include "zolvane/return_codes.h"

namespace svcprobe {
namespace {

namespace rq = tavrin::remote_query;

constexpr std::size_t kMaxInserts = 9;
constexpr char kLineEnd[] = "\r\n";

// Label positions (label n is labels[n - 1]).
constexpr std::size_t kLabelEndNode = 0;
constexpr std::size_t kLabelNetworkNode = 1;
constexpr std::size_t kLabelUnknown = 2;
// State n takes index 3 + n, so state 4 takes index 7, just before kLabelWaiting.
constexpr std::size_t kLabelFirstState = 3;  // states 0 to 4
constexpr std::size_t kLabelWaiting = 8;     // states 5 to 10
constexpr std::size_t kLabelDisabled = 9;    // state 11

// The fallback texts of a fetch that failed.
void show_fetch_failure(const Program& program, std::uint16_t code, std::uint16_t number) {
  // The file name is fixed text, so it reads CLI.MSG even when the program record names another
  // path.
  if (code == zolvane::kFileNotFound) {
    std::fprintf(program.out, "Could not find file CLI.MSG\n");
  } else {
    std::fprintf(program.out, "Could not retrieve message number %u.\n", unsigned{number});
  }
}

const std::string& label(const Program& program, std::size_t index) {
  // Static, so that the reference returned for a missing label stays valid after the call.
  static const std::string kNone;
  return index < program.labels.size() ? program.labels[index] : kNone;
}

}  // namespace

void show_cli_message(const Program& program, std::uint16_t number,
                      std::initializer_list<std::string> inserts) {
  // Holds pointers into the caller's strings, which live until this call returns; inserts after
  // the ninth are dropped without a message.
  std::vector<const char*> table;
  for (const std::string& insert : inserts) {
    if (table.size() == kMaxInserts) break;
    table.push_back(insert.c_str());
  }
  // One byte beyond the text's room for the zero that ends it.
  std::vector<char> text(std::size_t{kTextBufferSize} + 1, '\0');
  std::uint16_t length = 0;
  const std::uint16_t code =
      DosGetMessage(table.data(), static_cast<std::uint16_t>(table.size()), text.data(),
                    kTextBufferSize, number, program.message_file.c_str(), &length);
  if (code != 0) {
    show_fetch_failure(program, code, number);
    return;
  }
  text[length] = '\0';
  // The text goes through %s and not as the format itself, so a percent sign in a message is
  // printed as it stands.
  std::fprintf(program.out, "%s", text.data());
}

bool load_state_labels(Program& program) {
  // The text is fetched into all but the last byte, so that the zero ending it stays inside.
  std::vector<char> buffer(kLabelBufferSize, '\0');
  std::uint16_t length = 0;
  const std::uint16_t code =
      DosGetMessage(nullptr, 0, buffer.data(), kLabelBufferSize - 1, msg::kStateLabels,
                    program.label_message_file.c_str(), &length);
  if (code != 0) {
    show_fetch_failure(program, code, msg::kStateLabels);
    return false;
  }
  buffer[length] = '\0';

  // A second load replaces the labels instead of adding ten more.
  program.labels.clear();
  const char* line = buffer.data();
  for (std::size_t i = 0; i < kLabelCount; ++i) {
    const char* end = std::strstr(line, kLineEnd);
    if (end == nullptr) {
      // Drops the labels already read, so a text with nine line ends leaves none rather than nine.
      program.labels.clear();
      return false;
    }
    // The label stops before the CR LF, and an empty line still counts as a label, which keeps the
    // later positions right.
    program.labels.emplace_back(line, end);
    line = end + std::strlen(kLineEnd);
  }
  return true;
}

const std::string& product_label(const Program& program, std::uint32_t kind) {
  if (kind == rq::kProductEndNode) return label(program, kLabelEndNode);
  if (kind == rq::kProductNetworkNode) return label(program, kLabelNetworkNode);
  return label(program, kLabelUnknown);
}

// The tests run upward, so each needs only its upper bound: state 7 fails the first, passes the
// second and gets the waiting label.
const std::string& state_label(const Program& program, std::uint32_t limited_state) {
  if (limited_state <= rq::kStateFailed) return label(program, kLabelFirstState + limited_state);
  if (limited_state <= rq::kStateWaitingLast) return label(program, kLabelWaiting);
  if (limited_state == rq::kStateDisabled) return label(program, kLabelDisabled);
  return label(program, kLabelUnknown);
}

// States 0 to 11 pass unchanged, while 12 and 4000 both give 12.
std::uint32_t limit_state(std::uint32_t state) {
  return state > rq::kStateDisabled ? kStateLimit : state;
}

}  // namespace svcprobe
