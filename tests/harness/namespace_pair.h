// Two machines on one: two network namespaces joined by a veth pair, each end with a private
// address (10.231.N.1 and 10.231.N.2, /24) and its loopback up, so that two nodes run on real
// interfaces of their own and their links cross a line rather than loopback. N (1-254) is leased
// as the ports are (an flock on <kNamespaceLockDir>/<N> for as long as the pair lives), so test
// runs beside this one, of any worktree, never share a subnet or a namespace name.
//
// The pair is a guard: its destructor deletes both namespaces (the veth ends go with them), also
// when the test failed. Making a pair first deletes what a crashed run left of its own prefix:
// namespaces named tvns<N>a/tvns<N>b and a veth end tvv<N>a/tvv<N>b whose N no live lease holds.
// What runs inside must be ended before the pair goes (TestNetwork does that for its nodes; a
// namespace with processes in it lives on after its name is deleted).
//
// Making namespaces needs root and the ip command: where either is missing, or the kernel
// refuses a namespace, ready() is false and skip_reason() says why; a test then skips.
#pragma once

#include <string>
#include <vector>

namespace tavrin::test {

inline constexpr const char* kNamespaceLockDir = "/tmp/tavrin-test-netns";
inline constexpr const char* kNamespacePrefix = "tvns";
inline constexpr const char* kVethPrefix = "tvv";

class NamespacePair {
 public:
  NamespacePair();
  ~NamespacePair();
  NamespacePair(const NamespacePair&) = delete;
  NamespacePair& operator=(const NamespacePair&) = delete;

  // Both namespaces exist, with their addresses, and each reaches the other.
  bool ready() const { return ready_; }
  // Why the pair could not be made here (no root, no ip, namespaces refused): a reason to skip.
  const std::string& skip_reason() const { return skip_reason_; }
  // Why making it failed once namespaces could be made: a fault to report.
  const std::string& error() const { return error_; }

  int subnet() const { return subnet_; }
  // Side 0 or 1: its namespace's name, its address, and the words that run a command inside it
  // ({"/usr/sbin/ip", "netns", "exec", NAME}).
  const std::string& name(int side) const { return names_[side]; }
  std::string address(int side) const;
  std::vector<std::string> exec_prefix(int side) const;

 private:
  // Runs ip with the arguments; its standard error in `err`; true when it exited with 0.
  bool ip(const std::vector<std::string>& args, std::string* err = nullptr) const;
  bool lease_subnet();
  void remove_stale();
  void remove_subnet(int subnet) const;

  std::string ip_path_;
  int subnet_ = 0;
  int lock_fd_ = -1;
  std::string names_[2];
  std::string veths_[2];
  bool ready_ = false;
  std::string skip_reason_;
  std::string error_;
};

}  // namespace tavrin::test
