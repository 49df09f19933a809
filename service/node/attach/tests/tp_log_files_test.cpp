// The TP logs the attach manager opens for each run: whatever name a definition or a partner
// carries, no file is made outside the state folder, and a log that has reached its bound is
// rotated when a run starts, keeping only the number of files it is given.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "attach/attach_manager.h"
#include "attach/tp_log_files.h"
#include "private_folder/private_folder.h"
#include "tavrin/return_codes.h"

namespace tavrin::node {
namespace {

namespace fs = std::filesystem;

class TpLogFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tp_log_files_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::string error;
    ASSERT_TRUE(open_private_folder(nullptr, (root_ / "state").string(), state_, error)) << error;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Every file and folder under the test's folder, relative to it.
  std::set<std::string> everything() const {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      found.insert(fs::relative(entry.path(), root_).string());
    }
    return found;
  }

  fs::path root_;
  PrivateFolder state_;
};

// A TP name that leads out of the state folder is refused before anything is opened: the launch
// fails as a TP that cannot be started, and no file appears anywhere. The folder "tp-a" stands for
// one that a program running in the state folder could have made.
TEST_F(TpLogFilesTest, HostileTpNamesFormNoPathOutsideTheStateFolder) {
  fs::create_directory(root_ / "state" / "tp-a");
  config::NodeConfig node;
  node.name = "NODEA";
  node.state_dir = state_.path();
  const std::string hostile[] = {"a/../../X", "a/../../../" + root_.filename().string() + "/Y",
                                 "/", "a/"};
  for (const std::string& name : hostile) {
    config::TpDefinition definition;
    definition.name = name;
    definition.command = "/bin/true";
    node.tps.push_back(definition);
  }
  asio::io_context io;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> refused;
  AttachManager attach(io, node, [&](std::uint32_t end, std::uint32_t sense) {
    refused.emplace_back(end, sense);
  });
  TpLogFiles files(state_, TpLogBounds{});
  attach.set_log_files(&files);
  const auto before = everything();
  std::uint32_t end = 0;
  for (const std::string& name : hostile) {
    IncomingConversation conversation;
    conversation.end_id = ++end;
    conversation.tp_name = name;
    conversation.partner_fq_name = "NET1.PARTNER";
    attach.incoming(conversation);
  }
  ASSERT_EQ(refused.size(), std::size(hostile));
  for (const auto& [id, sense] : refused) EXPECT_EQ(sense, rc::kSenseTpNotAvailableNoRetry) << id;
  EXPECT_EQ(everything(), before);
  EXPECT_FALSE(fs::exists(root_.parent_path() / "X.log"));
  EXPECT_FALSE(fs::exists(root_.parent_path() / "Y.log"));
  std::string error;
  EXPECT_EQ(files.open_for_run("../X", error).fd, -1);
  EXPECT_NE(error, "");
}

// A log that reached its bound is rotated at the next run's start: the run begins at offset 0 of
// a new file, the earlier output moves one file on, and no more rotated files are kept than given.
TEST_F(TpLogFilesTest, LogAtItsBoundIsRotatedWhenARunStarts) {
  TpLogFiles files(state_, TpLogBounds{1024, 2});
  const std::string run_output(700, 'x');
  struct Expected {
    bool rotated;
    std::int64_t offset;
  };
  // 701 bytes a run: the log reaches 1024 after two runs, so every second run starts a new file.
  const Expected runs[] = {{false, 0}, {false, 701}, {true, 0}, {false, 701}, {true, 0},
                           {false, 701}, {true, 0}};
  int number = 0;
  for (const Expected& expected : runs) {
    SCOPED_TRACE(number);
    std::string error;
    const auto opened = files.open_for_run("ECHO", error);
    ASSERT_GE(opened.fd, 0) << error;
    EXPECT_EQ(opened.rotated, expected.rotated);
    EXPECT_EQ(opened.offset, expected.offset);
    const std::string text = std::to_string(number++) + run_output;
    ASSERT_EQ(::write(opened.fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(opened.fd);
  }
  EXPECT_EQ(everything(), (std::set<std::string>{"state", "state/tp-ECHO.log",
                                                 "state/tp-ECHO.log.1", "state/tp-ECHO.log.2"}));
  std::ifstream newest(root_ / "state" / "tp-ECHO.log");
  EXPECT_EQ(newest.get(), '6');
  std::ifstream oldest(root_ / "state" / "tp-ECHO.log.2");
  EXPECT_EQ(oldest.get(), '2');
  for (const char* name : {"tp-ECHO.log", "tp-ECHO.log.1", "tp-ECHO.log.2"}) {
    EXPECT_LE(fs::file_size(root_ / "state" / name), 2 * (run_output.size() + 1)) << name;
  }
}

// No rotated file kept: the full log is removed and the next run starts a new one.
TEST_F(TpLogFilesTest, NoKeptFilesStartsAfresh) {
  TpLogFiles files(state_, TpLogBounds{1024, 0});
  for (int run = 0; run < 3; ++run) {
    std::string error;
    const auto opened = files.open_for_run("ECHO", error);
    ASSERT_GE(opened.fd, 0) << error;
    EXPECT_EQ(opened.rotated, run > 0);
    const std::string text(2000, 'y');
    ASSERT_EQ(::write(opened.fd, text.data(), text.size()), 2000);
    ::close(opened.fd);
  }
  EXPECT_EQ(everything(), (std::set<std::string>{"state", "state/tp-ECHO.log"}));
  EXPECT_EQ(fs::file_size(root_ / "state" / "tp-ECHO.log"), 2000u);
}

}  // namespace
}  // namespace tavrin::node
