#include "script_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tavrin::test_tp {
namespace {

Fields split(const std::string& text) {
  Fields parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    // Without another colon the count is npos - start, which substr cuts to the rest of the text.
    // "a::b" gives "a", "" and "b"; an empty argument gives one empty field, so f[0] exists for
    // find.
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) return parts;
    start = colon + 1;
  }
}

void sleep_for(const Fields& f) { ::usleep(static_cast<useconds_t>(std::atoi(f[1].c_str())) * 1000); }

// Until the file exists, looking every few milliseconds, for at most kGateWait.
void wait_at_gate(const Fields& f) {
  constexpr auto kGateWait = std::chrono::seconds(60);
  const auto until = std::chrono::steady_clock::now() + kGateWait;
  struct stat info{};
  while (::stat(f[1].c_str(), &info) != 0) {
    if (std::chrono::steady_clock::now() > until) {
      std::printf("gate closed\n");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void exit_now(const Fields& f) {
  std::fflush(stdout);
  _exit(std::atoi(f[1].c_str()));
}

constexpr ScriptAction kRunnerActions[] = {
    {"sleep", 2, sleep_for},
    {"gate", 2, wait_at_gate},
    {"exit", 2, exit_now},
};

const ScriptAction* find(std::span<const ScriptAction> actions, const Fields& f) {
  for (const auto& table : {actions, std::span<const ScriptAction>(kRunnerActions)}) {
    for (const auto& action : table) {
      // The first entry with the name decides: too few fields is a refusal, not a reason to try
      // the next table.
      if (action.name == f[0]) return f.size() >= action.min_fields ? &action : nullptr;
    }
  }
  return nullptr;
}

}  // namespace

int run_script(std::string_view program, std::span<const ScriptAction> actions, int argc,
               char** argv) {
  for (int i = 1; i < argc; ++i) {
    const Fields f = split(argv[i]);
    const ScriptAction* action = find(actions, f);
    if (action == nullptr) {
      std::fprintf(stderr, "%.*s: bad action %s\n", static_cast<int>(program.size()), program.data(),
                   argv[i]);
      return 2;
    }
    action->run(f);
    std::fflush(stdout);
  }
  return 0;
}

void put_blank_padded(unsigned char* field, std::size_t width, const std::string& text) {
  for (std::size_t i = 0; i < width; ++i) {
    field[i] = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
  }
}

}  // namespace tavrin::test_tp
