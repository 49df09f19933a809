// The program entry of NOTEPOST: the shared data buffer, the message record, and the choice
// between receiver, usage text and sender by the number of arguments. The one place that turns
// what the steps answer into the code the run ends with.
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "message_record.h"
#include "notepost.h"
#include "zolvane/segments.h"

namespace notepost {
namespace {

// The role the arguments choose, on a buffer that holds the record.
common::Ending run_role(const Program& program, int argc, char** argv) {
  if (argc <= 1) return receive_message(program);
  if (argc == 2) {
    print_usage();
    return common::kGoOn;
  }
  std::string partner_name = argv[1];
  if (validate_partner_name(partner_name) != 0) {
    print_usage();
    return common::kGoOn;
  }
  return send_message(program, partner_name);
}

}  // namespace

int run_notepost(int argc, char** argv) {
  Program program;
  if (common::Ending end = common::allocate_shared_buffer(record::kMaxSize, program.buffer)) {
    return static_cast<int>(*end);
  }

  // The record is built for every way of starting, from the words after the partner name.
  std::vector<std::string_view> words;
  for (int i = 2; i < argc; ++i) words.emplace_back(argv[i]);
  std::array<std::uint8_t, record::kMaxSize> working{};
  program.record_length = build_message_record(words, working.data());
  std::memcpy(program.buffer.data, working.data(), program.record_length);

  const common::Ending end = run_role(program, argc, argv);
  DosFreeSeg(program.buffer.pointer.selector);
  return static_cast<int>(end.value_or(0));
}

}  // namespace notepost
