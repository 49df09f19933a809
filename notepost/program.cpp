// The program entry of NOTEPOST: the shared data buffer, the message record, and the choice
// between receiver, usage text and sender by the number of arguments.
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "message_record.h"
#include "notepost.h"
#include "zolvane/segments.h"

namespace notepost {

int run_notepost(int argc, char** argv) {
  Program program;
  program.buffer = common::allocate_shared_buffer(record::kMaxSize);

  // The record is built for every way of starting, from the words after the partner name.
  std::vector<std::string_view> words;
  for (int i = 2; i < argc; ++i) words.emplace_back(argv[i]);
  std::array<std::uint8_t, record::kMaxSize> working{};
  program.record_length = build_message_record(words, working.data());
  std::memcpy(program.buffer.data, working.data(), program.record_length);

  int exit_code = 0;
  if (argc <= 1) {
    exit_code = receive_message(program);
  } else if (argc == 2) {
    print_usage();
  } else {
    std::string partner_name = argv[1];
    if (validate_partner_name(partner_name) != 0) {
      print_usage();
    } else {
      send_message(program, partner_name);
    }
  }

  DosFreeSeg(program.buffer.pointer.selector);
  return exit_code;
}

}  // namespace notepost
