// SVCPROBE end to end on NODEA of the demo network: the status of a running node, the attach
// manager stopped and started by name, the usage text, and CLI.MSG missing. Output is compared
// byte for byte with the texts of build/bin/CLI.MSG.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_network.h"
#include "zolvane/messages.h"

namespace tavrin::test {
namespace {

std::string cli(std::uint16_t number, std::vector<std::string> inserts = {}) {
  std::vector<const char*> table;
  for (const std::string& insert : inserts) table.push_back(insert.c_str());
  std::vector<char> text(4095);
  std::uint16_t length = 0;
  const std::string file = bin_dir() + "/CLI.MSG";
  EXPECT_EQ(DosGetMessage(table.data(), static_cast<std::uint16_t>(table.size()), text.data(),
                          static_cast<std::uint16_t>(text.size()), number, file.c_str(), &length),
            0)
      << number;
  return std::string(text.data(), length);
}

class svcprobe_e2e : public testing::Test {
 protected:
  svcprobe_e2e() : net_(TestNetwork::demo({"NODEA"})) {}
  void SetUp() override { ASSERT_TRUE(net_.started()) << net_.start_log(); }

  RunResult svcprobe(const std::vector<std::string>& args = {}) const {
    RunResult r = net_.run("NODEA", "SVCPROBE", args);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.err, "");
    return r;
  }

  TestNetwork net_;
};

TEST_F(svcprobe_e2e, StatusOfARunningNodeShowsTheKernelStarted) {
  const RunResult r = svcprobe();
  EXPECT_EQ(r.exit_code, 0);
  const std::string kernel = cli(170, {"Started"});
  EXPECT_NE(r.out.find(kernel), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Could not"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(cli(161, {"TvkQueryServices", "37"})), std::string::npos) << r.out;
}

TEST_F(svcprobe_e2e, AttachManagerStoppedAndStartedByName) {
  RunResult r = svcprobe({"-s", "attach"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(cli(165, {"Stopped"})), std::string::npos) << r.out;
  r = svcprobe({"/A", "ATT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(cli(165, {"Started"})), std::string::npos) << r.out;
}

TEST_F(svcprobe_e2e, UsageAndUnknownName) {
  RunResult r = svcprobe({"?"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, cli(162));
  r = svcprobe({"-a", "nosuch"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind(cli(163, {"NOSUCH"}), 0), 0u) << r.out;
}

TEST_F(svcprobe_e2e, MissingMessageFileEndsWith255) {
  // A copy of the program in a folder without CLI.MSG, run where there is none either.
  const std::string folder = net_.runtime_dir() + "/bare";
  std::filesystem::create_directory(folder);
  const std::string copy = folder + "/SVCPROBE";
  std::filesystem::copy_file(bin_dir() + "/SVCPROBE", copy);
  RunOptions options;
  options.env["DPATH"] = "";
  options.directory = folder;
  const RunResult r = net_.run("NODEA", copy, {}, options);
  EXPECT_EQ(r.out, "Could not find file CLI.MSG\n");
  EXPECT_EQ(r.exit_code, 255);
}

}  // namespace
}  // namespace tavrin::test
