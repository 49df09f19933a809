// bench_peer: the far end of the plain exchanges the benchmarks measure the node against, a gate
// for starting many programs at once, and a busy process for a CPU load. echo, sink, send-file
// and receive-file work on their standard input, a connected socket the benchmark hands them:
//
//   echo SIZE                    reads records of SIZE bytes and writes each back, until the end
//   sink                         reads everything until the end
//   send-file FILE RECORD        reads FILE RECORD bytes at a time and writes each read whole
//   receive-file FILE SIZE RECORD PIECE
//                                takes SIZE bytes as records of RECORD bytes, each in pieces of at
//                                most PIECE bytes (as DOCFETCH receives), and writes every piece
//                                to FILE (made anew, 0600)
//   gate PROGRAM [ARG...]        waits until its standard input ends (the write end of a pipe the
//                                benchmark closes), then runs PROGRAM in its place with /dev/null
//                                as standard input
//   spin PARENT                  keeps a processor busy until killed, or until PARENT, the
//                                process that started it, ends (it is killed with it)
//
// It ends with 0 when its mode is done (spin: when PARENT has ended already), 1 when a read, a
// write or a file fails before that, 2 for bad arguments, 127 when gate cannot run PROGRAM. It
// measures nothing.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plain_io.h"

namespace {

using tavrin::bench::read_all;
using tavrin::bench::write_all;

// A positive size from an argument, or 0 when it is not one.
std::size_t size_argument(const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0' && value > 0 ? static_cast<std::size_t>(value) : 0;
}

int echo(std::size_t size) {
  std::vector<char> record(size);
  while (read_all(STDIN_FILENO, record.data(), size)) {
    if (!write_all(STDIN_FILENO, record.data(), size)) return 1;
  }
  return 0;
}

int sink() {
  std::vector<char> buffer(65536);
  ssize_t n;
  while ((n = ::read(STDIN_FILENO, buffer.data(), buffer.size())) > 0) {
  }
  return n == 0 ? 0 : 1;
}

int send_file(const char* path, std::size_t record_size) {
  const int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  std::vector<char> record(record_size);
  ssize_t n;
  while ((n = ::read(in, record.data(), record.size())) > 0) {
    if (!write_all(STDIN_FILENO, record.data(), static_cast<std::size_t>(n))) return 1;
  }
  ::close(in);
  return n == 0 ? 0 : 1;
}

int receive_file(const char* path, std::size_t total, std::size_t record_size,
                 std::size_t piece_size) {
  const int out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return 1;
  std::vector<char> piece(piece_size);
  bool ok = true;
  for (std::size_t left = total; ok && left > 0;) {
    for (std::size_t record_left = std::min(record_size, left); ok && record_left > 0;) {
      const std::size_t size = std::min(piece_size, record_left);
      ok = read_all(STDIN_FILENO, piece.data(), size) && write_all(out, piece.data(), size);
      record_left -= size;
      left -= size;
    }
  }
  return ::close(out) == 0 && ok ? 0 : 1;
}

int gate(char** program) {
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0) return 127;
  if (null_fd != STDIN_FILENO) ::close(null_fd);
  ::execv(program[0], program);
  std::fprintf(stderr, "bench_peer: %s: %s\n", program[0], std::strerror(errno));
  return 127;
}

[[noreturn]] void spin(const char* parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the death signal was set.
  if (std::to_string(::getppid()) != parent) _exit(0);
  ::setpriority(PRIO_PROCESS, 0, 0);
  volatile unsigned long counter = 0;
  for (;;) counter = counter + 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_peer echo SIZE | sink | send-file FILE RECORD |\n"
               "                  receive-file FILE SIZE RECORD PIECE | gate PROGRAM [ARG...] |\n"
               "                  spin PARENT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  if (mode == "echo" && argc == 3 && size_argument(argv[2]) > 0) {
    return echo(size_argument(argv[2]));
  }
  if (mode == "sink" && argc == 2) return sink();
  if (mode == "send-file" && argc == 4 && size_argument(argv[3]) > 0) {
    return send_file(argv[2], size_argument(argv[3]));
  }
  if (mode == "receive-file" && argc == 6 && size_argument(argv[3]) > 0 &&
      size_argument(argv[4]) > 0 && size_argument(argv[5]) > 0) {
    return receive_file(argv[2], size_argument(argv[3]), size_argument(argv[4]),
                        size_argument(argv[5]));
  }
  if (mode == "gate" && argc >= 3) return gate(argv + 2);
  if (mode == "spin" && argc == 3) spin(argv[2]);
  return usage();
}
