#include "test_ports.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>

namespace tavrin::test {
namespace {

// The kernel's usual range for outgoing connections, when its setting cannot be read.
constexpr int kDefaultEphemeralFirst = 32768;
constexpr int kDefaultEphemeralLast = 60999;
constexpr const char* kEphemeralRangeFile = "/proc/sys/net/ipv4/ip_local_port_range";

struct PortRange {
  int first;
  int last;
  int size() const { return last - first + 1; }
};

PortRange ephemeral_range() {
  std::ifstream in(kEphemeralRangeFile);
  int first = 0;
  int last = 0;
  if (in >> first >> last && first > 0 && first <= last && last <= 65535) {
    return {first, last};
  }
  return {kDefaultEphemeralFirst, kDefaultEphemeralLast};
}

// [lowest, highest] without the ephemeral range: none, one or two ranges.
std::vector<PortRange> candidate_ranges(int lowest, int highest) {
  const PortRange ephemeral = ephemeral_range();
  std::vector<PortRange> ranges;
  const PortRange below{lowest, std::min(ephemeral.first - 1, highest)};
  const PortRange above{std::max(ephemeral.last + 1, lowest), highest};
  if (below.size() > 0) ranges.push_back(below);
  if (above.size() > 0) ranges.push_back(above);
  return ranges;
}

int port_at(const std::vector<PortRange>& ranges, int index) {
  for (const PortRange& range : ranges) {
    if (index < range.size()) return range.first + index;
    index -= range.size();
  }
  return 0;
}

std::string lock_path(int port) { return std::string(kPortLockDir) + "/" + std::to_string(port); }

// The lock folder is shared by every user's test runs: world-writable with the sticky bit, so each
// user can create lock files and only the owner removes one.
bool lock_dir_ready(std::string& error) {
  if (::mkdir(kPortLockDir, 01777) == 0) {
    ::chmod(kPortLockDir, 01777);  // mkdir's mode is cut by the umask
  } else if (errno != EEXIST) {
    error = std::string("cannot create ") + kPortLockDir + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (::lstat(kPortLockDir, &status) != 0 || !S_ISDIR(status.st_mode)) {
    error = std::string(kPortLockDir) + " is not a folder";
    return false;
  }
  return true;
}

// The locked lock file of the port, or -1 when another lease holds it. A lock file is removed by
// its holder before the lock is dropped, so a lock won on a file no longer under its name is
// worthless: the name is checked to lead to the locked file.
int lock_port(int port) {
  const std::string path = lock_path(port);
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) ::fchmod(fd, 0644);  // other users open it to lock it
  }
  if (fd < 0) return -1;
  struct stat locked {};
  struct stat named {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &locked) != 0 ||
      ::stat(path.c_str(), &named) != 0 || locked.st_dev != named.st_dev ||
      locked.st_ino != named.st_ino) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void unlock_port(int port, int fd) {
  // Another user's file stays (the sticky folder keeps it); the next holder locks it as it is.
  ::unlink(lock_path(port).c_str());
  ::close(fd);
}

// Whether a listener can be set up on 127.0.0.1:port now, the way the node sets up its own.
bool free_for_listener(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int one = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool free = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
                    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::listen(fd, 1) == 0;
  ::close(fd);
  return free;
}

// Whether a UDP socket can be bound to 127.0.0.1:port now.
bool free_for_datagrams(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

}  // namespace

PortLease::~PortLease() { release(); }

PortLease::PortLease(PortLease&& other) noexcept
    : lowest_(other.lowest_),
      highest_(other.highest_),
      ports_(std::move(other.ports_)),
      lock_fds_(std::move(other.lock_fds_)),
      error_(std::move(other.error_)) {
  other.ports_.clear();
  other.lock_fds_.clear();
}

PortLease& PortLease::operator=(PortLease&& other) noexcept {
  if (this != &other) {
    release();
    lowest_ = other.lowest_;
    highest_ = other.highest_;
    ports_ = std::move(other.ports_);
    lock_fds_ = std::move(other.lock_fds_);
    error_ = std::move(other.error_);
    other.ports_.clear();
    other.lock_fds_.clear();
  }
  return *this;
}

void PortLease::release() {
  for (std::size_t i = 0; i < ports_.size(); ++i) unlock_port(ports_[i], lock_fds_[i]);
  ports_.clear();
  lock_fds_.clear();
}

int PortLease::take() {
  if (!lock_dir_ready(error_)) return 0;
  const std::vector<PortRange> ranges = candidate_ranges(lowest_, highest_);
  int total = 0;
  for (const PortRange& range : ranges) total += range.size();
  if (total == 0) {
    error_ = "no port from " + std::to_string(lowest_) + " to " + std::to_string(highest_) +
             " lies outside the range for outgoing connections (" + kEphemeralRangeFile + ")";
    return 0;
  }
  // Leases made at the same time start apart, so they seldom try the same ports.
  static thread_local std::mt19937 random{std::random_device{}()};
  const int start = std::uniform_int_distribution<int>(0, total - 1)(random);
  for (int step = 0; step < total; ++step) {
    const int port = port_at(ranges, (start + step) % total);
    if (std::find(ports_.begin(), ports_.end(), port) != ports_.end()) continue;
    const int fd = lock_port(port);
    if (fd < 0) continue;
    if (!free_for_listener(port)) {
      unlock_port(port, fd);
      continue;
    }
    ports_.push_back(port);
    lock_fds_.push_back(fd);
    return port;
  }
  error_ = "every test port is held by another lease or in use";
  return 0;
}

}  // namespace tavrin::test

namespace tavrin::test {

int PortLease::take_run(int count) {
  if (!lock_dir_ready(error_)) return 0;
  static thread_local std::mt19937 random{std::random_device{}()};
  for (const PortRange& range : candidate_ranges(lowest_, highest_)) {
    const int runs = range.size() / count;
    if (runs == 0) continue;
    const int start = std::uniform_int_distribution<int>(0, runs - 1)(random);
    for (int step = 0; step < runs; ++step) {
      const int first = range.first + ((start + step) % runs) * count;
      std::vector<int> fds;
      for (int port = first; port < first + count; ++port) {
        const bool ours = std::find(ports_.begin(), ports_.end(), port) != ports_.end();
        const int fd = ours ? -1 : lock_port(port);
        if (fd < 0) break;
        if (!free_for_listener(port) || !free_for_datagrams(port)) {
          unlock_port(port, fd);
          break;
        }
        fds.push_back(fd);
      }
      if (static_cast<int>(fds.size()) == count) {
        for (int i = 0; i < count; ++i) {
          ports_.push_back(first + i);
          lock_fds_.push_back(fds[static_cast<std::size_t>(i)]);
        }
        return first;
      }
      for (std::size_t i = 0; i < fds.size(); ++i) unlock_port(first + static_cast<int>(i), fds[i]);
    }
  }
  error_ = "no run of " + std::to_string(count) + " free test ports";
  return 0;
}

}  // namespace tavrin::test
