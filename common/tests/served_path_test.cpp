// The file servers' rule: what a requested name resolves to under a root, and which names are
// refused because they resolve outside it (by "..", by an absolute path, by a symbolic link).

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/served_path.h"

namespace {

namespace fs = std::filesystem;

class ServedPathTest : public testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(testing::TempDir()) / ("served." + std::to_string(::getpid()));
    fs::remove_all(base_);
    root_ = (base_ / "work").string();
    fs::create_directories(base_ / "work" / "sub");
    fs::create_directories(base_ / "secrets");
    std::ofstream(base_ / "work" / "sample.txt") << "served";
    std::ofstream(base_ / "work" / "sub" / "deep.txt") << "served";
    std::ofstream(base_ / "secrets" / "LINK.key") << "secret";
    fs::create_symlink(base_ / "secrets" / "LINK.key", base_ / "work" / "out-link");
    fs::create_symlink(base_ / "secrets", base_ / "work" / "out-folder");
    fs::create_symlink(base_ / "work" / "sample.txt", base_ / "work" / "in-link");
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path base_;
  std::string root_;
};

TEST_F(ServedPathTest, NamesThatStayUnderTheRootAreServed) {
  struct Case {
    std::string requested;
    std::string path;  // under the root
  };
  const Case cases[] = {
      {"sample.txt", "/sample.txt"},
      {"./sub/../sample.txt", "/sample.txt"},
      {"sub//deep.txt", "/sub/deep.txt"},
      {root_ + "/sub/deep.txt", "/sub/deep.txt"},  // an absolute name inside the root
      {"in-link", "/sample.txt"},                 // a link that stays inside
      {"missing.txt", "/missing.txt"},            // opening it fails as for any missing file
      {"no/such/dir", "/no/such/dir"},
      {"sample.txt/x", "/sample.txt/x"},          // a file taken as a folder: the open says so
      {"sub/", "/sub/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(common::served_path(root_, c.requested), root_ + c.path);
  }
  EXPECT_EQ(common::served_path(root_, ""), "");
}

TEST_F(ServedPathTest, NamesThatResolveOutsideTheRootAreRefused) {
  for (const std::string& requested :
       {std::string("../secrets/LINK.key"), std::string("sub/../../secrets/LINK.key"),
        std::string(".."), std::string("out-link"), std::string("out-folder/LINK.key"),
        std::string("out-folder/missing"), std::string("missing/../../secrets/LINK.key"),
        std::string("missing/.."), std::string("/etc/passwd"), std::string("/proc/self/environ"),
        (base_ / "secrets" / "LINK.key").string(), base_.string() + "/work-not/x",
        std::string("/")}) {
    SCOPED_TRACE(requested);
    EXPECT_EQ(common::served_path(root_, requested), std::nullopt);
  }
  EXPECT_EQ(common::served_path("", "sample.txt"), std::nullopt);
}

TEST_F(ServedPathTest, RootIsTheSettingOrTheWorkingFolder) {
  const fs::path previous = fs::current_path();
  fs::current_path(root_);
  EXPECT_EQ(common::serve_root(nullptr), root_);
  EXPECT_EQ(common::serve_root(""), root_);
  EXPECT_EQ(common::serve_root("sub"), root_ + "/sub");
  EXPECT_EQ(common::serve_root((base_ / "secrets").c_str()), (base_ / "secrets").string());
  EXPECT_EQ(common::serve_root("no-such-folder"), "");
  fs::current_path(previous);
  // The whole machine, when the root says so.
  EXPECT_EQ(common::served_path("/", (base_ / "secrets" / "LINK.key").string()),
            (base_ / "secrets" / "LINK.key").string());
}

}  // namespace
