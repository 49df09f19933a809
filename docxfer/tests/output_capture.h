// What the code under test writes on standard output and standard error: capture_output runs a
// body with file descriptors 1 and 2 sent to files of their own and gives back both texts.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace docxfer_test {

struct Output {
  std::string out;
  std::string err;
};

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

template <class Body>
Output capture_output(Body body) {
  const std::string stem = testing::TempDir() + "docxfer." + std::to_string(::getpid());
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
  Output output;
  for (int i = 0; i < 2; ++i) {
    ::dup2(saved[i], fds[i]);
    ::close(saved[i]);
  }
  output.out = read_all(paths[0]);
  output.err = read_all(paths[1]);
  std::remove(paths[0].c_str());
  std::remove(paths[1].c_str());
  return output;
}

}  // namespace docxfer_test
