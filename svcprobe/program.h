// The program-wide items of SVCPROBE, passed to every step: the entries, where texts go and come
// from, the state labels, the service list and the exit value. Every step in cli_messages.h,
// service_list.h and svcprobe.h takes this record; nothing else is kept between steps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "remote_entries.h"

namespace svcprobe {

// The message file's name as SVCPROBE writes it for its messages, and for the state labels.
inline constexpr char kMessageFile[] = "CLI.MSG";
inline constexpr char kLabelMessageFile[] = "cli.msg";

// One entry of the service list: its name (at most 7 characters) and number.
struct ServiceEntry {
  std::string name;
  std::uint32_t number = 0;
};

struct Program {
  RemoteEntries remapi;  // bound before run (bind_remote_entries)
  std::FILE* out = stdout;
  // Where DosGetMessage looks: a file name is searched for, a path is that file only.
  std::string message_file = kMessageFile;
  std::string label_message_file = kLabelMessageFile;

  std::vector<std::string> labels;     // the ten state labels, from load_state_labels
  std::vector<ServiceEntry> services;  // from get_service_list; empty when it was unavailable
  std::uint32_t exit_value = 0;        // start and stop results, combined with bitwise OR
};

}  // namespace svcprobe
