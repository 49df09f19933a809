/*
 * Joins two network namespaces with a veth pair by running the ip command one step at a time, and
 * takes them down again. The constructor first leases a subnet number by locking a file; every
 * namespace name, interface name and address is then derived from that number, so holding the lock
 * is what entitles the code to create or delete them. Trouble up to and including the first
 * namespace becomes a reason to skip, and later trouble becomes an error. The destructor deletes
 * by number and only then gives up the lock.
 */
#include "namespace_pair.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>

#include "test_network.h"

namespace tavrin::test {
namespace {

// Subnet numbers run from 1 to this value, which leaves 0 free to mean "no lease" in subnet_.
constexpr int kSubnets = 254;
constexpr auto kIpBound = std::chrono::milliseconds(20000);

std::string find_ip() {
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(dir) + "/ip";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

std::string lock_path(int subnet) {
  return std::string(kNamespaceLockDir) + "/" + std::to_string(subnet);
}

// The subnet's lock, held; -1 when another pair holds it (or the folder cannot be had).
int lock_subnet(int subnet) {
  if (::mkdir(kNamespaceLockDir, 0755) != 0 && errno != EEXIST) return -1;
  // The file exists only to be locked; nothing is written to it. O_CLOEXEC keeps the descriptor
  // out of the programs run later, so none of them can hold the lock after the pair is gone.
  const int fd = ::open(lock_path(subnet).c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                        0644);
  if (fd < 0) return -1;
  // LOCK_NB refuses at once instead of waiting, so the caller can try the next number. The kernel
  // drops the lock when its holder dies, even by SIGKILL, which is how a stale subnet is told from
  // a live one.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

NamespacePair::NamespacePair() {
  if (::geteuid() != 0) {
    skip_reason_ = "network namespaces need root (this runs as uid " +
                   std::to_string(::geteuid()) + ")";
    return;
  }
  ip_path_ = find_ip();
  if (ip_path_.empty()) {
    skip_reason_ = "no ip command (Debian package iproute2) to make network namespaces with";
    return;
  }
  if (!lease_subnet()) {
    skip_reason_ = "no free subnet 10.231.N.0/24 to lease under " + std::string(kNamespaceLockDir);
    return;
  }
  remove_stale();
  // remove_stale passes over the number this pair holds, so leftovers under it are deleted here;
  // otherwise "netns add" would fail on a name that exists.
  remove_subnet(subnet_);
  for (int side = 0; side < 2; ++side) {
    const char end = side == 0 ? 'a' : 'b';
    names_[side] = kNamespacePrefix + std::to_string(subnet_) + end;
    veths_[side] = kVethPrefix + std::to_string(subnet_) + end;
  }
  std::string err;
  // Made apart from the other steps because it shows whether the kernel allows namespaces at all:
  // a refusal here is a skip, not an error.
  if (!ip({"netns", "add", names_[0]}, &err)) {
    skip_reason_ = "network namespaces cannot be made here: " + first_line(err);
    names_[0].clear();
    return;
  }
  // The order matters: both ends start outside, and moving an interface to another namespace drops
  // its addresses and takes it down, so addresses and "up" come after the moves.
  const std::vector<std::vector<std::string>> steps = {
      {"netns", "add", names_[1]},
      {"link", "add", veths_[0], "type", "veth", "peer", "name", veths_[1]},
      {"link", "set", veths_[0], "netns", names_[0]},
      {"link", "set", veths_[1], "netns", names_[1]},
      {"-n", names_[0], "address", "add", address(0) + "/24", "dev", veths_[0]},
      {"-n", names_[1], "address", "add", address(1) + "/24", "dev", veths_[1]},
      {"-n", names_[0], "link", "set", veths_[0], "up"},
      {"-n", names_[1], "link", "set", veths_[1], "up"},
      {"-n", names_[0], "link", "set", "lo", "up"},
      {"-n", names_[1], "link", "set", "lo", "up"},
  };
  for (const auto& step : steps) {
    if (!ip(step, &err)) {
      std::string command = "ip";
      for (const auto& word : step) command += " " + word;
      error_ = command + ": " + first_line(err);
      // subnet_ stays set, so the destructor still removes whatever the earlier steps made.
      return;
    }
  }
  ready_ = true;
}

NamespacePair::~NamespacePair() {
  if (subnet_ == 0) return;
  // Deleted while the lock is still held: once it is released, another run may lease the number
  // and create the same names.
  remove_subnet(subnet_);
  ::close(lock_fd_);
}

std::string NamespacePair::address(int side) const {
  return "10.231." + std::to_string(subnet_) + "." + std::to_string(side + 1);
}

std::vector<std::string> NamespacePair::exec_prefix(int side) const {
  return {ip_path_, "netns", "exec", names_[side]};
}

bool NamespacePair::ip(const std::vector<std::string>& args, std::string* err) const {
  RunOptions options;
  options.timeout = kIpBound;
  const RunResult r = run_program(ip_path_, args, options);
  if (err != nullptr) *err = r.err;
  return r.exit_code == 0;
}

bool NamespacePair::lease_subnet() {
  // Starting from the pid spreads concurrent runs over the range. Pid 1000 gives 1000 % 254 = 238,
  // so subnet 239 is tried first, then 240 up to 254, then 1.
  const int start = static_cast<int>(::getpid() % kSubnets);
  for (int i = 0; i < kSubnets; ++i) {
    const int subnet = (start + i) % kSubnets + 1;
    const int fd = lock_subnet(subnet);
    if (fd >= 0) {
      subnet_ = subnet;
      lock_fd_ = fd;
      return true;
    }
  }
  return false;
}

// Namespaces and veth ends of this prefix whose subnet no live pair holds were left by a run that
// ended without its destructor (killed at a time bound, say).
void NamespacePair::remove_stale() {
  RunOptions options;
  options.timeout = kIpBound;
  std::set<int> subnets;
  const auto collect = [&](const std::string& text, const std::regex& pattern) {
    std::istringstream lines(text);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
      // At most three digits match, so stoi cannot overflow, but values such as 0 or 999 still get
      // through and are dropped below.
      if (std::regex_search(line, match, pattern)) subnets.insert(std::stoi(match[1]));
    }
  };
  collect(run_program(ip_path_, {"netns", "list"}, options).out,
          std::regex(std::string("^") + kNamespacePrefix + "([0-9]{1,3})[ab]\\b"));
  collect(run_program(ip_path_, {"-o", "link", "show"}, options).out,
          std::regex(std::string("^[0-9]+: ") + kVethPrefix + "([0-9]{1,3})[ab][@:]"));
  for (const int subnet : subnets) {
    if (subnet == subnet_ || subnet < 1 || subnet > kSubnets) continue;
    const int fd = lock_subnet(subnet);
    if (fd < 0) continue;  // a live pair's
    remove_subnet(subnet);
    ::close(fd);
  }
}

// What of a subnet's names exists (a stale run's, or this pair's own at its end).
void NamespacePair::remove_subnet(int subnet) const {
  for (const char end : {'a', 'b'}) {
    const std::string suffix = std::to_string(subnet) + end;
    // Deleting a name that does not exist just makes ip fail, and that result is ignored.
    ip({"netns", "delete", kNamespacePrefix + suffix});
    // A veth end still outside: a run that failed before moving it.
    ip({"link", "delete", kVethPrefix + suffix});
  }
}

}  // namespace tavrin::test
