// PULLDOC end to end on the demo network: the real program on NODEA copies files from the real
// FileServer that ENLU's attach manager starts, over the link between the two nodes. Copies are
// compared by SHA-256; failures are checked by their output and exit code.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "test_network.h"

namespace {

namespace fs = std::filesystem;
using tavrin::test::RunOptions;
using tavrin::test::RunResult;
using tavrin::test::TestNetwork;

// The expected messages begin with the line break that show_message puts before each text, so they
// can be joined in the order of the run.
const std::string kRequester = "\nAPPC Sample Requester Program.\r\n";
const std::string kBytesReceived = "\nBytes received:\r\n";
const std::string kComplete = "\nAPPC Sample Program Function Complete.\r\n";

// A file that cannot be opened gives a text with its path instead of a digest. A comparison with a
// real digest then fails and shows which file was absent.
std::string sha256_of_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "no file " + path;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  std::vector<char> chunk(1 << 20);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // The last read usually comes up short and ends the loop, but its bytes still count, so the
    // length is taken from gcount and not from the chunk size.
    EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, so the byte 0xA5 becomes "a5".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

// A file of `size` bytes that no two offsets of a record repeat alike (a simple LCG stream).
void write_pattern_file(const std::string& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  // Mixing in the size gives each tested size its own starting state, so the files are not simply
  // prefixes of one stream.
  std::uint32_t state = 0x12345678u ^ static_cast<std::uint32_t>(size);
  for (std::uint64_t written = 0; written < size;) {
    // The last chunk is cut to what remains: 61441 bytes take one pass of that length, 100 MiB
    // takes 100 full passes, and size 0 leaves an empty file.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(),
                                                                           size - written));
    for (std::size_t i = 0; i < n; ++i) {
      // The state wraps modulo 2^32. The top byte is used because the low bits of such a generator
      // repeat after short periods.
      state = state * 1664525u + 1013904223u;
      chunk[i] = static_cast<char>(state >> 24);
    }
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    written += n;
  }
}

// Starts one network for the whole suite and gives each test a local folder named after it. The
// server's folder is shared between the tests, so files made there need names that do not collide.
class PulldocE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { net_ = new TestNetwork(TestNetwork::demo({"NODEA", "ENLU"})); }
  static void TearDownTestSuite() {
    delete net_;
    net_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a network
    // that did not start.
    ASSERT_TRUE(net_->started()) << net_->start_log();
    server_dir_ = net_->work_dir("ENLU");
    fs::create_directories(server_dir_);
    local_dir_ = net_->runtime_dir() + "/pulldoc-local/" +
                 testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(local_dir_);
  }

  static RunResult pulldoc(const std::vector<std::string>& args, RunOptions options = {}) {
    // A timeout of exactly 30 seconds is taken as not chosen by the caller and raised to 240
    // seconds, so a test that sets 30 seconds itself also gets the longer one.
    if (options.timeout == std::chrono::milliseconds(30000)) {
      options.timeout = std::chrono::milliseconds(240000);
    }
    return net_->run("NODEA", "PULLDOC", args, options);
  }

  static inline TestNetwork* net_ = nullptr;
  std::string server_dir_;
  std::string local_dir_;
};

TEST_F(PulldocE2e, CopiesEverySizeExactlyByDefaultAliasAndByFullyQualifiedName) {
  // Chosen around the 61440-byte receive buffer: nothing, one byte, exactly full, one byte over,
  // and 104857600 bytes for a long run of receives.
  const std::uint64_t sizes[] = {0, 1, 61440, 61441, 100ull << 20};
  for (const std::uint64_t size : sizes) {
    const std::string name = "pattern-" + std::to_string(size) + ".bin";
    write_pattern_file(server_dir_ + "/" + name, size);
    const std::string original = sha256_of_file(server_dir_ + "/" + name);
    struct Way {
      const char* what;
      std::vector<std::string> partner;
    };
    const Way ways[] = {{"default alias", {}}, {"fully qualified name", {"net1.enlu"}}};
    for (const Way& way : ways) {
      SCOPED_TRACE(name + " by " + way.what);
      const std::string local = local_dir_ + "/" + way.what + "-" + name;
      std::vector<std::string> args = {name, local};
      // The default alias has an empty list, so PULLDOC gets two arguments and picks the partner
      // itself. The other way passes the name in lower case, which also exercises the
      // upper-casing.
      args.insert(args.end(), way.partner.begin(), way.partner.end());
      const RunResult result = pulldoc(args);
      ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(sha256_of_file(local), original);
      EXPECT_EQ(fs::file_size(local), size);
      // Only the start and the end of the output are compared, because the totals in between
      // depend on how the data was split into receives.
      const std::string last_total = size == 0 ? "" : std::to_string(size) + "\r";
      EXPECT_EQ(result.out.substr(0, kRequester.size() + kBytesReceived.size()),
                kRequester + kBytesReceived);
      // Must be an ASSERT: with shorter output the unsigned subtraction below would wrap around.
      ASSERT_GE(result.out.size(), last_total.size() + kComplete.size());
      EXPECT_EQ(result.out.substr(result.out.size() - last_total.size() - kComplete.size()),
                last_total + kComplete);
    }
    // Removed once both ways have copied it, so the large pattern files do not pile up in the
    // server's folder.
    fs::remove(server_dir_ + "/" + name);
  }
}

TEST_F(PulldocE2e, OneArgumentFetchesTheSampleIntoTheCurrentFolder) {
  RunOptions options;
  // With no local name PULLDOC reuses the remote one, which is relative and so lands in the folder
  // the program runs in.
  options.directory = local_dir_;
  const RunResult result = pulldoc({"sample.txt"}, options);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(sha256_of_file(local_dir_ + "/sample.txt"),
            sha256_of_file(tavrin::test::config_dir() + "/samples/ENLU/sample.txt"));
}

TEST_F(PulldocE2e, LongestNamesReachTheServerWhole) {
  // 254 characters wrap the request's count byte to 0; 260 leave no room for its zero byte.
  const std::string wrapped = std::string(250, 'w') + ".txt";
  // 5 + 251 + 4 makes 260 characters. The folder is needed because the file name alone is already
  // 255 characters long, the usual limit for one path component.
  const std::string longest = "long/" + std::string(251, 'n') + ".txt";
  fs::create_directories(server_dir_ + "/long");
  for (const std::string& remote : {wrapped, longest}) {
    SCOPED_TRACE(remote.size());
    // The text holds the length, so the two files differ and a mix-up would show. The temporary
    // stream closes at the end of the statement, so the file is complete before PULLDOC asks for
    // it.
    std::ofstream(server_dir_ + "/" + remote) << "named by " << remote.size() << " characters";
    const std::string local = local_dir_ + "/copy-" + std::to_string(remote.size());
    const RunResult result = pulldoc({remote, local});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(sha256_of_file(local), sha256_of_file(server_dir_ + "/" + remote));
  }
}

TEST_F(PulldocE2e, UnknownAliasIsReportedWithTheAllocateCodes) {
  const std::string local = local_dir_ + "/never.txt";
  const RunResult result = pulldoc({"sample.txt", local, "NOSUCHLU"});
  // This 1 is the primary_rc 0001 itself, not the answer for an unusable service. ALLOCATE fails
  // before the local file is opened, so neither a file nor the "Bytes received" line may appear.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kRequester +
                            "\n  Primary Return Code = 0001\nSecondary Return Code = 00000018"
                            "\n          Verb Opcode = 0100");
  EXPECT_FALSE(fs::exists(local));
}

// A missing file and a name outside FileServer's working folder are answered alike; the local
// file is left as it was, or not made at all.
TEST_F(PulldocE2e, FileTheServerCannotOrMayNotServeEndsWithThePartnersError) {
  // This file really exists, unlike missing.txt, so the equal answers below are not just the
  // result of an absent file.
  fs::create_directories(net_->runtime_dir() + "/work");
  std::ofstream(net_->runtime_dir() + "/work/outside.txt") << "not served";
  const std::string partner_error =
      "\n  Primary Return Code = 000C\nSecondary Return Code = 00000000\n          Verb Opcode = 0B00";
  for (const std::string& remote :
       {std::string("missing.txt"), std::string("../outside.txt"),
        net_->runtime_dir() + "/work/outside.txt", std::string("../../secrets/LINKAE.key")}) {
    SCOPED_TRACE(remote);
    const std::string local = local_dir_ + "/copy.txt";
    // Written again on each pass, so each failed copy has earlier contents that must survive.
    std::ofstream(local) << "an older copy";
    const RunResult result = pulldoc({remote, local});
    // The primary_rc 000C in decimal, answered by the failed receive.
    EXPECT_EQ(result.exit_code, 12) << result.out << result.err;
    EXPECT_EQ(tavrin::test::read_file(local), "an older copy");
    EXPECT_EQ(result.out, kRequester + kBytesReceived + partner_error);
    EXPECT_EQ(result.err, "");
  }
  // Shows that the key file was there to be found, so its refusal was not for want of a file.
  EXPECT_TRUE(fs::exists(net_->runtime_dir() + "/secrets/LINKAE.key"));
  const std::string log = net_->state_dir("ENLU") + "/tp-FileServer.log";
  // The server writes its log in a process of its own, so the text is waited for and not read
  // once.
  EXPECT_TRUE(tavrin::test::wait_for_text(log, "filespec = ../../secrets/LINKAE.key\n"
                                               "Zolvane return code logged by APPC Sample "
                                               "Server = 110."))
      << tavrin::test::read_file(log);

  // With the default local name, a name the server refuses creates no local file.
  RunOptions options;
  options.directory = local_dir_;
  // PULLDOC shows its usage only for a leading '?', so this goes to the server as a filespec.
  const RunResult result = pulldoc({"--help"}, options);
  EXPECT_EQ(result.exit_code, 12);
  EXPECT_FALSE(fs::exists(local_dir_ + "/--help"));
  // The copy.txt of the loop above is still here; any other entry would be a leftover of the
  // failed run.
  for (const auto& entry : fs::directory_iterator(local_dir_)) {
    EXPECT_EQ(entry.path().filename(), "copy.txt");
  }
}

// The usage asks for drive, path and filename: a whole path inside the server's folder is served.
TEST_F(PulldocE2e, AWholePathInsideTheServersFolderIsServed) {
  const std::string local = local_dir_ + "/whole-path.txt";
  const RunResult result = pulldoc({server_dir_ + "/sample.txt", local});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(sha256_of_file(local), sha256_of_file(server_dir_ + "/sample.txt"));
}

// The request has already been sent when the open fails, but receiving has not begun, so the
// "Bytes received" line is absent. The open code 3 is both the exit code and the whole of standard
// error.
TEST_F(PulldocE2e, LocalPathInAMissingFolderEndsWithTheOpenCode) {
  const std::string local = local_dir_ + "/no-such-folder/copy.txt";
  const RunResult result = pulldoc({"sample.txt", local});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out, kRequester + "\nNon-zero return code on Zolvane function call = " +
                            "\nfilespec = " + local + "\nFile Error - Unable to Open.\r\n");
  EXPECT_EQ(result.err, "3");
}

TEST_F(PulldocE2e, NoNodeRunningEndsWithExitCode1) {
  // NODEC is not started in this network.
  const RunResult result = net_->run("NODEC", "PULLDOC", {"sample.txt", local_dir_ + "/x"});
  EXPECT_EQ(result.exit_code, 1);
  // The text belongs to code 0xF004, one of the three that end with 1 whichever verb met it. Only
  // this part is searched for, so the test does not depend on the codes printed before it.
  EXPECT_NE(result.out.find("\n\tEither the Tavrin is not started\n\tor APPC is not loaded.\n"),
            std::string::npos)
      << result.out;
}

}  // namespace
