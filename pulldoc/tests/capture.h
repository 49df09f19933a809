// Standard output and standard error of the code under test, as text: capture runs a body with
// file descriptors 1 and 2 sent to files of their own and gives back what each received.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace pulldoc_test {

struct Streams {
  std::string out;
  std::string err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

template <class Body>
Streams capture(Body body) {
  // The process id keeps test processes that ctest runs side by side apart.
  const std::string stem = testing::TempDir() + "pulldoc_capture." + std::to_string(::getpid());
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
  Streams streams{slurp(paths[0]), slurp(paths[1])};
  for (const std::string& path : paths) std::remove(path.c_str());
  return streams;
}

}  // namespace pulldoc_test
