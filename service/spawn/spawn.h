// The one way tavrind (its attach manager), tavrinctl, the remote query entry that starts a node
// again (client/kernel_start.h) and the end-to-end test harness start a process. Programs' own
// code never starts processes.
//
// spawn_process forks; the child then, in this order:
//   - starts a session of its own when asked (it becomes the leader of a new session and process
//     group, with no controlling terminal); otherwise it stays in the caller's process group, so
//     that signalling the caller's group reaches it too;
//   - takes the three descriptors the caller gives as its standard input, output and error
//     (kNullDevice: /dev/null);
//   - closes every other descriptor it inherited, close-on-exec or not: the program gets only its
//     three standard streams;
//   - changes to the working folder, when one is given;
//   - executes the path (no PATH search) with the arguments and the environment given.
// Whatever fails in the child before the program runs (the working folder, exec) is reported to
// the caller as a failure with its reason, and the child is reaped before spawn_process returns;
// a pid is returned only once the program itself runs.
//
// It opens no file of the caller's: the caller opens where output goes, its own way (without
// following symbolic links), passes the descriptors and still owns them (close them after the
// call). It does not wait for, reap or signal a process that started: the caller owns its pid.
// Safe to call from a multithreaded process: the child calls only async-signal-safe functions,
// everything it needs being prepared before fork.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::spawn {

// Names and values of an environment.
using Environment = std::map<std::string, std::string>;

// This process's environment as it is now.
Environment current_environment();

// A descriptor value that stands for /dev/null (opened for reading and writing).
inline constexpr int kNullDevice = -1;

struct SpawnRequest {
  std::vector<std::string> argv;            // argv[0] is the path executed; must not be empty
  std::optional<Environment> environment;   // none: this process's environment, unchanged
  std::string directory;                    // working folder; empty: the caller's
  int input = kNullDevice;                  // becomes descriptor 0
  int output = kNullDevice;                 // becomes descriptor 1
  int error = kNullDevice;                  // becomes descriptor 2
  bool new_session = false;                 // setsid in the child
};

// Returns the pid of the running program, or -1 with the reason in `error` ("PATH: reason" when
// the program could not be executed, "working folder DIR: reason", "fork: reason", ...).
pid_t spawn_process(const SpawnRequest& request, std::string& error);

}  // namespace tavrin::spawn
