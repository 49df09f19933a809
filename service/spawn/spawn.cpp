/*
 * Starts a program by fork and exec, and learns through a pipe whether the exec happened.
 * spawn_process prepares the arrays, the null device and the pipe, then forks; the child goes
 * through become_program, which does not return. Both pipe ends are close-on-exec, so a successful
 * exec reaches the parent as end of file, while a failed step arrives as a stage and an errno that
 * describe turns into text.
 */
#include "spawn.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace tavrin::spawn {
namespace {

// What the child writes to the report pipe when it cannot run the program; nothing is written
// (the pipe closes on exec) when it can.
enum class Stage : int { kSession, kStreams, kDirectory, kExec };
// Crosses the pipe as raw bytes, which works because both ends run the same binary. It is far
// below PIPE_BUF, so the write is not split.
struct Failure {
  Stage stage;
  int error_number;
};

[[noreturn]] void fail_in_child(int report, Stage stage) {
  // errno is copied first, since the write may change it.
  const Failure failure{stage, errno};
  [[maybe_unused]] const ssize_t n = ::write(report, &failure, sizeof failure);
  // _exit skips the exit handlers and the flushing of stdio buffers, both of which were copied
  // from the parent and are the parent's to run.
  _exit(127);
}

// Closes the descriptors from `first` to `last` (inclusive); `limit` bounds the fallback loop
// where close_range is not available.
void close_from_to(unsigned first, unsigned last, unsigned limit) {
  // An empty range is normal: with the report descriptor at 3, the first call from become_program
  // asks for 3 to 2.
  if (first > last) return;
  if (::syscall(SYS_close_range, first, last, 0U) == 0) return;
  for (unsigned fd = first; fd <= last && fd < limit; ++fd) ::close(static_cast<int>(fd));
}

// Runs in the child: only async-signal-safe calls from here to exec.
[[noreturn]] void become_program(const SpawnRequest& request, const int (&streams)[3], int report,
                                 char* const* argv, char* const* envp, unsigned descriptor_limit) {
  if (request.new_session && ::setsid() < 0) fail_in_child(report, Stage::kSession);
  // The report descriptor and the sources go above the standard three first, so that no dup2
  // below overwrites a descriptor still to be copied.
  if (report < 3) report = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
  if (report < 0) _exit(127);
  int sources[3];
  for (int i = 0; i < 3; ++i) {
    sources[i] = ::fcntl(streams[i], F_DUPFD, 3);
    if (sources[i] < 0) fail_in_child(report, Stage::kStreams);
  }
  for (int i = 0; i < 3; ++i) {
    // dup2 leaves close-on-exec off on the target, so a stream opened with that flag still
    // survives exec.
    if (::dup2(sources[i], i) < 0) fail_in_child(report, Stage::kStreams);
  }
  // With the report descriptor at 7, the two calls close 3 to 6 and 8 upward, which also removes
  // the copies in sources. The report descriptor has to stay open for the failures below; exec
  // closes it.
  const unsigned kept = static_cast<unsigned>(report);
  close_from_to(3, kept - 1, descriptor_limit);
  close_from_to(kept + 1, ~0U, descriptor_limit);
  // This comes before exec, so a relative argv[0] is looked up from the new folder.
  if (!request.directory.empty() && ::chdir(request.directory.c_str()) != 0) {
    fail_in_child(report, Stage::kDirectory);
  }
  ::execve(argv[0], argv, envp);
  fail_in_child(report, Stage::kExec);
}

std::string describe(const SpawnRequest& request, const Failure& failure) {
  const std::string reason = std::strerror(failure.error_number);
  switch (failure.stage) {
    case Stage::kSession:
      return "new session: " + reason;
    case Stage::kStreams:
      return "standard streams: " + reason;
    case Stage::kDirectory:
      return "working folder " + request.directory + ": " + reason;
    case Stage::kExec:
      break;
  }
  return request.argv[0] + ": " + reason;
}

}  // namespace

Environment current_environment() {
  Environment env;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* equals = std::strchr(*e, '=');
    // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c". An entry
    // without one is left out.
    if (equals != nullptr) env[std::string(*e, static_cast<std::size_t>(equals - *e))] = equals + 1;
  }
  return env;
}

pid_t spawn_process(const SpawnRequest& request, std::string& error) {
  if (request.argv.empty() || request.argv[0].empty()) {
    error = "no program to start";
    return -1;
  }
  // Everything the child needs is made here, before fork.
  std::vector<std::string> arg_strings = request.argv;
  std::vector<char*> argv;
  // The pointers lead into arg_strings, which must not change or go away before the fork.
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  std::vector<char*> envp;
  if (request.environment) {
    for (const auto& [name, value] : *request.environment) env_strings.push_back(name + "=" + value);
    // A separate loop, because a push_back that grows env_strings may move its strings and leave
    // earlier pointers dangling.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
  // An environment that is given but empty yields an array holding just the null, so the program
  // gets no variables; that differs from giving none.
  char* const* child_env = request.environment ? envp.data() : environ;

  rlimit limit{};
  // A soft limit of 1024 is used as it is; an unlimited one, or one of 1048576 or more, becomes
  // 65536 to keep the fallback loop in close_from_to short.
  const unsigned descriptor_limit =
      ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
              limit.rlim_cur < 1U << 20
          ? static_cast<unsigned>(limit.rlim_cur)
          : 1U << 16;

  int null_fd = -1;
  if (request.input == kNullDevice || request.output == kNullDevice ||
      request.error == kNullDevice) {
    null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) {
      error = std::string("/dev/null: ") + std::strerror(errno);
      return -1;
    }
  }
  const int streams[3] = {request.input == kNullDevice ? null_fd : request.input,
                          request.output == kNullDevice ? null_fd : request.output,
                          request.error == kNullDevice ? null_fd : request.error};
  int report[2];
  // pipe2 sets the flag as it creates the pipe. Set later, a program started by another thread in
  // between could hold the write end open and stall the read below.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    if (null_fd >= 0) ::close(null_fd);
    return -1;
  }

  const pid_t pid = ::fork();
  if (pid == 0) become_program(request, streams, report[1], argv.data(), child_env, descriptor_limit);
  // Saved before the closes, which may change errno. The parent's own write end must be closed
  // before the read, or end of file would never come.
  const int fork_errno = errno;
  ::close(report[1]);
  if (null_fd >= 0) ::close(null_fd);
  if (pid < 0) {
    ::close(report[0]);
    error = std::string("fork: ") + std::strerror(fork_errno);
    return -1;
  }

  Failure failure{};
  ssize_t n;
  do {
    n = ::read(report[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n <= 0) return pid;  // closed by exec: the program runs

  int status = 0;
  // The child has reported a failure and is about to exit, so this wait is short; it reaps the
  // child, and the loop only repeats after a signal.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof failure)) {
    error = request.argv[0] + ": ended before it ran";
    return -1;
  }
  error = describe(request, failure);
  return -1;
}

}  // namespace tavrin::spawn
