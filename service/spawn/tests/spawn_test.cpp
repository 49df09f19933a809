// spawn_process against real child processes (/bin/sh and friends): what the child gets (streams,
// environment, working folder, descriptors, session) and how a failure before the program runs
// reaches the caller.

#include "spawn/spawn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace tavrin::spawn {
namespace {

namespace fs = std::filesystem;

// Owns both ends of a pipe and closes whatever is still open when it goes out of scope. Each close
// sets its field to -1, so that the destructor does not close the same number again after it may
// have been reused.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// End of file comes only when every copy of the write end is closed, so a caller must close its
// own copy before reading.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// Reaps the child and folds both endings into one number as a shell does: an exit code is returned
// as it is, and death by signal 9 gives 137. A failed waitpid gives -1.
int wait_for(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs a shell command line with its output and error on one pipe; returns what it wrote.
std::string run_shell(const std::string& command, SpawnRequest request = {}) {
  Pipe out;
  // The request is a copy, so only argv, output and error are replaced here; the folder,
  // environment and input the test chose stay.
  request.argv = {"/bin/sh", "-c", command};
  request.output = out.write;
  request.error = out.write;
  std::string error;
  const pid_t pid = spawn_process(request, error);
  // With this end still open in the test process, read_all would wait forever.
  out.close_write();
  if (pid < 0) return "spawn failed: " + error;
  // Read before waiting: a child that filled the pipe would block on its write and never exit.
  std::string text = read_all(out.read);
  const int code = wait_for(pid);
  // A failing exit code becomes part of the text, so a test that compares the whole text also
  // checks that the shell ended with 0.
  if (code != 0) text += "exit " + std::to_string(code);
  return text;
}

class SpawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the Xs, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/spawn-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string folder_;
};

TEST_F(SpawnTest, ChildGetsItsFolderEnvironmentAndStreams) {
  SpawnRequest request;
  request.directory = folder_;
  request.environment = Environment{{"GREETING", "hello there"}, {"PATH", "/usr/bin:/bin"}};
  // Comparing the full list from env shows that nothing of the test's own environment came
  // through. PWD is filtered out because the shell sets it itself. The folder is compared in
  // canonical form in case /tmp is a symbolic link.
  EXPECT_EQ(run_shell("pwd; echo \"$GREETING\"; echo to-error >&2; env | sort | grep -v '^PWD='",
                      request),
            fs::canonical(folder_).string() +
                "\nhello there\nto-error\nGREETING=hello there\nPATH=/usr/bin:/bin\n");
}

TEST_F(SpawnTest, WithoutAnEnvironmentTheChildInheritsTheCallersAndItsFolder) {
  ::setenv("SPAWN_TEST_MARK", "inherited", 1);
  EXPECT_EQ(run_shell("echo \"$SPAWN_TEST_MARK\"; pwd"),
            "inherited\n" + fs::current_path().string() + "\n");
  ::unsetenv("SPAWN_TEST_MARK");
}

TEST_F(SpawnTest, StandardInputIsTheGivenDescriptorOrNothing) {
  EXPECT_EQ(run_shell("cat; echo end"), "end\n");  // /dev/null: at its end at once

  Pipe in;
  // Six bytes fit in the pipe's buffer, so this write does not block although nobody reads yet.
  // Closing the write end afterwards lets cat reach end of file.
  ASSERT_EQ(::write(in.write, "typed\n", 6), 6);
  in.close_write();
  SpawnRequest request;
  request.input = in.read;
  EXPECT_EQ(run_shell("cat", request), "typed\n");
}

TEST_F(SpawnTest, ChildGetsNoOtherDescriptorOfTheCaller) {
  // One inheritable descriptor, one close-on-exec: the child must see neither.
  const int plain = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(plain, 0);
  // F_DUPFD takes the lowest free number from 60 up, so the assertion confirms the fixed number
  // that the shell command looks for.
  const int inheritable = ::fcntl(plain, F_DUPFD, 60);
  ASSERT_EQ(inheritable, 60);
  const int closing = ::fcntl(plain, F_DUPFD_CLOEXEC, 61);
  ASSERT_EQ(closing, 61);
  // Finding descriptor 2 shows that the /proc lookup itself works, so silence about 60 and 61
  // means that they are closed. As the last command it also makes the shell exit with 0.
  EXPECT_EQ(run_shell("for fd in 60 61; do [ -e /proc/self/fd/$fd ] && echo \"$fd open\"; done; "
                      "[ -e /proc/self/fd/2 ] && echo 2 open"),
            "2 open\n");
  ::close(plain);
  ::close(inheritable);
  ::close(closing);
}

TEST_F(SpawnTest, NewSessionOnlyWhenAsked) {
  for (const bool new_session : {false, true}) {
    Pipe in;  // the child waits on it, so its session can be read while it runs
    SpawnRequest request;
    request.argv = {"/bin/cat"};
    request.input = in.read;
    request.new_session = new_session;
    std::string error;
    const pid_t pid = spawn_process(request, error);
    ASSERT_GT(pid, 0) << error;
    if (new_session) {
      // No race with setsid: spawn_process returns a pid only after exec, and the child starts its
      // session before that.
      EXPECT_EQ(::getsid(pid), pid);
      EXPECT_EQ(::getpgid(pid), pid);
    } else {
      EXPECT_EQ(::getsid(pid), ::getsid(0));
      EXPECT_EQ(::getpgid(pid), ::getpgrp());
    }
    // The child did not inherit the write end, so this close gives cat its end of file and it
    // exits with 0.
    in.close_write();
    EXPECT_EQ(wait_for(pid), 0);
  }
}

TEST_F(SpawnTest, FailureBeforeTheProgramRunsIsReportedAndLeavesNoChild) {
  const std::string not_executable = folder_ + "/plain.txt";
  std::ofstream(not_executable) << "text\n";
  ::chmod(not_executable.c_str(), 0644);
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string directory;
    std::string error;
  };
  // Each case fails at one known step. The missing folder is paired with a program expected to
  // exist, so that the error can only come from changing folder.
  const Case cases[] = {
      {"no such program", {folder_ + "/missing"}, "", folder_ + "/missing: No such file or directory"},
      {"not executable", {not_executable}, "", not_executable + ": Permission denied"},
      {"no such folder", {"/bin/true"}, folder_ + "/gone",
       "working folder " + folder_ + "/gone: No such file or directory"},
      {"no program", {}, "", "no program to start"},
  };
  for (const auto& c : cases) {
    SpawnRequest request;
    request.argv = c.argv;
    request.directory = c.directory;
    std::string error;
    EXPECT_EQ(spawn_process(request, error), -1) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    // Cleared so that an ECHILD left from an earlier call cannot satisfy the check below.
    errno = 0;
    // waitpid for any child fails with ECHILD only when the process has none. A running child
    // would give 0 and an unreaped one its pid. This relies on the other tests reaping theirs.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << c.what;
    EXPECT_EQ(errno, ECHILD) << c.what;
  }
}

}  // namespace
}  // namespace tavrin::spawn
