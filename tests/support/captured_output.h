// What the code under test writes, for unit tests: capture_output runs a body with standard
// output and standard error sent to files of their own and gives back both texts;
// capture_stdout does it for standard output alone; StdoutFile sends standard output to a file
// from inside a death test's child, for the parent to read after the child has ended. File names
// carry the process id, so test processes that ctest runs side by side stay apart.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace tavrin::test {

inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class StdoutFile {
 public:
  explicit StdoutFile(const std::string& name)
      : path_(testing::TempDir() + name + "." + std::to_string(::getpid()) + ".out") {
    std::remove(path_.c_str());
  }
  ~StdoutFile() { std::remove(path_.c_str()); }
  StdoutFile(const StdoutFile&) = delete;
  StdoutFile& operator=(const StdoutFile&) = delete;

  // Sends standard output to the file from here on.
  void redirect() const {
    std::fflush(stdout);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }

  std::string text() const { return file_text(path_); }

 private:
  std::string path_;
};

struct Output {
  std::string out;
  std::string err;
};

template <class Body>
Output capture_output(Body body) {
  const std::string stem = testing::TempDir() + "capture." + std::to_string(::getpid());
  const std::string paths[2] = {stem + ".out", stem + ".err"};
  const int fds[2] = {STDOUT_FILENO, STDERR_FILENO};
  int saved[2];
  std::fflush(stdout);
  std::fflush(stderr);
  for (int i = 0; i < 2; ++i) {
    saved[i] = ::dup(fds[i]);
    const int fd = ::open(paths[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, fds[i]);
    ::close(fd);
  }
  body();
  std::fflush(stdout);
  std::fflush(stderr);
  for (int i = 0; i < 2; ++i) {
    ::dup2(saved[i], fds[i]);
    ::close(saved[i]);
  }
  Output output{file_text(paths[0]), file_text(paths[1])};
  for (const std::string& path : paths) std::remove(path.c_str());
  return output;
}

template <class Body>
std::string capture_stdout(Body body) {
  StdoutFile file("capture");
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  file.redirect();
  body();
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  return file.text();
}

}  // namespace tavrin::test
