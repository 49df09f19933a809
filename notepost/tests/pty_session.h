// A receiver on a pseudo-terminal of its own: the child runs with the terminal as its controlling
// terminal and as standard input, output and error; the test types keys into it and reads what
// it puts on the screen. The child is killed, if still running, when the session ends.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace notepost_test {

inline constexpr char kEnterAlternateScreen[] = "\x1b[?1049h";
inline constexpr char kLeaveAlternateScreen[] = "\x1b[?1049l";

class PtySession {
 public:
  PtySession() = default;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  // Runs body in the child; its result is the child's exit code.
  bool start(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      const int code = body();
      std::fflush(nullptr);
      ::_exit(code);
    }
    return pid_ > 0;
  }

  // Runs a program in the child, with these variables added to its environment.
  bool start_program(const std::string& path, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment) {
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return start([&] {
      for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      return 127;
    });
  }

  const std::string& output() const { return output_; }

  void type(const std::string& keys) {
    if (::write(master_, keys.data(), keys.size()) < 0) std::perror("pty write");
  }

  // Reads the screen until needle has appeared after position from (true) or time runs out.
  bool wait_for(const std::string& needle, std::size_t from = 0,
                std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (output_.find(needle, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      drain(50);
    }
    return true;
  }

  // Reads whatever comes within milliseconds.
  void drain(int milliseconds) {
    struct pollfd ready {master_, POLLIN, 0};
    if (::poll(&ready, 1, milliseconds) <= 0) return;
    char buffer[4096];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got > 0) output_.append(buffer, static_cast<std::size_t>(got));
  }

  bool still_running() {
    if (exited_) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return !exited_;
  }

  // The child's exit code once it has ended; -1 when it did not end in time or ended by a
  // signal.
  int wait_for_exit(std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (still_running()) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      drain(20);
    }
    drain(50);
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string output_;
};

}  // namespace notepost_test
