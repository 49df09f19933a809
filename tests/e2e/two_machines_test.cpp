// Two machines: NODEA and ENLU of the demo network, each in a network namespace of its own
// (tests/harness/namespace_pair.h), their link LINKAE between the two ends of a veth pair, so
// that it runs between real interfaces and not on loopback (neither node can reach the other's
// loopback at all). Over it: a DOCFETCH copy from DOCVAULT, an order through ordentry to acctchk,
// and echoes with tavrinctl ping. One test per kind of link. Skipped, saying why, where
// namespaces cannot be made (not root, no ip command).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "namespace_pair.h"
#include "test_network.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDemoLinkAe =
    "addresses = [\"127.0.0.1:24701\", \"127.0.0.1:24702\"]\n"
    "secret_file = \"${TAVRIN_RUNTIME_DIR}/secrets/LINKAE.key\"\n";

struct LinkKind {
  const char* name;
  // LINKAE's lines after its name and nodes, for the pair's two addresses.
  std::string (*lines)(const NamespacePair& pair);
};

std::string tcp_link(const NamespacePair& pair) {
  return "addresses = [\"" + pair.address(0) + ":24701\", \"" + pair.address(1) +
         ":24702\"]\nsecret_file = \"${TAVRIN_RUNTIME_DIR}/secrets/LINKAE.key\"\n";
}

class TwoMachines : public ::testing::TestWithParam<LinkKind> {};

TEST_P(TwoMachines, ConversationsCrossBetweenTwoNetworkNamespaces) {
  NamespacePair pair;
  if (!pair.ready()) {
    ASSERT_EQ(pair.error(), "");
    GTEST_SKIP() << pair.skip_reason();
  }
  std::string text = TestNetwork::demo_text();
  const std::size_t at = text.find(kDemoLinkAe);
  ASSERT_NE(at, std::string::npos) << "the demo network's LINKAE is not as this test knows it";
  text.replace(at, std::string(kDemoLinkAe).size(), GetParam().lines(pair));
  TestNetwork net(text, NodePlacement{{{"NODEA", pair.exec_prefix(0)},
                                       {"ENLU", pair.exec_prefix(1)}}});
  ASSERT_TRUE(net.started()) << net.start_log();
  const RunResult up = net.ctl({"link", "start", "LINKAE", "--node", "NODEA", "--wait=30"});
  ASSERT_EQ(up.exit_code, 0) << up.out << up.err;
  // The link's end at NODEA names a veth address (it listens on its own).
  const RunResult links = net.ctl({"links", "--node", "NODEA", "--json"});
  EXPECT_NE(links.out.find("10.231." + std::to_string(pair.subnet()) + "."), std::string::npos)
      << links.out;

  const std::string here = net.runtime_dir() + "/copies";
  fs::create_directory(here);
  RunOptions in_here;
  in_here.directory = here;
  in_here.timeout = std::chrono::milliseconds(60000);
  const RunResult copy = net.run("NODEA", "DOCFETCH", {"report.txt", "report-copy.txt"}, in_here);
  EXPECT_EQ(copy.exit_code, 0) << copy.out << copy.err;
  EXPECT_EQ(read_file(here + "/report-copy.txt"),
            read_file(config_dir() + "/samples/ENLU/report.txt"));
  EXPECT_FALSE(read_file(here + "/report-copy.txt").empty());

  const RunResult define = net.run("NODEA", "destadd", {}, in_here);
  EXPECT_EQ(define.exit_code, 0) << define.out << define.err;
  const RunResult order = net.run("NODEA", "ordentry", {}, in_here);
  EXPECT_EQ(order.exit_code, 0) << order.out << order.err;
  EXPECT_NE(order.out.find("ORDENTRY RESULTS RECORD RECEIVED"), std::string::npos) << order.out;

  const RunResult echo = net.ctl({"ping", "ENLU", "--node", "NODEA", "--count", "3"});
  EXPECT_EQ(echo.exit_code, 0) << echo.out << echo.err;
  EXPECT_NE(echo.out.find("3 sent, 3 echoed"), std::string::npos) << echo.out;
}

INSTANTIATE_TEST_SUITE_P(Links, TwoMachines, ::testing::Values(LinkKind{"tcp", tcp_link}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin::test
