// DOCFETCH and DOCVAULT end to end: real nodes, the real programs, the demo network (DOCFETCH on
// NODEA, DOCVAULT started by ENLU's attach manager through the side information CPICSVR).
//
// DOCXFER_E2E_ONE_NODE=1 runs the same tests on a network of one node, ENLU, whose default LU
// NODEA allocates to its second LU ENLU: the programs' part without the links between nodes.
// The catalogue-unavailable tests always use such a network of their own, with the uncatalogued
// builds of both programs.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "test_network.h"
#include "random_file.h"

namespace {

namespace fs = std::filesystem;
using tavrin::test::RunOptions;
using tavrin::test::RunResult;
using tavrin::test::TestNetwork;

// What a run shows once it has reached the receiving stage. Tests of failures before that stage
// spell out the first line themselves, because "Bytes received:" must not appear there.
const std::string kBanner = "\nCPI-C  Sample Requester Program.\r\n\nBytes received:\r\n";
const std::string kComplete = "\n\nCPI-C  Sample Program Function Complete.\r\n";

// One node carrying both LUs. The DOCVAULT command is filled in.
std::string one_node_network(const std::string& docvault_command) {
  // The raw string is interrupted once, to put the command between the quotes. It is inserted as
  // it stands, so it must not contain quotes or backslashes.
  return R"([network]
id = "NET1"

[nodes.ENLU]
attach_manager = "started"

[[nodes.ENLU.lus]]
alias = "NODEA"
name = "NODEA"
default = true

[[nodes.ENLU.lus]]
alias = "ENLU"
name = "ENLU"

[[nodes.ENLU.modes]]
name = "#INTER"
session_limit = 8

[[nodes.ENLU.side_info]]
sym_dest_name = "CPICSVR"
partner_lu = "NET1.ENLU"
mode = "#INTER"
tp_name = "DOCVAULT"

[[nodes.ENLU.tps]]
name = "DOCVAULT"
command = ")" + docvault_command + R"("
directory = "${TAVRIN_RUNTIME_DIR}/work/ENLU"
seed = "samples/ENLU"
)";
}

// Only the exact value 1 selects the single node; an unset variable, "0" or "true" keeps the demo
// network.
bool one_node() {
  const char* value = std::getenv("DOCXFER_E2E_ONE_NODE");
  return value != nullptr && std::string(value) == "1";
}

// Ends the digest, frees the context and gives the digest in hexadecimal.
std::string hex_digest(EVP_MD_CTX* context) {
  // Large enough for any digest OpenSSL gives; length says how many bytes were really filled, 32
  // for SHA-256.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  std::string hex;
  // Two digits and the closing zero byte. The %02x keeps leading zeros, so a byte of 10 becomes
  // "0a" and the text always has two characters per byte.
  char byte[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

std::string sha256_of_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // "missing" can never equal a hexadecimal digest, so comparing an absent file with one that
  // exists fails as an ordinary check.
  if (!in) return "missing";
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  std::vector<char> chunk(1 << 20);
  // The last read normally comes up short and ends the loop, but its bytes still count: gcount()
  // gives the number really read, which is 0 for an empty file.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    EVP_DigestUpdate(context, chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  return hex_digest(context);
}

// Whether two files hold the same bytes (both missing is not the same).
bool same_contents(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  if (!first || !second) return false;
  std::vector<char> one(1 << 20);
  std::vector<char> other(one.size());
  while (first && second) {
    first.read(one.data(), static_cast<std::streamsize>(one.size()));
    second.read(other.data(), static_cast<std::streamsize>(other.size()));
    if (first.gcount() != second.gcount() ||
        std::memcmp(one.data(), other.data(), static_cast<std::size_t>(first.gcount())) != 0) {
      return false;
    }
  }
  return !first && !second;
}

// The running counts DOCFETCH prints for a file: each data record of up to 31920 bytes arrives in
// pieces of at most 30920.
std::string expected_counts(std::uint64_t size) {
  std::string counts;
  std::uint64_t total = 0;
  for (std::uint64_t left = size; left > 0;) {
    const std::uint64_t record = std::min<std::uint64_t>(left, 31920);
    // The splitting starts anew with each record, so the pieces of two records never merge. For
    // 40000 bytes the records are 31920 and 8080, the pieces 30920, 1000 and 8080, and the counts
    // 30920, 31920 and 40000. An empty file gives no count at all.
    for (std::uint64_t piece_left = record; piece_left > 0;) {
      const std::uint64_t piece = std::min<std::uint64_t>(piece_left, 30920);
      total += piece;
      piece_left -= piece;
      counts += std::to_string(total) + "\r";
    }
    left -= record;
  }
  return counts;
}

// `tavrinctl log` wraps a long entry onto continuation lines that begin with four spaces; each
// joined to the line before with one space gives the entry's line back.
std::string joined_log(const std::string& out) {
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Matches five characters, the newline and the four spaces. Four are skipped here and the
    // fifth by the loop's own ++i. A newline without the spaces after it is kept and still
    // separates two entries.
    if (out.compare(i, 5, "\n    ") == 0) {
      joined += ' ';
      i += 4;
    } else {
      joined += out[i];
    }
  }
  return joined;
}

bool log_shows(const TestNetwork& net, const std::string& node, const std::string& text) {
  // DOCVAULT runs as a process of its own and may log after DOCFETCH has ended, so the log is read
  // again for up to ten seconds. It is read at least once, and the text may stand anywhere in it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    if (joined_log(net.ctl({"log", "--node", node}).out).find(text) != std::string::npos) return true;
    ::usleep(100 * 1000);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// All tests of this suite share one network, started once. Files in the server's folder and in
// local_dir_ stay there from test to test, so a new test should use file names that no other test
// uses.
class DocxferE2E : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    net_ = one_node() ? std::make_unique<TestNetwork>(one_node_network("../build/bin/DOCVAULT"))
                      : std::make_unique<TestNetwork>(TestNetwork::demo({"NODEA", "ENLU"}));
    // With one node there is no node called NODEA, only an LU of that name on ENLU, so DOCFETCH
    // has to run on ENLU.
    requester_ = one_node() ? "ENLU" : "NODEA";
  }
  static void TearDownTestSuite() { net_.reset(); }

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a network that did not start
    // is reported with its start log instead of as a series of failed copies.
    ASSERT_TRUE(net_->started()) << net_->start_log();
    local_dir_ = net_->runtime_dir() + "/docfetch-local";
    fs::create_directories(local_dir_);
  }

  // Runs DOCFETCH with local_dir_ as its current folder, so a relative local name ends up there. A
  // copy that may take longer than 30 seconds needs its own timeout.
  RunResult fetch(const std::vector<std::string>& arguments,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) const {
    RunOptions options;
    options.directory = local_dir_;
    options.timeout = timeout;
    return net_->run(requester_, "DOCFETCH", arguments, options);
  }

  std::string server_file(const std::string& name) const {
    return net_->work_dir("ENLU") + "/" + name;
  }

  // Static because SetUpTestSuite fills them before any test object exists; gtest makes a new
  // object for each test.
  static std::unique_ptr<TestNetwork> net_;
  static std::string requester_;
  std::string local_dir_;
};

std::unique_ptr<TestNetwork> DocxferE2E::net_;
std::string DocxferE2E::requester_;

TEST_F(DocxferE2E, SizesAreCopiedExactly) {
  for (const std::uint64_t size : {0ull, 1ull, 30920ull, 30921ull, 31920ull, 31921ull, 63840ull,
                                   3ull * 31920 + 7}) {
    SCOPED_TRACE(size);
    const std::string name = "size-" + std::to_string(size) + ".bin";
    tavrin::test::write_random_file(server_file(name), size);
    const std::string local = local_dir_ + "/" + name;
    const RunResult result = fetch({name, local});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, kBanner + expected_counts(size) + kComplete);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(sha256_of_file(local), sha256_of_file(server_file(name)));
    EXPECT_EQ(fs::file_size(local), size);
  }
}

TEST_F(DocxferE2E, ASampleByItsRelativeNameLandsInTheCurrentFolder) {
  // Without a second argument the remote name serves as the local one too.
  const RunResult result = fetch({"sample.txt"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(sha256_of_file(local_dir_ + "/sample.txt"), sha256_of_file(server_file("sample.txt")));
}

// Long enough that every socket on the way fills many times over, so that sends that go out in
// part and pacing that holds the sender back are all on the path; a tail of its own closes it.
TEST_F(DocxferE2E, ALargeFileIsCopiedExactly) {
  const std::uint64_t size = (128ull << 20) + 7;
  tavrin::test::write_random_file(server_file("large.bin"), size);
  const std::string local = local_dir_ + "/large.bin";
  const auto start = std::chrono::steady_clock::now();
  const RunResult result = fetch({"large.bin", local}, std::chrono::milliseconds(120000));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(result.timed_out);
  EXPECT_TRUE(result.out.ends_with("\r" + std::to_string(size) + "\r" + kComplete));
  EXPECT_TRUE(same_contents(local, server_file("large.bin")));
  RecordProperty("copy_seconds", std::to_string(seconds.count()));
  fs::remove(local);
  fs::remove(server_file("large.bin"));
}

TEST_F(DocxferE2E, MissingRemoteFile) {
  const std::string local = local_dir_ + "/missing.out";
  // Existing contents must survive: DOCFETCH may not empty the local file before it knows that the
  // remote one exists.
  std::ofstream(local) << "contents from before";
  const RunResult result = fetch({"no-such-file.txt", local});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + "\nFile Not Found.\r\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(tavrin::test::read_file(local), "contents from before");
  // The two blanks before 110 are the one after the equals sign and the padding of the code to
  // four characters.
  EXPECT_TRUE(log_shows(*net_, "ENLU",
                        "DOCVAULT  APC0004E: Zolvane return code logged by CPI-C Sample Server =  "
                        "110."));
  // The log file holds both output streams of DOCVAULT, the label from stdout and the code from
  // stderr, so they can be searched as one text.
  EXPECT_TRUE(tavrin::test::wait_for_text(
      net_->state_dir("ENLU") + "/tp-DOCVAULT.log",
      "\nNon-zero return code on Zolvane function call = 110"));
}

// Names that resolve outside DOCVAULT's working folder are answered as missing files: the link
// secrets of the runtime folder among them. No local file is made.
TEST_F(DocxferE2E, NamesOutsideTheServersFolderAreNotFound) {
  if (!one_node()) {
    // The key must really exist, or "File Not Found" would prove nothing about the refusal. The
    // one-node network has no links between nodes, so the check is left out there.
    ASSERT_TRUE(fs::exists(net_->runtime_dir() + "/secrets/LINKAE.key"));
  }
  for (const std::string& remote :
       {std::string("../../secrets/LINKAE.key"), std::string("/etc/passwd"),
        std::string("/proc/self/environ"), net_->runtime_dir() + "/network.toml"}) {
    SCOPED_TRACE(remote);
    const std::string local = local_dir_ + "/outside.out";
    const RunResult result = fetch({remote, local});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, kBanner + "\nFile Not Found.\r\n");
    EXPECT_EQ(result.err, "");
    // The same local name is used for every remote one, so a file made by any of the requests
    // would be noticed.
    EXPECT_FALSE(fs::exists(local));
  }
  // A whole path inside the folder is served.
  const std::string local = local_dir_ + "/whole-path.txt";
  const RunResult result = fetch({server_file("sample.txt"), local});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(sha256_of_file(local), sha256_of_file(server_file("sample.txt")));
}

TEST_F(DocxferE2E, FilespecLimits) {
  const std::string too_long(261, 'x');
  RunResult result = fetch({too_long});
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(result.err, "Remote filespec exceeds maximum allowed.\n");
  EXPECT_EQ(result.out, "");
  result = fetch({"sample.txt", too_long});
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(result.err, "Local filespec exceeds maximum allowed.\n");

  // 260 characters pass; the request record then holds no zero byte and DOCVAULT takes the name
  // up to the end of the record.
  const std::string at_limit = "long/" + std::string(255, 'f');
  ASSERT_EQ(at_limit.size(), 260u);
  tavrin::test::write_random_file(server_file(at_limit), 5000);
  const std::string local = local_dir_ + "/at-limit.bin";
  result = fetch({at_limit, local});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(sha256_of_file(local), sha256_of_file(server_file(at_limit)));
}

TEST_F(DocxferE2E, UsageAndUnknownDestination) {
  RunResult result = fetch({"?"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.err.starts_with("\nUsage:\nDOCFETCH remote_filespec")) << result.err;

  // An empty first argument is no call for the usage: the request goes out and the local open of
  // the empty name fails.
  result = fetch({""});
  EXPECT_EQ(result.exit_code, 87);
  EXPECT_EQ(result.out, "\nCPI-C  Sample Requester Program.\r\n"
                        "\nNon-zero return code on Zolvane function call = \nfilespec = "
                        "\nFile Error - Unable to Open.\r\n");
  EXPECT_EQ(result.err, "87");

  result = fetch({"sample.txt", local_dir_ + "/unknown.out", "NOSUCH"});
  std::smatch match;
  // The match refers to characters inside result.err, so result must not be assigned again while
  // match is in use.
  ASSERT_TRUE(std::regex_match(result.err, match, std::regex("(\\d{8})\nCMINIT \n"))) << result.err;
  EXPECT_NE(result.exit_code, 0);
  // An exit status keeps only the low eight bits of the program's code; a code of 300, for
  // example, would arrive as 44. The check before it makes sure that the remainder is not 0, which
  // would look like success.
  EXPECT_EQ(result.exit_code, std::stoi(match[1]) & 0xFF);
  EXPECT_EQ(result.out, "\nCPI-C  Sample Requester Program.\r\n\nCPI-C ERROR. Return Code = "
                        "\n             CPI-C Verb = ");
}

TEST_F(DocxferE2E, LocalFileThatCannotBeOpened) {
  // The missing folder makes the open fail with 3, while the empty name in the test before gives
  // 87.
  const std::string bad = local_dir_ + "/no-such-folder/x";
  const RunResult result = fetch({"sample.txt", bad});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out, "\nCPI-C  Sample Requester Program.\r\n"
                        "\nNon-zero return code on Zolvane function call = \nfilespec = " + bad +
                            "\nFile Error - Unable to Open.\r\n");
  EXPECT_EQ(result.err, "3");
  // DOCFETCH ended without handing over the permission to send.
  EXPECT_TRUE(log_shows(*net_, "ENLU",
                        "DOCVAULT  APC0012E: Error - Permission to send was not received."));
}

TEST_F(DocxferE2E, DocvaultStartedByHand) {
  // No requester has allocated a conversation to this run, so CMACCP has nothing to accept and the
  // program ends at its first call.
  const RunResult result = net_->run("ENLU", "DOCVAULT");
  EXPECT_EQ(result.exit_code, 25);
  EXPECT_EQ(result.out, "\nCPI-C Sample Server Program.\r\n\nCPI-C ERROR. Return Code = "
                        "\n             CPI-C Verb = ");
  EXPECT_EQ(result.err, "00000025\nCMACCP \n");
  EXPECT_TRUE(log_shows(*net_, "ENLU",
                        "DOCVAULT  APC0014E: CPI-C Error logged by CPI-C Sample Server Prog. Verb "
                        "CMACCP      25 = Conversation RC."));
}

// Both programs built without the catalogue, where no APC.MSG can be found.
class DocxferUncataloguedE2E : public testing::Test {
 protected:
  // The network is an ordinary member, so each test of this class starts its own and ends it
  // again. The directory is fixed when the tests are built and has to hold both programs.
  DocxferUncataloguedE2E()
      : net_(one_node_network(std::string(DOCXFER_UNCATALOGUED_DIR) + "/DOCVAULT")) {}

  // Names DOCFETCH by its path, so that the build without the catalogue runs and not the usual
  // one.
  RunResult fetch(const std::vector<std::string>& arguments) {
    RunOptions options;
    options.directory = net_.runtime_dir();
    return net_.run("ENLU", std::string(DOCXFER_UNCATALOGUED_DIR) + "/DOCFETCH", arguments,
                    options);
  }

  // Builds the two lines shown in place of a message that cannot be looked up. DOCFETCH calls
  // itself "APPC" in them and DOCVAULT "CPI-C"; failure("APPC", 2) ends with "message number =
  // 0002".
  static std::string failure(const char* program_line, int number) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "\n%s Sample Program Error: Unable to process message file"
                  "\nDosGetMessage return code = 0002, message number = %04d",
                  program_line, number);
    return text;
  }

  TestNetwork net_;
};

TEST_F(DocxferUncataloguedE2E, FallbackLinesWithCountsAndCodes) {
  ASSERT_TRUE(net_.started()) << net_.start_log();
  const std::string server = net_.work_dir("ENLU") + "/two-records.bin";
  tavrin::test::write_random_file(server, 40000);
  const std::string local = net_.runtime_dir() + "/two-records.out";
  RunResult result = fetch({"two-records.bin", local});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "30920\r31920\r40000\r\n");
  EXPECT_EQ(result.err, failure("APPC", 2) + failure("APPC", 6) + failure("APPC", 3));
  EXPECT_EQ(sha256_of_file(local), sha256_of_file(server));
  const std::string tp_log = net_.state_dir("ENLU") + "/tp-DOCVAULT.log";
  EXPECT_TRUE(tavrin::test::wait_for_text(
      tp_log, failure("CPI-C", 1) + failure("CPI-C", 5) + "31920\r40000\r40000\r\n" +
                  failure("CPI-C", 3)));

  result = fetch({"no-such-file", net_.runtime_dir() + "/none.out"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, failure("APPC", 2) + failure("APPC", 6) + failure("APPC", 9));
  EXPECT_TRUE(tavrin::test::wait_for_text(tp_log, failure("CPI-C", 7) + "110"));
  EXPECT_TRUE(log_shows(net_, "ENLU", "APC0004E: Zolvane return code logged by CPI-C Sample "
                                      "Server =  110."));
}

}  // namespace
