// Two machines: NODEA and ENLU (tests/e2e/program_pair.h), each in a network namespace of its
// own (tests/harness/namespace_pair.h), their link LINKAE between the two ends of a veth pair, so
// that it runs between real interfaces and not on loopback (neither node can reach the other's
// loopback at all). Over it: a DOCFETCH copy from DOCVAULT, an order through ordentry to acctchk,
// and echoes with tavrinctl ping. One test per kind of link. Skipped, saying why, where
// namespaces cannot be made (not root, no ip command).
#include <gtest/gtest.h>

#include <string>

#include "namespace_pair.h"
#include "program_pair.h"
#include "test_network.h"

namespace tavrin::test {
namespace {

struct LinkKind {
  const char* name;
  // LINKAE's lines after its name and nodes, for the pair's two addresses.
  std::string (*lines)(const NamespacePair& pair);
};

std::string tcp_link(const NamespacePair& pair) {
  return "addresses = [\"" + pair.address(0) + ":24701\", \"" + pair.address(1) +
         ":24702\"]\nsecret_file = \"${TAVRIN_RUNTIME_DIR}/secrets/LINKAE.key\"\n";
}

// On the standard ports: each end has a namespace of its own.
std::string hpr_link(const NamespacePair& pair) {
  return "addresses = [\"" + pair.address(0) + "\", \"" + pair.address(1) +
         "\"]\nkind = \"hpr-ip\"\n";
}

class TwoMachines : public ::testing::TestWithParam<LinkKind> {};

TEST_P(TwoMachines, ConversationsCrossBetweenTwoNetworkNamespaces) {
  NamespacePair pair;
  if (!pair.ready()) {
    ASSERT_EQ(pair.error(), "");
    GTEST_SKIP() << pair.skip_reason();
  }
  TestNetwork net(program_pair(GetParam().lines(pair)),
                  NodePlacement{{{"NODEA", pair.exec_prefix(0)}, {"ENLU", pair.exec_prefix(1)}}});
  ASSERT_TRUE(net.started()) << net.start_log();
  const RunResult up = net.ctl({"link", "start", "LINKAE", "--node", "NODEA", "--wait=30"});
  ASSERT_EQ(up.exit_code, 0) << up.out << up.err;
  // The link's end at NODEA names a veth address (it listens on its own).
  const RunResult links = net.ctl({"links", "--node", "NODEA", "--json"});
  EXPECT_NE(links.out.find("10.231." + std::to_string(pair.subnet()) + "."), std::string::npos)
      << links.out;

  carry_programs(net);
  const RunResult echo = net.ctl({"ping", "ENLU", "--node", "NODEA", "--count", "3"});
  EXPECT_EQ(echo.exit_code, 0) << echo.out << echo.err;
  EXPECT_NE(echo.out.find("3 sent, 3 echoed"), std::string::npos) << echo.out;
}

INSTANTIATE_TEST_SUITE_P(Links, TwoMachines, ::testing::Values(LinkKind{"tcp", tcp_link},
                                                              LinkKind{"hpr_ip", hpr_link}),
                         [](const ::testing::TestParamInfo<LinkKind>& kind) {
                           return std::string(kind.param.name);
                         });

}  // namespace
}  // namespace tavrin::test
