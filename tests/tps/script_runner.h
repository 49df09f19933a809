// The interpreter both test transaction programs share (appc_script, cpic_script): each argument
// is one action, fields separated by ':', run in order; each program brings its table of actions
// (the verbs or calls it issues and how it prints them). The runner itself knows two actions that
// both programs take:
//   sleep:MS      pauses
//   gate:PATH     waits until the file PATH exists (a test opens the gate when its turn is over),
//                 at most 60 s, then prints "gate closed" and goes on
//   exit:CODE     ends the process at once, after flushing standard output (nothing else runs,
//                 so an APPC program issues no TP_ENDED)
// An action whose name no table has, or with fewer fields than its entry asks, is reported on
// standard error as "<program>: bad action <text>" and ends the process with exit code 2; after
// the last action it ends with 0. Standard output is flushed after every action, so a partner
// reading it sees each line as it happens.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::test_tp {

// An action split at ':'; fields[0] is its name.
using Fields = std::vector<std::string>;

struct ScriptAction {
  std::string_view name;
  std::size_t min_fields;  // counting the name
  void (*run)(const Fields& fields);
};

// Runs argv[1..argc-1] against the table; returns the process's exit code.
int run_script(std::string_view program, std::span<const ScriptAction> actions, int argc,
               char** argv);

// Copies text into a field of `width` bytes, padded with blanks (no conversion).
void put_blank_padded(unsigned char* field, std::size_t width, const std::string& text);

}  // namespace tavrin::test_tp
