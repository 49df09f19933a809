// Standard output of the code under test, as text: capture_stdout runs a body with file
// descriptor 1 sent to a file and gives back what was written; StdoutFile does the same inside a
// death test's child, where the parent reads the file after the child has ended.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace common_test {

class StdoutFile {
 public:
  // The process id keeps test processes that ctest runs side by side apart.
  explicit StdoutFile(const std::string& name)
      : path_(testing::TempDir() + name + "." + std::to_string(::getpid()) + ".out") {
    std::remove(path_.c_str());
  }
  ~StdoutFile() { std::remove(path_.c_str()); }

  // Sends standard output to the file from here on.
  void redirect() const {
    std::fflush(stdout);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }

  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  std::string path_;
};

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

}  // namespace common_test
