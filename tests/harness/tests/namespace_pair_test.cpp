// The namespace pair as a guard: made, it has both namespaces with their addresses; gone, it
// leaves none; and a namespace of its prefix that a crashed run left (its subnet leased by no
// one) is removed by the next pair made. Skipped, saying why, where namespaces cannot be made.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "namespace_pair.h"
#include "test_network.h"

namespace tavrin::test {
namespace {

std::string ip_path;  // the pair's

std::string ip_out(const std::vector<std::string>& args) { return run_program(ip_path, args).out; }

// Whether `ip netns list` names the namespace.
bool listed(const std::string& name) {
  std::istringstream lines(ip_out({"netns", "list"}));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.substr(0, line.find(' ')) == name) return true;
  }
  return false;
}

TEST(NamespacePair, MakesTwoNamespacesWithTheirAddressesAndRemovesThemAndStaleOnes) {
  std::string names[2];
  std::string stale;
  {
    NamespacePair pair;
    if (!pair.ready()) {
      ASSERT_EQ(pair.error(), "");
      GTEST_SKIP() << pair.skip_reason();
    }
    ip_path = pair.exec_prefix(0).front();
    for (int side = 0; side < 2; ++side) {
      names[side] = pair.name(side);
      EXPECT_TRUE(listed(names[side])) << names[side];
      const std::string addresses = ip_out({"-n", names[side], "-o", "address", "show"});
      EXPECT_NE(addresses.find(pair.address(side) + "/24"), std::string::npos) << addresses;
      EXPECT_NE(addresses.find("127.0.0.1/8"), std::string::npos) << addresses;  // lo is up
    }
    EXPECT_NE(pair.address(0), pair.address(1));
    // A namespace a crashed run left: of the prefix, its subnet leased by nobody.
    for (int subnet = 1; subnet <= 254 && stale.empty(); ++subnet) {
      if (subnet == pair.subnet()) continue;
      const std::string lock = std::string(kNamespaceLockDir) + "/" + std::to_string(subnet);
      const int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        stale = std::string(kNamespacePrefix) + std::to_string(subnet) + "b";
        ASSERT_EQ(run_program(ip_path, {"netns", "add", stale}).exit_code, 0);
      }
      if (fd >= 0) ::close(fd);
    }
    ASSERT_FALSE(stale.empty());
    ASSERT_TRUE(listed(stale));
  }
  for (const auto& name : names) EXPECT_FALSE(listed(name)) << name;
  NamespacePair next;
  ASSERT_TRUE(next.ready()) << next.error();
  EXPECT_FALSE(listed(stale)) << stale;
}

}  // namespace
}  // namespace tavrin::test
