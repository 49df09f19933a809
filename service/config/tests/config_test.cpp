// Loading network files: a complete file with every path and default resolved, and one bad file
// per row of a table, each refused with "<file>:<line>: <reason>".
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "config/network_config.h"
#include "config/user_password.h"

namespace tavrin::config {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder and a fixed runtime folder, so that resolved paths can be
// compared as exact strings. The two table-driven suites below derive from it and get the same for
// each row.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/node_config_test.XXXXXX";
    // A fatal failure in SetUp keeps the test body from running, so no test works with a folder
    // that was not made.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The network files go one level down, in net, so that a path such as "../build/bin/NOTEPOST"
    // still points into this test's own folder.
    fs::create_directories(dir_ / "net");
    // The 1 replaces a value the variable may already have; otherwise the expected paths would
    // depend on the environment the tests are started from.
    setenv("TAVRIN_RUNTIME_DIR", "/run/tavrin-test", 1);
  }
  void TearDown() override {
    // The environment belongs to the process, not to the test, so the variable would otherwise be
    // seen by the tests that run after this one.
    unsetenv("TAVRIN_RUNTIME_DIR");
    fs::remove_all(dir_);
  }

  // Returns the path just as the tests hand it to the loader, because error messages begin with
  // that same text.
  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / "net" / name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before the loader opens it.
    std::ofstream(path) << text;
    return path.string();
  }

  fs::path dir_;
};

// The two nodes are opposites on purpose for the checks below: NODEA leaves most settings out and
// shows the defaults, ENLU sets them and shows the values read. The first partner omits its node
// and the second names it. The key hash mixes upper and lower case, and the paths cover the three
// kinds: relative, under ${CONFIG_DIR} and under ${TAVRIN_RUNTIME_DIR}.
constexpr const char* kGoodFile = R"([network]
id = "NET1"

[nodes.NODEA]
management_key_hash = "sha256:ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789"

[[nodes.NODEA.lus]]
name = "NODEA"

[[nodes.NODEA.lus]]
alias = "second"
name = "NODEA2"
default = true

[[nodes.NODEA.partners]]
alias = "ENLU"
name = "NET1.ENLU"

[[nodes.NODEA.partners]]
alias = "FILESVR"
name = "NET1.ENLU"
node = "ENLU"

[[nodes.NODEA.modes]]
name = "#INTER"

[[nodes.NODEA.tps]]
name = "NOTEPOST"
command = "../build/bin/NOTEPOST"
arguments = ["--node", "${NODE}"]
directory = "${TAVRIN_RUNTIME_DIR}/work/${NODE}"
seed = "samples"
environment = { LANG = "C", DATA = "${CONFIG_DIR}/data" }

[[nodes.NODEA.tps]]
name = "FileServer"
start = "queue"
queue_timeout = 5

[[nodes.NODEA.side_info]]
sym_dest_name = "CPICSVR"
partner_lu = "NET1.ENLU"
mode = "#INTER"
tp_name = "DOCVAULT"

[nodes.ENLU]
attach_manager = "stopped"
display_level = "older"
threads = 3
state_dir = "state/enlu"

[[nodes.ENLU.lus]]
name = "ENLU"

[[nodes.ENLU.modes]]
name = "#INTER"
session_limit = 2
max_ru_size = 1024
pacing_window = 3

[nodes.ENLU.retention]
tp_runs = 500
message_log = 2000
tp_log_size = "64K"
tp_log_files = 0
node_log_size = 1048576

[nodes.ENLU.timings]
handshake = "750ms"
link_wait = 2
store_busy = "0ms"

[[links]]
name = "LINKAE"
nodes = ["NODEA", "ENLU"]
addresses = ["127.0.0.1:24701", "[::1]:24702"]
secret_file = "${TAVRIN_RUNTIME_DIR}/secrets/LINKAE.key"
encrypted = true
keepalive = "500ms"
dead_after = 7
)";

// Loads the complete file once and walks through the result in the order of its sections. None of
// the programs, folders or secret files it names are created, so the test also shows that loading
// does not need them to exist.
TEST_F(ConfigTest, GoodFileLoadsWithResolvedPathsAndDefaults) {
  const std::string path = write("good.toml", kGoodFile);
  // Relative paths and ${CONFIG_DIR} resolve to this folder, the one that holds the network file.
  const std::string net = (dir_ / "net").string();
  NetworkConfig config;
  ConfigError error;
  // Fatal on failure, since the lines below index into what was loaded; the loader's reason is
  // printed with it.
  ASSERT_TRUE(load_network_config(path, config, error)) << error.message;

  EXPECT_EQ(config.file, path);
  EXPECT_EQ(config.network_id, "NET1");
  // The size is asserted before the references are taken. They stay valid because nothing changes
  // `config` afterwards, and the pointer comparisons at the end rely on that.
  ASSERT_EQ(config.nodes.size(), 2u);
  const NodeConfig& a = config.nodes[0];  // file order, not name order
  // By name ENLU would come before NODEA, so this order fails if the loader hands over the nodes
  // sorted.
  const NodeConfig& en = config.nodes[1];
  EXPECT_EQ(a.name, "NODEA");
  EXPECT_EQ(a.network_id, "NET1");
  // From here to the state folder, NODEA shows what a node gets when the file says nothing.
  EXPECT_TRUE(a.attach_manager_started);
  EXPECT_EQ(a.display_level, "new");
  EXPECT_EQ(a.threads, 0u);  // the processors it may use
  // The default state folder is made from the runtime folder, "state" and the node's name.
  EXPECT_EQ(a.state_dir, "/run/tavrin-test/state/NODEA");
  // The file writes the first six letters in upper case; the hash is kept in lower case
  // throughout, so later comparisons need not care about case.
  EXPECT_EQ(a.management_key_hash,
            "sha256:abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");

  ASSERT_EQ(a.lus.size(), 2u);
  EXPECT_EQ(a.lus[0].alias, "NODEA");  // alias defaults to the LU name
  // The first LU is not the default just by being first: the second one carries the mark, and
  // default_lu() must follow it.
  EXPECT_FALSE(a.lus[0].is_default);
  ASSERT_NE(a.default_lu(), nullptr);
  EXPECT_EQ(a.default_lu()->name, "NODEA2");
  // Compares addresses, not contents: both lookups must lead to the same element of a.lus and not
  // to a copy.
  EXPECT_EQ(a.find_lu_by_alias("second"), a.default_lu());
  EXPECT_EQ(a.find_lu_by_alias("SECOND"), nullptr);  // aliases are case sensitive

  ASSERT_EQ(a.partners.size(), 2u);
  EXPECT_EQ(a.partners[0].node, "ENLU");  // found from ENLU's LUs
  // Two partner entries may stand for the same LU under different aliases, so each alias must find
  // its own entry.
  EXPECT_EQ(a.find_partner_by_alias("FILESVR")->fq_name, "NET1.ENLU");
  // Both partners have this name; the lookup by name gives the one that comes first in the file.
  EXPECT_EQ(a.find_partner_by_fq_name("NET1.ENLU")->alias, "ENLU");

  // The file gives this mode only a name, so the three numbers that follow are the defaults.
  // ENLU's mode of the same name has its own values, checked further down.
  const Mode* inter = a.find_mode("#INTER");
  ASSERT_NE(inter, nullptr);
  EXPECT_EQ(inter->session_limit, 8u);
  EXPECT_EQ(inter->max_ru_size, 32768u);
  EXPECT_EQ(inter->pacing_window, 8u);

  const TpDefinition* notepost = a.find_tp("NOTEPOST");
  // Fatal on null, because the following lines dereference the pointer.
  ASSERT_NE(notepost, nullptr);
  // The entry has no start key: a TP with a command is of the attach kind unless the file says
  // otherwise.
  EXPECT_EQ(notepost->start, TpStart::kAttach);
  // The path is joined to the net folder and "net/.." then drops out of the text, which leaves the
  // build folder beside net.
  EXPECT_EQ(notepost->command, (dir_ / "build/bin/NOTEPOST").string());
  // Arguments have their variables replaced but are not treated as paths: "--node" gets no folder
  // in front.
  EXPECT_EQ(notepost->arguments, (std::vector<std::string>{"--node", "NODEA"}));
  // After expansion the path is absolute already, so the network file's folder plays no part.
  EXPECT_EQ(notepost->directory, "/run/tavrin-test/work/NODEA");
  // A plain relative path, taken from the folder of the network file.
  EXPECT_EQ(notepost->seed, net + "/samples");
  // Environment values are expanded like arguments: DATA becomes a full path only because it
  // starts with ${CONFIG_DIR}, and "C" stays as written.
  EXPECT_EQ(notepost->environment,
            (std::map<std::string, std::string>{{"DATA", net + "/data"}, {"LANG", "C"}}));
  // The default, in seconds; FileServer below sets 5 instead.
  EXPECT_EQ(notepost->queue_timeout_seconds, 60u);
  const TpDefinition* server = a.find_tp("FileServer");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->start, TpStart::kQueue);
  EXPECT_EQ(server->queue_timeout_seconds, 5u);
  // TP names are case sensitive, like the aliases above.
  EXPECT_EQ(a.find_tp("fileserver"), nullptr);

  ASSERT_EQ(a.side_info.size(), 1u);
  EXPECT_EQ(a.side_info[0].sym_dest_name, "CPICSVR");
  EXPECT_EQ(a.side_info[0].tp_name, "DOCVAULT");

  EXPECT_FALSE(en.attach_manager_started);
  // The file says "older", which is accepted as another spelling and stored as "old", so code that
  // reads the setting has one word to compare with.
  EXPECT_EQ(en.display_level, "old");
  EXPECT_EQ(en.threads, 3u);
  // A state_dir that is given and relative starts at the network file's folder, not at the runtime
  // folder that the default uses.
  EXPECT_EQ(en.state_dir, net + "/state/enlu");
  EXPECT_TRUE(en.lus[0].is_default);  // the only LU is the default
  // A node without a management key hash loads all the same and has an empty one.
  EXPECT_EQ(en.management_key_hash, "");
  // All three differ from the defaults seen on NODEA, so a reader that ignored a key would be
  // caught.
  EXPECT_EQ(en.modes[0].session_limit, 2u);
  EXPECT_EQ(en.modes[0].max_ru_size, 1024u);
  EXPECT_EQ(en.modes[0].pacing_window, 3u);

  const Retention defaults;
  // NODEA's retention is compared with written numbers, so a changed default fails here and has to
  // be changed in the test as well. Only the key that ENLU leaves out is compared with the struct.
  EXPECT_EQ(a.retention.tp_runs, 10000u);
  EXPECT_EQ(a.retention.message_log, 100000u);
  EXPECT_EQ(a.retention.tp_log_size, 10u * 1024 * 1024);
  EXPECT_EQ(a.retention.node_log_files, 5u);
  EXPECT_EQ(en.retention.tp_runs, 500u);
  EXPECT_EQ(en.retention.message_log, 2000u);
  // "64K" is 64 * 1024 = 65536 bytes. The plain integer given for node_log_size is already in
  // bytes and is not scaled.
  EXPECT_EQ(en.retention.tp_log_size, 64u * 1024);
  // Zero is a valid number of log files and must not be mistaken for a missing value.
  EXPECT_EQ(en.retention.tp_log_files, 0u);
  EXPECT_EQ(en.retention.node_log_size, 1048576u);
  // ENLU has a retention table without this key: one missing key keeps its default although its
  // neighbours are set.
  EXPECT_EQ(en.retention.node_log_files, defaults.node_log_files);

  // Waits: NODEA has no [timings] and keeps every default; ENLU sets three.
  const Timings waits;
  // Written out as numbers for the same reason as the retention defaults above.
  EXPECT_EQ(a.timings.handshake, std::chrono::seconds(5));
  EXPECT_EQ(a.timings.store_busy, std::chrono::seconds(2));
  EXPECT_EQ(a.timings.tp_start, std::chrono::seconds(60));
  // The three forms of a wait: "750ms" is taken as it is, the bare 2 of link_wait means seconds,
  // and "0ms" is allowed for store_busy, whose range starts at zero.
  EXPECT_EQ(en.timings.handshake, std::chrono::milliseconds(750));
  EXPECT_EQ(en.timings.link_wait, std::chrono::seconds(2));
  EXPECT_EQ(en.timings.store_busy, std::chrono::milliseconds(0));
  // Not among the three keys ENLU sets, so the struct's default must have survived the reading of
  // the table.
  EXPECT_EQ(en.timings.session_wait, waits.session_wait);

  ASSERT_EQ(config.links.size(), 1u);
  const LinkConfig& link = config.links[0];
  EXPECT_EQ(link.name, "LINKAE");
  // The ends follow the order in the file: the first of `nodes` belongs with the first of
  // `addresses`, and the second with the second.
  EXPECT_EQ(link.first.node, "NODEA");
  EXPECT_EQ(link.first.address, "127.0.0.1:24701");
  EXPECT_EQ(link.second.node, "ENLU");
  // An IPv6 host keeps its brackets, which separate its colons from the one before the port.
  EXPECT_EQ(link.second.address, "[::1]:24702");
  // The runtime folder can be used in a link's path, while ${NODE} cannot, since a link belongs to
  // two nodes; a row of the table below shows that refusal.
  EXPECT_EQ(link.secret_file, "/run/tavrin-test/secrets/LINKAE.key");
  EXPECT_TRUE(link.encrypted);
  // 500 ms against 7 s also satisfies the rule that dead_after must be longer than keepalive.
  EXPECT_EQ(link.keepalive, std::chrono::milliseconds(500));
  EXPECT_EQ(link.dead_after, std::chrono::seconds(7));

  // The node found must be the element inside config.nodes itself, hence the comparison of
  // addresses. Node names are case sensitive.
  EXPECT_EQ(config.find_node("ENLU"), &en);
  EXPECT_EQ(config.find_node("enlu"), nullptr);
  // The owner is looked up by the LU's full name, and NODEA2 is the second LU of NODEA, so all of
  // a node's LUs must be searched and not only the one that shares the node's name.
  EXPECT_EQ(config.owner_of("NET1.NODEA2"), &a);
  EXPECT_EQ(config.owner_of("NET1.ENLU"), &en);
  // The LU part exists but the network ID does not match, and both must.
  EXPECT_EQ(config.owner_of("NET2.ENLU"), nullptr);
  EXPECT_EQ(config.owner_of(FqLuName()), nullptr);  // a bare LU name does not parse: no name
}

// Has exactly five lines, and the line numbers expected in the table of bad files count on from
// there, so a line added here shifts them all. It ends inside the entry of NODEA's first LU: a
// tail that starts with a bare key, such as "default = true", adds to that LU, and an LU the tail
// adds to NODEA has index 1.
constexpr const char* kHead = R"([network]
id = "NET1"
[nodes.NODEA]
[[nodes.NODEA.lus]]
name = "NODEA"
)";

// An hpr-ip link: each end an IPv4 address with the first of its five ports (given, or
// first_port, else 12000), and the SAP, largest BTU and timers, each with its default.
TEST_F(ConfigTest, HprIpLinksTakeAddressesPortsAndTimers) {
  const std::string path = write(
      "hpr.toml",
      std::string(kHead) +
          "[nodes.NODEB]\n[[nodes.NODEB.lus]]\nname = \"NODEB\"\n"
          "[nodes.NODEC]\n[[nodes.NODEC.lus]]\nname = \"NODEC\"\n"
          "[[links]]\nname = \"L1\"\nkind = \"hpr-ip\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
          "addresses = [\"127.0.0.2\", \"127.0.0.3:13000\"]\n"
          "[[links]]\nname = \"L2\"\nkind = \"hpr-ip\"\nnodes = [\"NODEA\", \"NODEC\"]\n"
          "addresses = [\"127.0.0.2:14000\", \"10.1.2.3\"]\nfirst_port = 14000\nsap = 8\n"
          "max_btu = 4095\nldlc_retry_timer = \"250ms\"\nldlc_retry_count = 4\n"
          "liveness_timer = 3\nrestart_delay = \"20ms\"\nrtp_alive_timer = \"1500ms\"\n"
          "rtp_retransmit_timer = \"40ms\"\nrtp_retry_limit = 12\naccept_already_verified = true\n");
  NetworkConfig config;
  ConfigError error;
  ASSERT_TRUE(load_network_config(path, config, error)) << error.message;
  ASSERT_EQ(config.links.size(), 2u);
  const LinkConfig& plain = config.links[0];
  // The kind in the file becomes these flags; a link of one kind must not also carry the flag of
  // the other.
  EXPECT_TRUE(plain.hpr_ip);
  EXPECT_FALSE(plain.x25);
  EXPECT_EQ(plain.first.address, "127.0.0.2");
  // Neither the address nor a first_port key gives a port, so the built-in 12000 applies.
  EXPECT_EQ(plain.first.first_port, 12000);
  EXPECT_EQ(plain.second.address, "127.0.0.3");
  EXPECT_EQ(plain.second.first_port, 13000);
  // This kind of link has no secret file; giving one is an error, as a row further down shows.
  EXPECT_TRUE(plain.secret_file.empty());
  // The settings L1 leaves out are compared with a fresh struct and not with numbers, so the test
  // does not fix what those defaults are.
  const hpr::LinkSettings defaults;
  EXPECT_EQ(plain.hpr.sap, defaults.sap);
  EXPECT_EQ(plain.hpr.max_btu, defaults.max_btu);
  EXPECT_EQ(plain.hpr.ldlc.liveness_timer, defaults.ldlc.liveness_timer);
  EXPECT_EQ(plain.hpr.rtp.alive_timer, defaults.rtp.alive_timer);
  // Must be asked for in the file; leaving the key out means no.
  EXPECT_FALSE(plain.hpr.accept_already_verified);

  const LinkConfig& tuned = config.links[1];
  // Both ends have the same port by different ways: the first from its own address, the second
  // from the link's first_port because its address has none.
  EXPECT_EQ(tuned.first.first_port, 14000);
  EXPECT_EQ(tuned.second.first_port, 14000);
  // Passes the rule that a SAP is even; the table below has 5 as the refused case.
  EXPECT_EQ(tuned.hpr.sap, 8);
  // The upper end of the allowed range 768-4095, which must itself be accepted.
  EXPECT_EQ(tuned.hpr.max_btu, 4095);
  EXPECT_EQ(tuned.hpr.ldlc.retry_timer, std::chrono::milliseconds(250));
  EXPECT_EQ(tuned.hpr.ldlc.retry_count, 4u);
  // A bare 3 is in seconds here too, next to timers written in milliseconds.
  EXPECT_EQ(tuned.hpr.ldlc.liveness_timer, std::chrono::seconds(3));
  // This timer and the retransmit timer below accept less than the 100 ms that is the least for
  // rtp_alive_timer, so the ranges differ from timer to timer.
  EXPECT_EQ(tuned.hpr.ldlc.restart_delay, std::chrono::milliseconds(20));
  EXPECT_EQ(tuned.hpr.rtp.alive_timer, std::chrono::milliseconds(1500));
  EXPECT_EQ(tuned.hpr.rtp.retransmit_timer, std::chrono::milliseconds(40));
  EXPECT_EQ(tuned.hpr.rtp.retry_limit, 12u);
  EXPECT_TRUE(tuned.hpr.accept_already_verified);
}

// Users are kept with the hash of their password, which the password matches and nothing else
// does; a TP may require conversation security.
TEST_F(ConfigTest, UsersAndTheProgramsThatRequireConversationSecurity) {
  // The hash is made here and pasted into the file text, so the test ties the two sides together:
  // what user_password_hash produces must be a form the loader accepts and the password check can
  // match.
  const std::string hash = user_password_hash("Secret 1", 1000);
  ASSERT_TRUE(is_user_password_hash(hash));
  EXPECT_NE(user_password_hash("Secret 1", 1000), hash);  // a new salt each time
  // Both TPs use start = "queue", which lets them go without a command. They differ only in
  // conversation_security, so the flags checked below can come from nothing else.
  const std::string path = write(
      "users.toml", std::string(kHead) +
                        "[[nodes.NODEA.tps]]\nname = \"GUARDED\"\nstart = \"queue\"\n"
                        "conversation_security = \"required\"\n"
                        "[[nodes.NODEA.tps]]\nname = \"OPEN\"\nstart = \"queue\"\n"
                        "[[nodes.NODEA.users]]\nname = \"alice\"\npassword_hash = \"" +
                        hash + "\"\n");
  NetworkConfig config;
  ConfigError error;
  ASSERT_TRUE(load_network_config(path, config, error)) << error.message;
  const NodeConfig& node = config.nodes[0];
  EXPECT_TRUE(node.find_tp("GUARDED")->security_required);
  // Leaving conversation_security out means that it is not required.
  EXPECT_FALSE(node.find_tp("OPEN")->security_required);
  ASSERT_NE(node.find_user("alice"), nullptr);
  EXPECT_TRUE(user_password_accepted(node, "alice", "Secret 1"));
  // One letter in another case is enough to be refused.
  EXPECT_FALSE(user_password_accepted(node, "alice", "secret 1"));
  EXPECT_FALSE(user_password_accepted(node, "alice", ""));
  // The password is right but the user does not exist: a password counts only together with its
  // own user's name.
  EXPECT_FALSE(user_password_accepted(node, "bob", "Secret 1"));
}

// Covers two things a started node depends on: a network file named relative to the current
// folder, and the runtime folder taken from XDG_RUNTIME_DIR when the program's own variable is not
// set.
TEST_F(ConfigTest, RelativeFileNameAndRuntimeDirFromXdg) {
  // SetUp has set this variable, and it has to go for the other one to be used. TearDown may
  // remove it again without harm.
  unsetenv("TAVRIN_RUNTIME_DIR");
  setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  write("plain.toml", "[network]\nid = \"NET1\"\n[nodes.N1]\n[[nodes.N1.lus]]\nname = \"L1\"\n");
  // The current folder belongs to the whole process, and TearDown deletes the one entered next, so
  // the old one is kept to go back to.
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  NetworkConfig config;
  ConfigError error;
  // The result is stored and asserted only after the folder and the environment are restored: a
  // failing ASSERT leaves the function at once and would skip that.
  const bool ok = load_network_config("net/plain.toml", config, error);
  fs::current_path(previous);
  unsetenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(ok) << error.message;
  // The name is kept as it was given and not made absolute.
  EXPECT_EQ(config.file, "net/plain.toml");
  // Under XDG_RUNTIME_DIR the program has its own "tavrin" folder, with the usual state/NODE below
  // it. The last part is the node's name N1, not that of its LU L1.
  EXPECT_EQ(config.nodes[0].state_dir, "/run/user/4242/tavrin/state/N1");
}

// The two messages have no line number between the file name and the reason, since the errors
// concern the file as a whole.
TEST_F(ConfigTest, UnreadableFileNamesTheFile) {
  NetworkConfig config;
  ConfigError error;
  const std::string missing = (dir_ / "net" / "missing.toml").string();
  EXPECT_FALSE(load_network_config(missing, config, error));
  // The reason at the end is the system's own text for a file that does not exist.
  EXPECT_EQ(error.message, missing + ": cannot read: No such file or directory");
  // A folder exists but holds no text to parse, so it gets a reason of its own instead of a
  // puzzling syntax error.
  EXPECT_FALSE(load_network_config((dir_ / "net").string(), config, error));
  EXPECT_EQ(error.message, (dir_ / "net").string() + ": cannot read: it is a folder");
}

// A bad file is the head below (lines 1-5) and the row's text from line 6, unless the row gives
// the whole file.

struct BadFile {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  // Null in the rows that give a whole file, where it is not looked at.
  const char* tail;      // appended to kHead
  const char* whole;     // or the whole file when not null
  // Starts with the line number, so the line is checked too. Often just the start of the message,
  // enough to tell it from others.
  const char* expected;  // substring of the message, after "<file>:"
};

const BadFile kBadFiles[] = {
    {"SyntaxError", "[[nodes.NODEA.modes]]\nname = \"#INTER\nsession_limit = 8\n", nullptr, "7: "},
    {"DuplicateTomlKey", "name = \"X\"\n", nullptr, "6: "},
    {"UnknownTopLevelKey", nullptr, "[network]\nid = \"NET1\"\n[nodez.NODEA]\n",
     "3: network file: unknown key \"nodez\""},
    {"UnknownNodeKey",
     "[nodes.NODEB]\natach_manager = \"stopped\"\n[[nodes.NODEB.lus]]\nname = \"NODEB\"\n", nullptr,
     "7: nodes.NODEB: unknown key \"atach_manager\""},
    {"UnknownKeyBeforeMissingOne", "[[nodes.NODEA.partners]]\nalias = \"P\"\nnmae = \"NET1.X\"\n",
     nullptr, "8: nodes.NODEA.partners[0]: unknown key \"nmae\""},
    {"MissingNetwork", nullptr, "[nodes.NODEA]\n[[nodes.NODEA.lus]]\nname = \"NODEA\"\n",
     " missing [network]"},
    {"BadNetworkId", nullptr,
     "[network]\nid = \"net1\"\n[nodes.N]\n[[nodes.N.lus]]\nname = \"L\"\n",
     "2: network.id: \"net1\" is not a network ID"},
    {"NoNodes", nullptr, "[network]\nid = \"NET1\"\n", " the network file defines no node"},
    {"NodeWithoutLus", "[nodes.NODEB]\ndisplay_level = \"older\"\n", nullptr,
     "6: nodes.NODEB: a node needs at least one LU"},
    {"BadNodeName", "[nodes.\"NODE/B\"]\n[[nodes.\"NODE/B\".lus]]\nname = \"NODEB\"\n", nullptr,
     "6: \"NODE/B\" is not a node name"},
    {"WrongType", "[[nodes.NODEA.modes]]\nname = \"#INTER\"\nsession_limit = \"8\"\n", nullptr,
     "8: nodes.NODEA.modes[0].session_limit: an integer is needed, not a string"},
    {"FloatForInteger", "[[nodes.NODEA.modes]]\nname = \"#INTER\"\nsession_limit = 8.0\n", nullptr,
     "8: nodes.NODEA.modes[0].session_limit: an integer is needed, not a floating-point"},
    {"OutOfRange", "[[nodes.NODEA.modes]]\nname = \"#INTER\"\nsession_limit = 0\n", nullptr,
     "8: nodes.NODEA.modes[0].session_limit: 0 is out of range (1-32767)"},
    {"LusNotAnArrayOfTables", "[nodes.NODEB]\nlus = \"NODEB\"\n", nullptr,
     "7: nodes.NODEB.lus: an array of tables ([[...]]) is needed, not a string"},
    {"MissingRequired", "[[nodes.NODEA.partners]]\nalias = \"ENLU\"\n", nullptr,
     "6: nodes.NODEA.partners[0]: missing name"},
    {"LowerCaseLuName", "[[nodes.NODEA.lus]]\nname = \"nodeb\"\ndefault = true\n", nullptr,
     "7: nodes.NODEA.lus[1].name: \"nodeb\" is not an LU name (1-8 of A-Z 0-9 $ # @)"},
    {"LuNameTooLong", "[[nodes.NODEA.lus]]\nname = \"NODEABCDE\"\ndefault = true\n", nullptr,
     "7: nodes.NODEA.lus[1].name: \"NODEABCDE\" is not an LU name"},
    {"LuNameWithNetworkId", "[[nodes.NODEA.lus]]\nname = \"NET1.NODEB\"\ndefault = true\n", nullptr,
     "7: nodes.NODEA.lus[1].name: \"NET1.NODEB\": a local LU name is written without"},
    {"BadAliasCharacter",
     "[[nodes.NODEA.lus]]\nname = \"NODEB\"\nalias = \"NO-B\"\ndefault = true\n", nullptr,
     "8: nodes.NODEA.lus[1].alias: \"NO-B\" is not an LU alias (1-8 of A-Z a-z 0-9 $ # @)"},
    {"EmptyAlias", "[[nodes.NODEA.partners]]\nalias = \"\"\nname = \"NET1.NODEA\"\n", nullptr,
     "7: nodes.NODEA.partners[0].alias: \"\" is not a partner LU alias"},
    {"DuplicateLuAlias",
     "[[nodes.NODEA.lus]]\nname = \"NODEB\"\nalias = \"NODEA\"\ndefault = true\n", nullptr,
     "8: nodes.NODEA.lus[1].alias: LU alias \"NODEA\" is already defined at line 5"},
    {"DuplicateLuNameAcrossNodes", "[nodes.NODEB]\n[[nodes.NODEB.lus]]\nname = \"NODEA\"\n",
     nullptr, "8: nodes.NODEB: LU name \"NODEA\" is already an LU of node NODEA (line 5)"},
    {"TwoDefaultLus", "default = true\n[[nodes.NODEA.lus]]\nname = \"NODEB\"\ndefault = true\n",
     nullptr, "9: nodes.NODEA: only one LU can be the default (the first is at line 6)"},
    {"NoDefaultAmongSeveral", "[[nodes.NODEA.lus]]\nname = \"NODEB\"\n", nullptr,
     "3: nodes.NODEA: one of the node's LUs must be marked default = true"},
    {"DuplicateMode",
     "[[nodes.NODEA.modes]]\nname = \"#INTER\"\n[[nodes.NODEA.modes]]\nname = \"#INTER\"\n",
     nullptr, "9: nodes.NODEA.modes[1].name: mode \"#INTER\" is already defined at line 7"},
    {"DuplicatePartnerAlias",
     "[[nodes.NODEA.partners]]\nalias = \"P\"\nname = \"NET1.NODEA\"\n"
     "[[nodes.NODEA.partners]]\nalias = \"P\"\nname = \"NET1.NODEA\"\n",
     nullptr, "10: nodes.NODEA.partners[1].alias: partner LU alias \"P\" is already defined"},
    {"PartnerAliasIsLocalAlias",
     "[[nodes.NODEA.partners]]\nalias = \"NODEA\"\nname = \"NET1.NODEA\"\n", nullptr,
     "7: nodes.NODEA.partners[0].alias: partner LU alias \"NODEA\" is also the alias"},
    {"PartnerNotQualified", "[[nodes.NODEA.partners]]\nalias = \"P\"\nname = \"ENLU\"\n", nullptr,
     "8: nodes.NODEA.partners[0].name: \"ENLU\" is not a fully qualified LU name"},
    {"PartnerNodeUnknowable", "[[nodes.NODEA.partners]]\nalias = \"P\"\nname = \"NET1.NOWHERE\"\n",
     nullptr, "8: nodes.NODEA.partners[0]: no node of network NET1 has the LU \"NET1.NOWHERE\""},
    {"PartnerOtherNetwork", "[[nodes.NODEA.partners]]\nalias = \"P\"\nname = \"NET2.NODEA\"\n",
     nullptr, "8: nodes.NODEA.partners[0]: no node of network NET1 has the LU \"NET2.NODEA\""},
    {"PartnerNodeUnknown",
     "[[nodes.NODEA.partners]]\nalias = \"P\"\nname = \"NET1.NODEA\"\nnode = \"NODEX\"\n", nullptr,
     "9: nodes.NODEA.partners[0]: unknown node \"NODEX\""},
    {"PartnerNodeWrong",
     "[[nodes.NODEA.partners]]\nalias = \"P\"\nname = \"NET1.NODEA\"\nnode = \"NODEB\"\n"
     "[nodes.NODEB]\n[[nodes.NODEB.lus]]\nname = \"NODEB\"\n",
     nullptr, "9: nodes.NODEA.partners[0]: node NODEB has no LU \"NET1.NODEA\""},
    {"TpNameWithBlank", "[[nodes.NODEA.tps]]\nname = \"NOTE POST\"\nstart = \"queue\"\n", nullptr,
     "7: nodes.NODEA.tps[0].name: \"NOTE POST\" is not a TP name"},
    {"TpNameTooLong",
     "[[nodes.NODEA.tps]]\nname = "
     "\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"\n"
     "start = \"queue\"\n",
     nullptr, "7: nodes.NODEA.tps[0].name: \"AAAAAAAA"},
    // A TP's name is also the name of its log file in the state folder: nothing that leads out.
    {"TpNameLeadingOutOfTheStateFolder",
     "[[nodes.NODEA.tps]]\nname = \"a/../../../tmp/X\"\ncommand = \"x\"\n", nullptr,
     "7: nodes.NODEA.tps[0].name: \"a/../../../tmp/X\" is not a TP name (1-64 printable "
     "characters, no blank or /)"},
    {"TpNameOfOneSlash", "[[nodes.NODEA.tps]]\nname = \"/\"\nstart = \"queue\"\n", nullptr,
     "7: nodes.NODEA.tps[0].name: \"/\" is not a TP name"},
    {"TpNameEndingInSlash", "[[nodes.NODEA.tps]]\nname = \"ECHO/\"\nstart = \"queue\"\n",
     nullptr, "7: nodes.NODEA.tps[0].name: \"ECHO/\" is not a TP name"},
    {"SideInfoTpNameWithSlash",
     "[[nodes.NODEA.side_info]]\nsym_dest_name = \"S\"\npartner_lu = \"NET1.NODEA\"\n"
     "mode = \"#INTER\"\ntp_name = \"../T\"\n",
     nullptr, "10: nodes.NODEA.side_info[0].tp_name: \"../T\" is not a TP name"},
    {"TimingsUnknownKey", "[nodes.NODEA.timings]\nhandshake_wait = 5\n", nullptr,
     "7: nodes.NODEA.timings: unknown key \"handshake_wait\""},
    {"TimingsUnknownUnit", "[nodes.NODEA.timings]\nconnect = \"5min\"\n", nullptr,
     "7: nodes.NODEA.timings.connect: \"5min\" is not a wait (digits, then ms or s)"},
    {"TimingsWithoutDigits", "[nodes.NODEA.timings]\nconnect = \"ms\"\n", nullptr,
     "7: nodes.NODEA.timings.connect: \"ms\" is not a wait"},
    {"TimingsFloat", "[nodes.NODEA.timings]\nconnect = 0.5\n", nullptr,
     "7: nodes.NODEA.timings.connect: a wait (seconds, or a string such as \"250ms\" or \"5s\") "
     "is needed, not a floating-point number"},
    {"TimingsTooShort", "[nodes.NODEA.timings]\nhandshake = \"50ms\"\n", nullptr,
     "7: nodes.NODEA.timings.handshake: \"50ms\" is out of range (100 ms to 3600 s)"},
    {"TimingsTooLong", "[nodes.NODEA.timings]\nlink_wait = 3601\n", nullptr,
     "7: nodes.NODEA.timings.link_wait: 3601 is out of range (100 ms to 3600 s)"},
    {"TimingsHugeDigits", "[nodes.NODEA.timings]\nlink_wait = \"99999999999999999999ms\"\n",
     nullptr, "7: nodes.NODEA.timings.link_wait: \"99999999999999999999ms\" is out of range"},
    {"TimingsNegative", "[nodes.NODEA.timings]\nstore_busy = -1\n", nullptr,
     "7: nodes.NODEA.timings.store_busy: -1 is out of range (0 s to 3600 s)"},
    {"TimingsBackoffShrinks", "[nodes.NODEA.timings]\nreconnect_first = \"3s\"\n", nullptr,
     "7: nodes.NODEA.timings.reconnect_first: reconnect_most (2 s) is shorter than "
     "reconnect_first (3 s)"},
    {"LinkDeadAfterInMilliseconds",
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret_file = \"l1.key\"\n"
     "keepalive = \"300ms\"\ndead_after = \"300ms\"\n",
     nullptr,
     "12: links[0].dead_after: dead_after (300 ms) must be longer than keepalive (300 ms)"},
    {"RetentionUnknownKey", "[nodes.NODEA.retention]\ntp_run = 5\n", nullptr,
     "7: nodes.NODEA.retention: unknown key \"tp_run\""},
    {"RetentionNotATable", "[nodes.NODEB]\nretention = 5\n", nullptr,
     "7: nodes.NODEB.retention: a table is needed, not an integer"},
    {"RetentionNoRows", "[nodes.NODEA.retention]\ntp_runs = 0\n", nullptr,
     "7: nodes.NODEA.retention.tp_runs: 0 is out of range (1-100000000)"},
    {"RetentionTooManyFiles", "[nodes.NODEA.retention]\nnode_log_files = 1001\n", nullptr,
     "7: nodes.NODEA.retention.node_log_files: 1001 is out of range (0-1000)"},
    {"RetentionSizeWithoutDigits", "[nodes.NODEA.retention]\ntp_log_size = \"M\"\n", nullptr,
     "7: nodes.NODEA.retention.tp_log_size: \"M\" is not a size (digits, then K, M or G)"},
    {"RetentionSizeUnknownUnit", "[nodes.NODEA.retention]\ntp_log_size = \"10MB\"\n", nullptr,
     "7: nodes.NODEA.retention.tp_log_size: \"10MB\" is not a size"},
    {"RetentionSizeTooSmall", "[nodes.NODEA.retention]\nnode_log_size = 100\n", nullptr,
     "7: nodes.NODEA.retention.node_log_size: 100 is out of range (1024-1099511627776 bytes)"},
    {"RetentionSizeTooLarge", "[nodes.NODEA.retention]\nnode_log_size = \"2000G\"\n", nullptr,
     "7: nodes.NODEA.retention.node_log_size: \"2000G\" is out of range"},
    {"RetentionSizeOverflowing", "[nodes.NODEA.retention]\ntp_log_size = \"999999999999G\"\n",
     nullptr, "7: nodes.NODEA.retention.tp_log_size: \"999999999999G\" is out of range"},
    {"RetentionSizeWrongType", "[nodes.NODEA.retention]\ntp_log_size = true\n", nullptr,
     "7: nodes.NODEA.retention.tp_log_size: a size (bytes, or a string such as \"64K\" or "
     "\"10M\") is needed, not a boolean"},
    {"AttachTpWithoutCommand", "[[nodes.NODEA.tps]]\nname = \"NOTEPOST\"\n", nullptr,
     "6: nodes.NODEA.tps[0]: missing command"},
    {"QueueTpWithCommand",
     "[[nodes.NODEA.tps]]\nname = \"NOTEPOST\"\nstart = \"queue\"\ncommand = \"x\"\n", nullptr,
     "9: nodes.NODEA.tps[0].command: only a TP with start = \"attach\" is started"},
    {"BadStart", "[[nodes.NODEA.tps]]\nname = \"NOTEPOST\"\nstart = \"fork\"\n", nullptr,
     "8: nodes.NODEA.tps[0].start: \"fork\" is neither \"attach\" nor \"queue\""},
    {"UnknownVariable", "[[nodes.NODEA.tps]]\nname = \"T\"\ncommand = \"${HOME}/bin/t\"\n", nullptr,
     "8: nodes.NODEA.tps[0].command: unknown variable ${HOME}"},
    {"UnterminatedVariable", "[[nodes.NODEA.tps]]\nname = \"T\"\ncommand = \"${NODE/bin\"\n",
     nullptr, "8: nodes.NODEA.tps[0].command: unterminated variable"},
    {"BadEnvironmentName",
     "[[nodes.NODEA.tps]]\nname = \"T\"\ncommand = \"t\"\nenvironment = { \"A=B\" = \"1\" }\n",
     nullptr, "9: nodes.NODEA.tps[0].environment: \"A=B\" is not an environment variable name"},
    {"ArgumentNotString", "[[nodes.NODEA.tps]]\nname = \"T\"\ncommand = \"t\"\narguments = [1]\n",
     nullptr, "9: nodes.NODEA.tps[0].arguments[0]: a string is needed, not an integer"},
    {"QueueTimeoutZero",
     "[[nodes.NODEA.tps]]\nname = \"T\"\nstart = \"queue\"\nqueue_timeout = 0\n", nullptr,
     "9: nodes.NODEA.tps[0].queue_timeout: 0 is out of range (1-86400)"},
    {"SideInfoPassword",
     "[[nodes.NODEA.side_info]]\nsym_dest_name = \"S\"\npartner_lu = \"NET1.NODEA\"\n"
     "mode = \"#INTER\"\ntp_name = \"T\"\npassword = \"hunter2\"\n",
     nullptr, "11: nodes.NODEA.side_info[0].password: side-information passwords are never"},
    {"SideInfoBadPartner",
     "[[nodes.NODEA.side_info]]\nsym_dest_name = \"S\"\npartner_lu = \"NET1.\"\n"
     "mode = \"#INTER\"\ntp_name = \"T\"\n",
     nullptr, "8: nodes.NODEA.side_info[0].partner_lu: \"NET1.\" is neither"},
    {"SideInfoDuplicate",
     "[[nodes.NODEA.side_info]]\nsym_dest_name = \"S\"\npartner_lu = \"P\"\nmode = \"M\"\n"
     "tp_name = \"T\"\n[[nodes.NODEA.side_info]]\nsym_dest_name = \"S\"\npartner_lu = \"P\"\n"
     "mode = \"M\"\ntp_name = \"T\"\n",
     nullptr,
     "12: nodes.NODEA.side_info[1].sym_dest_name: side-information entry \"S\" is already"},
    {"UserPassword", "[[nodes.NODEA.users]]\nname = \"alice\"\npassword = \"hunter2\"\n", nullptr,
     "8: nodes.NODEA.users[0].password: a user's password is never written in a network file"},
    {"BadPasswordHash",
     "[[nodes.NODEA.users]]\nname = \"alice\"\npassword_hash = \"sha256:abc\"\n", nullptr,
     "8: nodes.NODEA.users[0].password_hash: a password hash is written"},
    {"UserNameTooLong",
     "[[nodes.NODEA.users]]\nname = \"elevenchars\"\npassword_hash = \"x\"\n", nullptr,
     "7: nodes.NODEA.users[0].name: \"elevenchars\" is not a user name"},
    {"DuplicateUser",
     "[[nodes.NODEA.users]]\nname = \"a\"\npassword_hash = \"pbkdf2-sha256:1000:"
     "00000000000000000000000000000000:"
     "0000000000000000000000000000000000000000000000000000000000000000\"\n"
     "[[nodes.NODEA.users]]\nname = \"a\"\npassword_hash = \"pbkdf2-sha256:1000:"
     "00000000000000000000000000000000:"
     "0000000000000000000000000000000000000000000000000000000000000000\"\n",
     nullptr, "10: nodes.NODEA.users[1].name: user \"a\" is already defined at line 7"},
    {"BadConversationSecurity",
     "[[nodes.NODEA.tps]]\nname = \"T\"\nstart = \"queue\"\nconversation_security = \"yes\"\n",
     nullptr,
     "9: nodes.NODEA.tps[0].conversation_security: \"yes\" is neither \"required\" nor \"none\""},
    {"BadAttachManager", "[nodes.NODEB]\nattach_manager = \"halted\"\n", nullptr,
     "7: nodes.NODEB.attach_manager: \"halted\" is neither \"started\" nor \"stopped\""},
    {"BadDisplayLevel", "[nodes.NODEB]\ndisplay_level = 2\n", nullptr,
     "7: nodes.NODEB.display_level: a string is needed, not an integer"},
    {"NoThreads", "[nodes.NODEB]\nthreads = 0\n", nullptr,
     "7: nodes.NODEB.threads: 0 is out of range (1-16)"},
    {"TooManyThreads", "[nodes.NODEB]\nthreads = 17\n", nullptr,
     "7: nodes.NODEB.threads: 17 is out of range (1-16)"},
    {"ThreadsAsText", "[nodes.NODEB]\nthreads = \"all\"\n", nullptr,
     "7: nodes.NODEB.threads: an integer is needed, not a string"},
    {"UnknownDisplayLevel", "[nodes.NODEB]\ndisplay_level = \"newest\"\n", nullptr,
     "7: nodes.NODEB.display_level: \"newest\" is neither \"new\" nor \"old\""},
    {"InlineManagementKey", "[nodes.NODEB]\nmanagement_key = \"letmein\"\n", nullptr,
     "7: nodes.NODEB.management_key: the management key itself is never written"},
    {"BadManagementKeyHash", "[nodes.NODEB]\nmanagement_key_hash = \"sha256:abc\"\n", nullptr,
     "7: nodes.NODEB.management_key_hash: a management key hash is written"},
    {"SharedStateDir",
     "[nodes.NODEB]\nstate_dir = \"${TAVRIN_RUNTIME_DIR}/state/NODEA/\"\n[[nodes.NODEB.lus]]\n"
     "name = \"NODEB\"\n",
     nullptr, "7: nodes.NODEB: state_dir \"/run/tavrin-test/state/NODEA\" is already the state"},
    {"InlineSecret",
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret = \"s3cr3t\"\n",
     nullptr, "10: links[0].secret: a link's secret is never written in the network file"},
    {"LinkUnknownNode",
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEZ\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret_file = \"l1.key\"\n",
     nullptr, "8: links[0]: unknown node \"NODEZ\""},
    {"LinkNameTooLong",
     "[[links]]\nname = \"LINK12345\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret_file = \"l1.key\"\n",
     nullptr, "7: links[0].name: \"LINK12345\" is not a link name"},
    {"LinkThreeEnds",
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEB\", \"NODEC\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret_file = \"l1.key\"\n",
     nullptr, "8: links[0].nodes: a link has two ends: give exactly two values, not 3"},
    {"LinkToItself",
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEA\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret_file = \"l1.key\"\n",
     nullptr, "8: links[0].nodes[1]: a link joins two different nodes"},
    {"LinkBadAddress",
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:70000\"]\nsecret_file = \"l1.key\"\n",
     nullptr, "9: links[0].addresses[1]: \"127.0.0.1:70000\" is not host:port"},
    {"LinkDeadBeforeKeepalive",
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret_file = \"l1.key\"\n"
     "keepalive = 5\ndead_after = 5\n",
     nullptr, "12: links[0].dead_after: dead_after (5 s) must be longer than keepalive (5 s)"},
    {"LinkDefaultDeadAfterBelowKeepalive",
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret_file = \"l1.key\"\n"
     "keepalive = 20\n",
     nullptr, "11: links[0].keepalive: dead_after (15 s) must be longer than keepalive (20 s)"},
    {"LinkKeepaliveOutOfRange",
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret_file = \"l1.key\"\n"
     "keepalive = 0\n",
     nullptr, "11: links[0].keepalive: 0 is out of range (100 ms to 3600 s)"},
    {"LinkSecretFileWithNode",
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret_file = \"${NODE}.key\"\n",
     nullptr, "10: links[0].secret_file: ${NODE} has no value here"},
    {"DuplicateLinkName",
     "[nodes.NODEB]\n[[nodes.NODEB.lus]]\nname = \"NODEB\"\n[nodes.NODEC]\n[[nodes.NODEC.lus]]\n"
     "name = \"NODEC\"\n"
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret_file = \"l1.key\"\n"
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEC\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:3\"]\nsecret_file = \"l2.key\"\n",
     nullptr, "18: links[1]: link \"L1\" is already defined at line 13"},
    {"SamePairTwice",
     "[nodes.NODEB]\n[[nodes.NODEB.lus]]\nname = \"NODEB\"\n"
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret_file = \"l1.key\"\n"
     "[[links]]\nname = \"L2\"\nnodes = [\"NODEB\", \"NODEA\"]\n"
     "addresses = [\"127.0.0.1:2\", \"127.0.0.1:1\"]\nsecret_file = \"l2.key\"\n",
     nullptr, "16: links[1]: nodes NODEB and NODEA are already joined by link L1"},
    {"TwoNodesOneAddress",
     "[nodes.NODEB]\n[[nodes.NODEB.lus]]\nname = \"NODEB\"\n[nodes.NODEC]\n[[nodes.NODEC.lus]]\n"
     "name = \"NODEC\"\n"
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret_file = \"l1.key\"\n"
     "[[links]]\nname = \"L2\"\nnodes = [\"NODEC\", \"NODEA\"]\n"
     "addresses = [\"LOCALHOST:9\", \"127.0.0.1:2\"]\nsecret_file = \"l2.key\"\n",
     nullptr,
     "20: links[1]: address \"127.0.0.1:2\" is already where node NODEB listens (line 15)"},
    {"X25NameTwiceOnANode",
     "[nodes.NODEB]\n[[nodes.NODEB.lus]]\nname = \"NODEB\"\n[nodes.NODEC]\n[[nodes.NODEC.lus]]\n"
     "name = \"NODEC\"\n"
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret_file = \"l1.key\"\n"
     "kind = \"x25\"\nx25_name = \"PHYS1\"\nx25_kind = 2\n"
     "[[links]]\nname = \"L2\"\nnodes = [\"NODEA\", \"NODEC\"]\n"
     "addresses = [\"127.0.0.1:3\", \"127.0.0.1:4\"]\nsecret_file = \"l2.key\"\n"
     "kind = \"x25\"\nx25_name = \"PHYS1\"\nx25_kind = 2\n",
     nullptr, "21: links[1]: x25_name \"PHYS1\" is already the X.25 link L1 of node NODEA"},
    // hpr-ip links: IPv4 ends with room for five ports, no secret, values in range.
    {"HprIpKindUnknown",
     "[[links]]\nname = \"L1\"\nkind = \"hpr\"\nnodes = [\"NODEA\", \"NODEB\"]\n", nullptr,
     "8: links[0].kind: \"hpr\" is not a link kind (tcp, x25 or hpr-ip)"},
    {"HprIpHostName",
     "[[links]]\nname = \"L1\"\nkind = \"hpr-ip\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"localhost\", \"127.0.0.3\"]\n",
     nullptr,
     "10: links[0].addresses[0]: \"localhost\" is not an IPv4 address, alone or with the first "
     "of its five ports (a.b.c.d or a.b.c.d:port, port 1-65531)"},
    {"HprIpAddressPartTooLarge",
     "[[links]]\nname = \"L1\"\nkind = \"hpr-ip\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.2\", \"127.0.0.256\"]\n",
     nullptr, "10: links[0].addresses[1]: \"127.0.0.256\" is not an IPv4 address"},
    {"HprIpPortsPastTheLast",
     "[[links]]\nname = \"L1\"\nkind = \"hpr-ip\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.2:65532\", \"127.0.0.3\"]\n",
     nullptr, "10: links[0].addresses[0]: \"127.0.0.2:65532\" is not an IPv4 address"},
    {"HprIpFirstPortPastTheLast",
     "[[links]]\nname = \"L1\"\nkind = \"hpr-ip\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.2\", \"127.0.0.3\"]\nfirst_port = 65532\n",
     nullptr, "11: links[0].first_port: 65532 is out of range (1-65531)"},
    {"HprIpBothEndsOnOnePortRun",
     "[[links]]\nname = \"L1\"\nkind = \"hpr-ip\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.2\", \"127.0.0.2:12004\"]\n",
     nullptr,
     "10: links[0].addresses[1]: the two ends of an hpr-ip link need their own address or five "
     "ports each"},
    {"HprIpWithSecret",
     "[[links]]\nname = \"L1\"\nkind = \"hpr-ip\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.2\", \"127.0.0.3\"]\nsecret_file = \"l1.key\"\n",
     nullptr, "11: links[0].secret_file: only a link of kind tcp or x25 has secret_file"},
    {"HprIpKeysOnATcpLink",
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret_file = \"l1.key\"\nmax_btu = 2000\n",
     nullptr, "11: links[0].max_btu: only a link of kind hpr-ip has max_btu"},
    {"HprIpOddSap",
     "[[links]]\nname = \"L1\"\nkind = \"hpr-ip\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.2\", \"127.0.0.3\"]\nsap = 5\n",
     nullptr, "11: links[0].sap: 5 is not an even SAP"},
    {"HprIpBtuTooSmall",
     "[[links]]\nname = \"L1\"\nkind = \"hpr-ip\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.2\", \"127.0.0.3\"]\nmax_btu = 512\n",
     nullptr, "11: links[0].max_btu: 512 is out of range (768-4095)"},
    {"HprIpTimerTooShort",
     "[[links]]\nname = \"L1\"\nkind = \"hpr-ip\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.2\", \"127.0.0.3\"]\nrtp_alive_timer = \"5ms\"\n",
     nullptr, "11: links[0].rtp_alive_timer: \"5ms\" is out of range (100 ms to 3600 s)"},
    {"HprIpRetriesZero",
     "[[links]]\nname = \"L1\"\nkind = \"hpr-ip\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.2\", \"127.0.0.3\"]\nldlc_retry_count = 0\n",
     nullptr, "11: links[0].ldlc_retry_count: 0 is out of range (1-100)"},
    {"HprIpPortsOfAnotherNode",
     "[nodes.NODEB]\n[[nodes.NODEB.lus]]\nname = \"NODEB\"\n[nodes.NODEC]\n[[nodes.NODEC.lus]]\n"
     "name = \"NODEC\"\n"
     "[[links]]\nname = \"L1\"\nkind = \"hpr-ip\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.2\", \"127.0.0.3\"]\n"
     "[[links]]\nname = \"L2\"\nkind = \"hpr-ip\"\nnodes = [\"NODEC\", \"NODEA\"]\n"
     "addresses = [\"127.0.0.3:12004\", \"127.0.0.2\"]\n",
     nullptr,
     "21: links[1]: the UDP ports 127.0.0.3:12004-12008 overlap those of node NODEB (line 16)"},
    {"X25NameOnATcpLink",
     "[nodes.NODEB]\n[[nodes.NODEB.lus]]\nname = \"NODEB\"\n"
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\nsecret_file = \"l1.key\"\n"
     "x25_name = \"PHYS1\"\n",
     nullptr, "14: links[0].x25_name: only a link of kind x25 has an x25_name"},
};

// GoogleTest finds this function through the type's namespace and prints the row's name; without
// it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const BadFile& row, std::ostream* out) { *out << row.name; }

// Joins the folder and environment of ConfigTest with GetParam(), so SetUp and TearDown run anew
// for each row.
class BadFileTest : public ConfigTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFileTest, IsRefusedWithFileLineAndReason) {
  const BadFile& row = GetParam();
  // A whole file takes precedence; the tail is added to the head only when there is none, so the
  // null tail of such a row is never used to build a string.
  const std::string text = row.whole != nullptr ? row.whole : std::string(kHead) + row.tail;
  const std::string path = write("bad.toml", text);
  NetworkConfig config;
  // A mark that is not in the file: if the loader wrote to `config` before it found the error, the
  // mark would be gone.
  config.network_id = "UNTOUCHED";
  ConfigError error;
  EXPECT_FALSE(load_network_config(path, config, error));
  EXPECT_NE(error.message.find(path + ":" + row.expected), std::string::npos)
      << "message: " << error.message << "\nexpected: " << path << ":" << row.expected;
  EXPECT_EQ(config.network_id, "UNTOUCHED");  // nothing is filled in from a bad file
}

// A huge value (10 MB here) is shown cut in the error, wherever in the file it stands.
struct HugeValue {
  // Used for the test's name, under the same rules as in BadFile.
  const char* name;
  const char* text;  // '@' stands for the huge value
};

// Each row puts the value in another place that ends up in a message: a value in quotes, a table
// name in a path, an unknown key or a variable's name. Each text needs its '@', because the test
// replaces the first one it finds and an absent one would make the replacement throw.
const HugeValue kHugeValues[] = {
    {"NetworkId", "[network]\nid = \"@\"\n"},
    {"LuName", "[network]\nid = \"NET1\"\n[nodes.NODEA]\n[[nodes.NODEA.lus]]\nname = \"@\"\n"},
    {"NodeName", "[network]\nid = \"NET1\"\n[nodes.\"@\"]\n"},
    {"NodeTableKey", "[network]\nid = \"NET1\"\n[nodes.\"@\"]\nstate_dir = 1\n"},
    {"UnknownKey", "[network]\nid = \"NET1\"\n\"@\" = 1\n"},
    {"UnknownVariable", "[network]\nid = \"NET1\"\n[nodes.NODEA]\nstate_dir = \"${@}\"\n"},
    {"UnterminatedVariable", "[network]\nid = \"NET1\"\n[nodes.NODEA]\nstate_dir = \"${@\"\n"},
    {"StartKind",
     "[network]\nid = \"NET1\"\n[nodes.NODEA]\n[[nodes.NODEA.lus]]\nname = \"NODEA\"\n"
     "[[nodes.NODEA.tps]]\nname = \"T\"\nstart = \"@\"\n"},
    {"LinkAddress",
     "[network]\nid = \"NET1\"\n[nodes.NODEA]\n[[nodes.NODEA.lus]]\nname = \"NODEA\"\n"
     "[[links]]\nname = \"L1\"\nnodes = [\"NODEA\", \"NODEB\"]\n"
     "addresses = [\"@\", \"127.0.0.1:2\"]\nsecret_file = \"l1.key\"\n"},
    {"Wait", "[network]\nid = \"NET1\"\n[nodes.NODEA]\n[[nodes.NODEA.lus]]\nname = \"NODEA\"\n"
             "[nodes.NODEA.timings]\nconnect = \"@\"\n"},
};

// Prints the row's name for the same reason as the PrintTo above.
void PrintTo(const HugeValue& row, std::ostream* out) { *out << row.name; }

class HugeValueTest : public ConfigTest, public ::testing::WithParamInterface<HugeValue> {};

// Guards against an error that repeats the whole input, which would flood a log or a terminal.
TEST_P(HugeValueTest, IsCutInTheError) {
  // V needs no escaping and is a single byte, so the cut falls exactly at the limit and the shown
  // part is easy to recognise.
  const std::string huge(10 * 1024 * 1024, 'V');
  std::string text = GetParam().text;
  // Replaces the one character '@' by all ten megabytes; the quotes around it in the row stay.
  text.replace(text.find('@'), 1, huge);
  const std::string path = write("huge.toml", text);
  NetworkConfig config;
  ConfigError error;
  ASSERT_FALSE(load_network_config(path, config, error));
  // The allowance of 300 covers the 60 bytes shown, the place in the file and the wording. The
  // path is added because its length depends on the temporary folder. The failure output is cut as
  // well, or a failing row would itself print the ten megabytes.
  EXPECT_LT(error.message.size(), path.size() + 300) << error.message.substr(0, 400);
  // A short message alone could also mean that the value was left out; this shows that its
  // beginning is there, with the dots right behind it.
  EXPECT_NE(error.message.find("VVVV..."), std::string::npos) << error.message.substr(0, 400);
}

// Makes one test of each row, named like Rows/HugeValueTest.IsCutInTheError/NetworkId. Without the
// function that follows, the rows would be numbered and a failure would be harder to find.
INSTANTIATE_TEST_SUITE_P(Rows, HugeValueTest, ::testing::ValuesIn(kHugeValues),
                         [](const ::testing::TestParamInfo<HugeValue>& row) {
                           return std::string(row.param.name);
                         });

// A value of up to 60 characters is shown whole.
TEST_F(ConfigTest, ValuesOfSixtyCharactersAreShownWhole) {
  // Sixty letters are far too long for a network ID, which is what makes the loader quote the
  // value in an error.
  const std::string path = write("long.toml", "[network]\nid = \"" + std::string(60, 'W') + "\"\n");
  NetworkConfig config;
  ConfigError error;
  ASSERT_FALSE(load_network_config(path, config, error));
  // The closing quote has to follow the sixtieth W at once; a cut value would have three dots
  // before it and its size behind.
  EXPECT_NE(error.message.find("\"" + std::string(60, 'W') + "\" is not"), std::string::npos)
      << error.message;
}

// The prefix Rows can be used again because the suite's name follows it, as in
// Rows/BadFileTest.IsRefusedWithFileLineAndReason/SyntaxError. A row added to the table becomes a
// test without further change, and one row can be run alone by its name.
INSTANTIATE_TEST_SUITE_P(Rows, BadFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFile>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace tavrin::config
