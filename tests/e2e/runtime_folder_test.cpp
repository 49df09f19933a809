// A runtime folder someone else prepared, or one with symbolic links in it, is refused by
// tavrinctl up and by tavrind before either makes, opens or changes anything through it: the
// files and folders the links name (a victim folder standing for root's) stay as they were.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "one_node_network.h"
#include "test_network.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

// A folder with a file, both of a mode the node would change if it wrote through a link.
class Victim {
 public:
  Victim() {
    char pattern[] = "/tmp/tvt-victim-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    fs::permissions(dir_, fs::perms(0755));
    std::ofstream(dir_ / "file") << "the victim's own\n";
    fs::permissions(dir_ / "file", fs::perms(0644));
  }
  ~Victim() { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }
  std::string file() const { return (dir_ / "file").string(); }

  // Whether nothing in it was made, changed or opened for writing.
  void expect_untouched() const {
    EXPECT_EQ(read_file(file()), "the victim's own\n");
    EXPECT_EQ(fs::status(dir_).permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms(0644));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 1u);
  }

 private:
  fs::path dir_;
};

class RuntimeFolderTest : public ::testing::Test {
 protected:
  // A network of its own, so the hostile runtime folders below get a network file to start.
  RuntimeFolderTest() : net_(one_node_network("")) {}

  void SetUp() override {
    ASSERT_TRUE(net_.started()) << net_.start_log();
    char pattern[] = "/tmp/tvt-hostile-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    hostile_ = pattern;
  }
  void TearDown() override { fs::remove_all(hostile_); }

  RunResult up() const {
    return net_.run("", bin_dir() + "/tavrinctl", {"up", net_.network_file()}, options());
  }
  RunResult tavrind() const {
    RunOptions o = options();
    o.timeout = std::chrono::milliseconds(10000);
    return net_.run("", bin_dir() + "/tavrind", {"--config", net_.network_file(), "--node", "NODEA"}, o);
  }
  RunOptions options() const {
    RunOptions o;
    o.env["TAVRIN_RUNTIME_DIR"] = hostile_.string();
    o.directory = "/tmp";
    return o;
  }
  // Links to the victim where the node keeps its log, state, pid file and secrets.
  void plant_links(const Victim& victim) const {
    fs::create_directory_symlink(victim.dir(), hostile_ / "logs");
    fs::create_directories(hostile_ / "state");
    fs::create_directory_symlink(victim.dir(), hostile_ / "state" / "NODEA");
    fs::create_symlink(victim.file(), hostile_ / "NODEA.pid");
  }

  TestNetwork net_;
  fs::path hostile_;
};

TEST_F(RuntimeFolderTest, AnotherUsersRuntimeFolderIsRefusedBeforeAnythingIsDone) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  const Victim victim;
  plant_links(victim);
  ASSERT_EQ(::chmod(hostile_.c_str(), 0755), 0);
  ASSERT_EQ(::lchown(hostile_.c_str(), kOtherUser, kOtherUser), 0);

  const auto up_result = up();
  EXPECT_EQ(up_result.exit_code, 1);
  EXPECT_EQ(up_result.err, "tavrinctl: " + hostile_.string() +
                               ": belongs to another user (uid 65534); the runtime folder must be "
                               "your own\n");
  const auto node = tavrind();
  EXPECT_EQ(node.exit_code, 1);
  EXPECT_FALSE(node.timed_out);
  EXPECT_NE(node.err.find("belongs to another user (uid 65534)"), std::string::npos) << node.err;
  victim.expect_untouched();
  EXPECT_EQ(fs::status(hostile_).permissions(), fs::perms(0755));
}

TEST_F(RuntimeFolderTest, LinksInTheRuntimeFolderAreRefusedAndNotFollowed) {
  const Victim victim;
  plant_links(victim);

  const auto up_result = up();
  EXPECT_EQ(up_result.exit_code, 1);
  EXPECT_EQ(up_result.err,
            "tavrinctl: " + hostile_.string() + "/logs: is a symbolic link; refused\n");
  const auto node = tavrind();
  EXPECT_EQ(node.exit_code, 1);
  EXPECT_FALSE(node.timed_out);
  EXPECT_NE(node.err.find(hostile_.string() + "/state/NODEA: is a symbolic link; refused"),
            std::string::npos)
      << node.err;
  victim.expect_untouched();

  // With a state folder of its own, the node still refuses to write its pid through a link.
  fs::remove(hostile_ / "state" / "NODEA");
  fs::remove(hostile_ / "logs");
  up();
  EXPECT_NE(read_file((hostile_ / "logs" / "NODEA.log").string())
                .find(hostile_.string() + "/NODEA.pid: is a symbolic link; refused"),
            std::string::npos);
  net_.run("", bin_dir() + "/tavrinctl", {"down", net_.network_file()}, options());
  victim.expect_untouched();
}

// tavrinctl up makes a missing link secret; it does not make one through a link, and the node
// refuses a secret that is a link or another user's.
TEST_F(RuntimeFolderTest, LinkSecretsAreNeitherMadeNorReadThroughLinks) {
  const std::string network = "[network]\nid = \"NET1\"\n" +
                              std::string(R"(
[nodes.NODEA]
[[nodes.NODEA.lus]]
name = "NODEA"
default = true
[nodes.NODEB]
[[nodes.NODEB.lus]]
name = "NODEB"
default = true
[[links]]
name = "LINKAB"
nodes = ["NODEA", "NODEB"]
addresses = ["127.0.0.1:40021", "127.0.0.1:40022"]
secret_file = "${TAVRIN_RUNTIME_DIR}/secrets/LINKAB.key"
)");
  TestNetwork net(network, {"NODEA"});
  ASSERT_TRUE(net.started()) << net.start_log();
  const Victim victim;
  const std::string secrets = net.runtime_dir() + "/secrets";
  const std::string key = secrets + "/LINKAB.key";
  RunOptions o;
  o.env["TAVRIN_RUNTIME_DIR"] = hostile_.string();
  ASSERT_EQ(::chmod(hostile_.c_str(), 0700), 0);

  // The secrets folder is a link: no secret is made in the victim's folder.
  fs::create_directory_symlink(victim.dir(), hostile_ / "secrets");
  const auto made = net.run("", bin_dir() + "/tavrinctl", {"up", net.network_file()}, o);
  EXPECT_EQ(made.exit_code, 1);
  EXPECT_NE(made.err.find(hostile_.string() + "/secrets: is a symbolic link; refused"),
            std::string::npos)
      << made.err;
  victim.expect_untouched();

  // In the network's own runtime folder: a secret that is a link to the victim's file is not read.
  ASSERT_TRUE(net.stop_nodes({"NODEA"}));
  fs::remove(key);
  fs::create_symlink(victim.file(), key);
  auto up = net.ctl({"up", net.network_file(), "--node", "NODEA"});
  EXPECT_EQ(up.exit_code, 1);
  EXPECT_NE(up.err.find("tavrinctl: NODEA: link LINKAB: not started: " + key + ": "),
            std::string::npos)
      << up.err;
  victim.expect_untouched();

  if (::geteuid() == 0) {  // a secret of another user
    ASSERT_TRUE(net.stop_nodes({"NODEA"}));
    fs::remove(key);
    std::ofstream(key) << "someone else's secret\n";
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    ASSERT_EQ(::chown(key.c_str(), kOtherUser, kOtherUser), 0);
    up = net.ctl({"up", net.network_file(), "--node", "NODEA"});
    EXPECT_EQ(up.exit_code, 1);
    EXPECT_NE(up.err.find("tavrinctl: NODEA: link LINKAB: not started: " + key +
                          ": belongs to another user"),
              std::string::npos)
        << up.err;
  }
}

}  // namespace
}  // namespace tavrin::test
