// PULLDOC's whole run against the scripted fake: the request record, the partner names, every
// verb block as the service receives it, the receive loop and the local file it writes, and each
// way the run ends with its output and exit code.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "pulldoc.h"
#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/conversation_verbs.h"
#include "tavrin/blocks/convert.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/tp_ended.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/byte_order.h"
#include "tavrin/codepage.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin_fake.h"
#include "zolvane/files.h"

namespace {

namespace op = tavrin::op;
namespace rc = tavrin::rc;
using fake::Bytes;
using Names = std::vector<std::string>;

// The four bytes all differ, so a swapped byte order or a partly copied identifier shows up when
// whole blocks are compared.
constexpr std::uint32_t kConvId = 0x01020304;
const std::string kRequester = "\nAPPC Sample Requester Program.\r\n";
// Printed once the local file has been opened and before any total: the run that receives an empty
// file shows it, the run whose open fails does not.
const std::string kBytesReceived = "\nBytes received:\r\n";
const std::string kComplete = "\nAPPC Sample Program Function Complete.\r\n";

// The first CONVERT is for the tp_name of TP_STARTED, the next two for the mode_name and tp_name
// of ALLOCATE. The order matters beyond a plain comparison, because tests cut this list from its
// end: dropping three names leaves the run up to SEND_DATA, dropping two leaves it up to
// RECEIVE_AND_WAIT. It holds for a partner given by alias; a fully qualified name brings CONVERTs
// of its own.
const Names kVerbsOfACopy = {"CONVERT",  "TP_STARTED",       "CONVERT",   "CONVERT", "ALLOCATE",
                             "SEND_DATA", "RECEIVE_AND_WAIT", "CONFIRMED", "TP_ENDED"};

// Reads in binary, so line ends are compared as they were written. A file that does not exist
// reads as an empty string, which is why a test that must tell a missing file from an empty one
// asks access() instead.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The exit code starts at -1, a value that none of the tests expects, so a result that was never
// filled in cannot pass for a success.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The fake keeps its scripts and recorded calls in global state. SetUp clears them once for each
// test, so a test that loops over several cases has to call fake::reset() itself at the start of
// each one.
class Pulldoc : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    // The process id keeps test processes running side by side apart, and the serial number does
    // the same for a test repeated within one process. The result looks like
    // pulldoc_test.4321.VerbFailures.0 in the temporary folder.
    local_ = testing::TempDir() + "pulldoc_test." + std::to_string(::getpid()) + "." +
             testing::UnitTest::GetInstance()->current_test_info()->name() + "." +
             std::to_string(serial_++);
    // A process id can come round again, so a file left by an earlier run may bear this name.
    // Failure is ignored, since usually there is nothing to remove.
    std::remove(local_.c_str());
  }
  void TearDown() override { std::remove(local_.c_str()); }

  // Scripts the answers of a conversation that gets this far: the identifiers, then the
  // receives given.
  static void script_ids() {
    // The identifiers given here are what the program has to carry into its later blocks; the
    // block test looks for exactly these values there.
    fake::script_verb(op::kTpStarted, fake::VerbAnswer().field(tavrin::tp_started::kTpId,
                                                               fake::ascii("TPID0001")));
    fake::script_verb(op::kAllocate,
                      fake::VerbAnswer().host32(tavrin::allocate::kConvId, kConvId));
  }
  // Each call adds one answer, and the receives of a run take them in the order scripted. A
  // receive without data is a status alone, as in script_receive(0x0400).
  static void script_receive(std::uint16_t what_received, const std::string& data = "") {
    fake::VerbAnswer answer;
    answer.what_received(what_received);
    if (!data.empty()) answer.data(bytes_of(data));
    fake::script_verb(op::kReceiveAndWait, answer);
  }

  // Takes the arguments by value because the program name is put in front of them, as main() would
  // get it.
  static Outcome run(Names arguments) {
    arguments.insert(arguments.begin(), "PULLDOC");
    std::vector<const char*> argv;
    // These pointers lead into the strings of arguments, so the vector must not change from here
    // until the run has returned.
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    // As for main(), argv ends with a null pointer that argc does not count: two arguments give an
    // argc of 3 and four entries in argv.
    argv.push_back(nullptr);
    Outcome result;
    const auto streams = pulldoc_test::capture([&] {
      result.exit_code = pulldoc::run(static_cast<int>(arguments.size()), argv.data());
    });
    result.out = streams.out;
    result.err = streams.err;
    return result;
  }

  // A copy of the remote "sample.txt" into the test's local file.
  Outcome copy(const Names& more = {}) {
    Names arguments = {"sample.txt", local_};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return run(arguments);
  }

  std::string local_;
  // Static because GoogleTest builds a new fixture object for each test; a plain member would
  // start at 0 every time.
  static inline int serial_ = 0;
};

// The expected block: zeros of the verb's size with its opcode and opext.
Bytes block_of(std::size_t size, std::uint16_t opcode, std::uint8_t opext) {
  Bytes block(size, 0);
  // The opcode is big-endian whatever the machine, so ALLOCATE's 0100 is stored as the bytes 01
  // 00. Lengths and conversation identifiers are in host order instead, which is why the tests use
  // put_host16 and put_host32 for those.
  tavrin::put_be16(block.data(), opcode);
  block[2] = opext;
  return block;
}

// Overwrites bytes in place and never grows the block, so the offset plus the number of bytes must
// stay within the block's size.
void put(Bytes& block, std::size_t offset, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Whole blocks are compared, not just the fields the program means to set, so a stray byte in an
// unused field fails too. One receive that brings data and status together is enough to make the
// run issue each verb checked here.
TEST_F(Pulldoc, EveryVerbBlockOfACopyHoldsExactlyItsFields) {
  script_ids();
  script_receive(0x0402, "hello");
  const Outcome result = copy();
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  // Has to stop the test on a mismatch: the blocks below dereference what find_call returns
  // without checking it, and this proves that those verbs were issued.
  ASSERT_EQ(fake::call_names(), kVerbsOfACopy);
  const Bytes tp_id = fake::ascii("TPID0001");
  Bytes conv_id(4);
  tavrin::put_host32(conv_id.data(), kConvId);

  {
    namespace ts = tavrin::tp_started;
    Bytes expected = block_of(ts::kSize, op::kTpStarted, 0);
    put(expected, ts::kTpName, fake::ebcdic("PULLDOC", 64));
    EXPECT_EQ(fake::find_call("TP_STARTED")->block, expected);
  }
  {
    namespace al = tavrin::allocate;
    Bytes expected = block_of(al::kSize, op::kAllocate, 1);
    put(expected, al::kTpId, tp_id);
    expected[al::kSyncLevel] = 1;
    // The alias stays in ASCII, while the mode name and the TP name next to it are converted to
    // EBCDIC.
    put(expected, al::kPartnerLuAlias, fake::ascii("FILESVR", 8));
    put(expected, al::kModeName, fake::ebcdic("#INTER", 8));
    put(expected, al::kTpName, fake::ebcdic("FileServer", 64));
    EXPECT_EQ(fake::find_call("ALLOCATE")->block, expected);
  }
  {
    namespace sd = tavrin::send_data;
    const fake::Call* send = fake::find_call("SEND_DATA");
    Bytes expected = block_of(sd::kSize, op::kSendData, 1);
    put(expected, sd::kTpId, tp_id);
    put(expected, sd::kConvId, conv_id);
    // One count byte and room for the longest filespec of 260 characters. This length is sent
    // however short the name is.
    tavrin::put_host16(expected.data() + sd::kDataLength, 261);
    // The buffer's address cannot be known in advance, so it is taken from the block under test
    // and this field proves nothing here. The comparison of the two pointers after the receive
    // block is what checks it.
    put(expected, sd::kDataPointer, send->field(sd::kDataPointer, 4));
    expected[sd::kSendType] = 1;
    EXPECT_EQ(send->block, expected);
    EXPECT_EQ(send->data.size(), 261u);
  }
  {
    namespace rw = tavrin::receive_and_wait;
    const fake::Call* receive = fake::find_call("RECEIVE_AND_WAIT");
    Bytes expected = block_of(rw::kSize, op::kReceiveAndWait, 1);
    put(expected, rw::kTpId, tp_id);
    put(expected, rw::kConvId, conv_id);
    // With this set, status may arrive together with the last data, as in the 0x0402 answer
    // scripted above, instead of needing a receive of its own.
    expected[rw::kStatusWithData] = 1;
    tavrin::put_host16(expected.data() + rw::kMaxLength, 61440);
    put(expected, rw::kDataPointer, receive->field(rw::kDataPointer, 4));
    EXPECT_EQ(receive->block, expected);
    // The data goes where the request record went: the one shared buffer.
    EXPECT_EQ(receive->field(rw::kDataPointer, 4),
              fake::find_call("SEND_DATA")->field(tavrin::send_data::kDataPointer, 4));
  }
  {
    namespace cf = tavrin::confirmed;
    Bytes expected = block_of(cf::kSize, op::kConfirmed, 1);
    put(expected, cf::kTpId, tp_id);
    put(expected, cf::kConvId, conv_id);
    EXPECT_EQ(fake::find_call("CONFIRMED")->block, expected);
  }
  {
    namespace te = tavrin::tp_ended;
    Bytes expected = block_of(te::kSize, op::kTpEnded, 0);
    put(expected, te::kTpId, tp_id);
    EXPECT_EQ(fake::find_call("TP_ENDED")->block, expected);
  }
  EXPECT_EQ(fake::problems(), "");
}

// The count is the filespec's length plus 2, for the count byte itself and a closing zero, and
// only its low byte is kept. So 8 gives 10, 254 gives 256 and is stored as 0, and 260 gives 262
// and is stored as 6.
TEST_F(Pulldoc, RequestRecordCountsTheSpecificationModulo256) {
  struct Case {
    std::size_t length;
    std::uint8_t count;
  };
  // The zero byte after the filespec lies inside the 261 bytes up to 259 characters; at 260
  // the record is the count byte and the filespec alone.
  const Case cases[] = {{8, 10}, {0, 2}, {253, 255}, {254, 0}, {259, 5}, {260, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // SetUp ran only once for the whole test; without this, the calls of the case before would
    // still be recorded next to those of this one.
    fake::reset();
    script_ids();
    script_receive(0x0400);
    std::string remote;
    // Running through the alphabet makes neighbouring characters differ, so a name copied one
    // place off does not compare equal.
    for (std::size_t i = 0; i < c.length; ++i) remote += static_cast<char>('a' + i % 26);
    const Outcome result = run({remote, local_});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    const fake::Call* send = fake::find_call("SEND_DATA");
    ASSERT_NE(send, nullptr);
    Bytes expected(261, 0);  // the rest of the fresh buffer is zero
    expected[0] = c.count;
    // The name starts after the count byte. At 260 characters it fills bytes 1 to 260, the last of
    // the record, and leaves no zero behind it.
    std::memcpy(expected.data() + 1, remote.data(), remote.size());
    EXPECT_EQ(send->data, expected);
    EXPECT_EQ(fake::problems(), "");
  }
}

// A period in the name decides which field is filled, and the other must stay all zeros. An alias
// keeps its case and is cut to 8 characters; a fully qualified name is put in upper case,
// converted to EBCDIC and cut to 17, which is 8 for the network, the period and 8 for the LU.
TEST_F(Pulldoc, PartnerNameGoesToTheAliasOrTheFullyQualifiedField) {
  namespace al = tavrin::allocate;
  struct Case {
    Names partner;  // the third argument and what follows, if any
    Bytes alias;
    Bytes fq_name;
  };
  const Bytes no_alias(8, 0);
  const Bytes no_fq_name(17, 0);
  const Case cases[] = {
      {{}, fake::ascii("FILESVR", 8), no_fq_name},
      {{"lu1x"}, fake::ascii("lu1x", 8), no_fq_name},
      {{"TENLETTERS"}, fake::ascii("TENLETTE"), no_fq_name},
      {{"lu1x", "ignored"}, fake::ascii("lu1x", 8), no_fq_name},
      {{"neta.lu1"}, no_alias, fake::ebcdic("NETA.LU1", 17)},
      {{"NETWORK1.LONGLUNAME"}, no_alias, fake::ebcdic("NETWORK1.LONGLUNA")},  // cut to 17
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partner.empty() ? "default" : c.partner[0]);
    fake::reset();
    script_ids();
    script_receive(0x0400);
    ASSERT_EQ(copy(c.partner).exit_code, 0);
    const fake::Call* allocate = fake::find_call("ALLOCATE");
    ASSERT_NE(allocate, nullptr);
    EXPECT_EQ(allocate->field(al::kPartnerLuAlias, 8), c.alias);
    EXPECT_EQ(allocate->field(al::kFqPartnerLuName, 17), c.fq_name);
    EXPECT_EQ(fake::problems(), "");
  }
}

// The period itself is not passed to CONVERT, so the parts on either side go separately, and a
// part of length 0 gets no call. For NETA.LU1 in the 17-byte field that is 4 bytes before the
// period and 17 - 4 - 1 = 12 after it. Only the first period splits the name: A.B.C gives 1 and
// 15, with the second period inside the 15.
TEST_F(Pulldoc, FullyQualifiedNameIsConvertedAroundItsPeriod) {
  struct Case {
    std::string name;
    std::vector<int> converted_lengths;
  };
  const Case cases[] = {
      {"NETA.LU1", {4, 12}},
      {".LU1", {16}},                 // nothing before the period
      {"ABCDEFGHIJKLMNOP.", {16}},    // the period in the last byte
      {"NETALU1", {17}},              // no period: the whole field
      {"A.B.C", {1, 15}},             // a second period goes through CONVERT, which refuses it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    Bytes field = fake::ascii(c.name, 17);
    pulldoc::Ending ending;
    const auto streams = pulldoc_test::capture(
        [&] { ending = pulldoc::convert_fq_name(field.data()); });
    // An Ending without a value means that the run goes on. This holds even for the name that
    // CONVERT refuses.
    EXPECT_EQ(ending, std::nullopt);
    std::vector<int> lengths;
    for (const fake::Call& call : fake::calls()) {
      ASSERT_EQ(call.name, "CONVERT");
      EXPECT_EQ(call.entry, fake::Entry::kAcssvc);
      EXPECT_EQ(call.block[tavrin::convert::kDirection], 0);
      EXPECT_EQ(call.block[tavrin::convert::kCharacterSet], 1);
      lengths.push_back(tavrin::get_host16(call.block.data() + tavrin::convert::kLength));
    }
    EXPECT_EQ(lengths, c.converted_lengths);
    // After a refusal only the report is checked, and nothing is claimed about what the field then
    // holds.
    if (c.name == "A.B.C") {
      // Reported with CONVERT's opcode; the program goes on.
      EXPECT_NE(streams.out.find("\n          Verb Opcode = 1A00"), std::string::npos);
    } else {
      // The expected name includes its period in EBCDIC, so the function must have changed that
      // byte without the help of CONVERT.
      EXPECT_EQ(field, fake::ebcdic(c.name, 17));
      EXPECT_EQ(streams.out, "");
    }
    EXPECT_EQ(fake::problems(), "");
  }
}

// Each total is the sum so far, printed after a receive that brought data and closed by a bare
// carriage return so that the next overwrites it. Pieces of 3, 3 and 2 bytes print 3, 6 and 8. A
// status that comes alone prints nothing, so "hello" followed by its status shows 5 only once.
TEST_F(Pulldoc, ReceiveLoopWritesEveryPieceAndConfirmsTheDeallocation) {
  struct Receive {
    std::uint16_t what_received;
    std::string data;
  };
  struct Case {
    const char* what;
    std::vector<Receive> receives;
    std::string file;
    std::string totals;
  };
  const Case cases[] = {
      {"a record, then the confirm-deallocate status", {{0x0002, "hello"}, {0x0400, ""}}, "hello",
       "5\r"},
      {"a record with the status", {{0x0402, "hello"}}, "hello", "5\r"},
      {"records", {{0x0002, "ab"}, {0x0002, "cd"}, {0x0402, "e"}}, "abcde", "2\r4\r5\r"},
      {"pieces of one record", {{0x0004, "abc"}, {0x0004, "def"}, {0x0402, "gh"}}, "abcdefgh",
       "3\r6\r8\r"},
      {"the empty file", {{0x0400, ""}}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    script_ids();
    for (const Receive& r : c.receives) script_receive(r.what_received, r.data);
    {
      // The old text is longer than any copy in the cases, so a file overwritten without being
      // shortened would show its tail. The braces close the stream, and so flush it, before the
      // run starts.
      std::ofstream old(local_);
      old << "an older file, replaced by the copy";
    }
    const Outcome result = copy();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, kRequester + kBytesReceived + c.totals + kComplete);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(local_), c.file);
    // Keeps the verbs up to SEND_DATA, after which one receive is added for each scripted answer.
    Names expected(kVerbsOfACopy.begin(), kVerbsOfACopy.end() - 3);
    for (std::size_t i = 0; i < c.receives.size(); ++i) expected.push_back("RECEIVE_AND_WAIT");
    expected.push_back("CONFIRMED");
    expected.push_back("TP_ENDED");
    EXPECT_EQ(fake::call_names(), expected);
    EXPECT_EQ(fake::problems(), "");
  }
}

// The local file takes the copy only when the copy has completed: a partner that refuses, or
// fails half way, leaves an existing file as it was and creates none.
TEST_F(Pulldoc, ACopyThatDoesNotCompleteLeavesTheLocalFileAsItWas) {
  struct Case {
    const char* what;
    // For the failing confirmation the 0x0402 piece means that the whole file has already arrived;
    // even then the local file must not change until CONFIRMED has succeeded.
    std::vector<std::uint16_t> data_before;  // what_received of the pieces before the failure
    std::uint16_t failing_opcode;
    int exit_code;
  };
  const Case cases[] = {
      {"the partner refuses the file", {}, op::kReceiveAndWait, 12},
      {"the partner fails after some data", {0x0002, 0x0004}, op::kReceiveAndWait, 12},
      {"the confirmation fails", {0x0402}, op::kConfirmed, 7},
  };
  for (const Case& c : cases) {
    for (const bool existed : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (existed ? ", file existed" : ", no file"));
      fake::reset();
      std::remove(local_.c_str());
      // The temporary stream is closed at the end of this statement, so the text is on disk before
      // the run.
      if (existed) std::ofstream(local_) << "an older copy";
      script_ids();
      for (const std::uint16_t what : c.data_before) script_receive(what, "piece");
      const std::uint16_t primary =
          c.failing_opcode == op::kConfirmed ? rc::kDeallocAbendSvc : rc::kProgramErrorNoTrunc;
      // Scripted after the pieces, so a failing receive is the one that follows them, not the
      // first.
      fake::script_verb(c.failing_opcode, fake::VerbAnswer().codes(primary, 0));
      const Outcome result = copy();
      EXPECT_EQ(result.exit_code, c.exit_code);
      if (existed) {
        EXPECT_EQ(read_file(local_), "an older copy");
      } else {
        EXPECT_EQ(::access(local_.c_str(), F_OK), -1);
      }
      EXPECT_EQ(fake::problems(), "");
    }
  }
  // Nothing is left beside the file either.
  const std::string folder = local_.substr(0, local_.find_last_of('/'));
  const std::string base = local_.substr(local_.find_last_of('/') + 1);
  // The folder is shared with other programs and tests, so only names holding a period followed
  // directly by this test's own file name count as leftovers.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string().find("." + base), std::string::npos);
  }
}

// Such a value ends the loop without CONFIRMED, yet TP_ENDED is still issued, the data received so
// far is kept and the exit code is 0. The value is shown with its two bytes swapped: 0x0100 prints
// as 0001.
TEST_F(Pulldoc, UnexpectedWhatReceivedIsShownAndTheRunEndsNormally) {
  script_ids();
  script_receive(0x0002, "ab");
  script_receive(0x0100);
  const Outcome result = copy();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kRequester + kBytesReceived + "2\r" +
                            "\nUnexpected Data Received. What_Received = 0001" + kComplete);
  EXPECT_EQ(read_file(local_), "ab");
  const Names expected = {"CONVERT",   "TP_STARTED",       "CONVERT",
                          "CONVERT",   "ALLOCATE",         "SEND_DATA",
                          "RECEIVE_AND_WAIT", "RECEIVE_AND_WAIT", "TP_ENDED"};
  EXPECT_EQ(fake::call_names(), expected);
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(Pulldoc, UsageTextOnStandardErrorWithExitCode1) {
  const std::string usage =
      "\nUsage:\nPULLDOC remote_filespec [local_filespec [partner_LU_name] ]\n\n"
      "Where:\n"
      "   remote_filespec - the source file to be copied.\n"
      "\tFilespec needs to include drive, path, and filename.\n"
      "   local_filespec (optional) - a new filename for the destination.\n"
      "\tThe default is to use the same as the remote_filespec.\n"
      "   partner_LU_name (optional) - is either:\n"
      "\ta configured partner LU alias, (case sensitive) or\n"
      "\ta fully qualified partner LU name (not case sensitive).\n"
      "\tThe default partner LU alias is \"FILESVR\".\n\n"
      "Note: This program assumes that if the partner_LU_name contains a period\n"
      "\t(that is, '.'), then it is a fully qualified partner LU name.\n";
  // The usage text answers a missing first argument or one that begins with a question mark,
  // whatever follows it. No verb has been issued by then.
  for (const Names& arguments : {Names{}, Names{"?"}, Names{"?help", "x"}}) {
    SCOPED_TRACE(arguments.size());
    fake::reset();
    const Outcome result = run(arguments);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, kRequester);
    EXPECT_EQ(result.err, usage);
    EXPECT_TRUE(fake::calls().empty());
  }
}

// A local filespec that was given is checked before the remote one, so two names that are too long
// are reported as a local error. With the remote name alone, the local name defaults to it, but
// the message still speaks of the remote one.
TEST_F(Pulldoc, FilespecsOver260CharactersEndWithExitCode99) {
  const std::string too_long(261, 'x');
  const std::string longest(260, 'y');
  struct Case {
    Names arguments;
    std::string err;
  };
  const Case cases[] = {
      {{too_long}, "Remote filespec exceeds maximum allowed.\n"},
      {{"a", too_long}, "Local filespec exceeds maximum allowed.\n"},
      {{too_long, "b"}, "Remote filespec exceeds maximum allowed.\n"},
      {{too_long, too_long}, "Local filespec exceeds maximum allowed.\n"},
      {{too_long, "b", "lu1x"}, "Remote filespec exceeds maximum allowed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    fake::reset();
    const Outcome result = run(c.arguments);
    EXPECT_EQ(result.exit_code, 99);
    EXPECT_EQ(result.out, kRequester);
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(fake::calls().empty());
  }
}

TEST_F(Pulldoc, LocalFileThatCannotBeOpenedEndsWithTheReturnCode) {
  // Another opener that denies write holds the file: a sharing violation, the file untouched.
  std::ofstream(local_) << "held by another opener";
  std::uint16_t held = 0;
  std::uint16_t action = 0;
  // Kept open through both cases. It denies write to other openers, so the program's own open for
  // writing is refused with 32.
  ASSERT_EQ(DosOpen(local_.c_str(), &held, &action, 0, 0, zolvane::kOpenIfExistsOpen,
                    zolvane::kAccessRead | zolvane::kShareDenyWrite, 0),
            0);
  struct Case {
    std::string local;
    int code;
  };
  const Case cases[] = {
      {testing::TempDir() + "no-such-pulldoc-dir/copy.txt", 3},
      {local_, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    fake::reset();
    // No receive is scripted, because the local file is opened before the first one.
    script_ids();
    const Outcome result = run({"sample.txt", c.local});
    EXPECT_EQ(result.exit_code, c.code);
    EXPECT_EQ(result.out, kRequester + "\nNon-zero return code on Zolvane function call = " +
                              "\nfilespec = " + c.local + "\nFile Error - Unable to Open.\r\n");
    // The number goes to standard error while the text that leads up to it goes to standard
    // output, so the output above has nothing after "call = ".
    EXPECT_EQ(result.err, std::to_string(c.code));
    // The request was sent first; nothing follows the failed open, not even TP_ENDED.
    EXPECT_EQ(fake::call_names(), Names(kVerbsOfACopy.begin(), kVerbsOfACopy.end() - 3));
    EXPECT_EQ(fake::problems(), "");
  }
  DosClose(held);
  EXPECT_EQ(read_file(local_), "held by another opener");
}

// The /dev/full device can be opened, but each write to it fails for lack of space. No total is
// printed, since that follows a successful write, and the run stops before CONFIRMED, so the
// partner is not told that the copy arrived.
TEST_F(Pulldoc, FailedWriteEndsWithTheReturnCode) {
  script_ids();
  script_receive(0x0402, "hello");
  const Outcome result = run({"sample.txt", "/dev/full"});
  EXPECT_EQ(result.exit_code, 112);
  EXPECT_EQ(result.out, kRequester + kBytesReceived +
                            "\nNon-zero return code on Zolvane function call = ");
  EXPECT_EQ(result.err, "112");
  EXPECT_EQ(fake::call_names(), Names(kVerbsOfACopy.begin(), kVerbsOfACopy.end() - 2));
  EXPECT_EQ(fake::problems(), "");
}

// The exit code is the low byte of the primary return code: 000C gives 12 and F020 gives 32. Two
// things differ: F003, the abended service, gives 1 and not 3, and a low byte of 0 becomes 255 so
// that a failure cannot look like success.
TEST_F(Pulldoc, VerbFailures) {
  struct Case {
    const char* what;
    std::uint16_t opcode;
    std::uint16_t primary;
    std::uint32_t secondary;
    int exit_code;
    // CONVERTs count too, so ALLOCATE is the fifth call and not the second, and CONFIRMED is the
    // last but one of a full copy.
    std::size_t calls;  // how many verbs the run issues, the failing one included
    std::string report;
  };
  const std::size_t all = kVerbsOfACopy.size();
  const Case cases[] = {
      {"TP_STARTED state check", op::kTpStarted, rc::kStateCheck, 0x20, 2, 2,
       "\n  Primary Return Code = 0002\nSecondary Return Code = 00000020"
       "\n          Verb Opcode = 1400"},
      {"ALLOCATE unknown partner", op::kAllocate, rc::kParameterCheck, rc::kUnknownPartner, 1, 5,
       "\n  Primary Return Code = 0001\nSecondary Return Code = 00000018"
       "\n          Verb Opcode = 0100"},
      {"SEND_DATA attach refused", op::kSendData, rc::kAllocationError, 0x10086021, 3, 6,
       "\n  Primary Return Code = 0003\nSecondary Return Code = 10086021"
       "\n          Verb Opcode = 0F00"},
      {"RECEIVE_AND_WAIT partner error", op::kReceiveAndWait, rc::kProgramErrorNoTrunc, 0, 12, 7,
       "\n  Primary Return Code = 000C\nSecondary Return Code = 00000000"
       "\n          Verb Opcode = 0B00"},
      {"RECEIVE_AND_WAIT wrong key", op::kReceiveAndWait, rc::kBadKey, 0, 0x20, 7,
       "\n  Primary Return Code = F020\nSecondary Return Code = 00000000"
       "\n          Verb Opcode = 0B00"},
      {"RECEIVE_AND_WAIT abended service", op::kReceiveAndWait, rc::kAppcAbended, 0, 1, 7,
       "\n  Primary Return Code = F003\nSecondary Return Code = 00000000"
       "\n          Verb Opcode = 0B00\n\tAPPC has ABENDED.\n"},
      {"CONFIRMED partner gone", op::kConfirmed, rc::kDeallocAbendSvc, 0, 7, all - 1,
       "\n  Primary Return Code = 0007\nSecondary Return Code = 00000000"
       "\n          Verb Opcode = 0400"},
      {"a failure code whose low byte is 0", op::kConfirmed, 0x0100, 0, 255, all - 1,
       "\n  Primary Return Code = 0100\nSecondary Return Code = 00000000"
       "\n          Verb Opcode = 0400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    std::remove(local_.c_str());
    // Each verb before the failing one gets its usual answer.
    const std::uint16_t order[] = {op::kTpStarted, op::kAllocate, op::kSendData,
                                   op::kReceiveAndWait, op::kConfirmed};
    for (const std::uint16_t opcode : order) {
      if (opcode == c.opcode) {
        fake::script_verb(opcode, fake::VerbAnswer().codes(c.primary, c.secondary));
        // Verbs after the failing one need no answer: the run ends at the failure and does not
        // even issue TP_ENDED.
        break;
      }
      if (opcode == op::kTpStarted) {
        fake::script_verb(opcode, fake::VerbAnswer().field(tavrin::tp_started::kTpId,
                                                           fake::ascii("TPID0001")));
      } else if (opcode == op::kReceiveAndWait) {
        // Without this status the loop would not reach CONFIRMED, whose failure some cases script.
        script_receive(0x0400);
      }
    }
    const Outcome result = copy();
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(fake::calls().size(), c.calls);
    EXPECT_EQ(fake::calls().back().opcode, c.opcode);
    const std::size_t report_at = result.out.find("\n  Primary Return Code");
    ASSERT_NE(report_at, std::string::npos) << result.out;
    // Compares up to the end of the output, so a completion message or a second report after the
    // failure would be noticed. What comes before differs between cases, as some runs fail before
    // the line about received bytes.
    EXPECT_EQ(result.out.substr(report_at), c.report);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(fake::problems(), "");
  }
}

// The sense data line is added for an ALLOCATE whose block holds sense data; the unknown partner
// case in VerbFailures sets none and its report ends with the opcode.
TEST_F(Pulldoc, AllocateFailureShowsItsSenseData) {
  fake::script_verb(op::kAllocate, fake::VerbAnswer()
                                       .codes(rc::kAllocationError, 0x084C0000)
                                       .be32(tavrin::allocate::kSenseData, 0x084C0000));
  const Outcome result = copy();
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out, kRequester +
                            "\n  Primary Return Code = 0003\nSecondary Return Code = 084C0000"
                            "\n          Verb Opcode = 0100\n       SNA Sense Data = 084C0000");
  EXPECT_EQ(fake::problems(), "");
}

// Neither failure changes the exit code or the list of verbs. The reports appear where they
// happen: CONVERT's before the line about received bytes, TP_ENDED's between the last total and
// the completion message. The scripted failure is used up by the first CONVERT, so the two for
// ALLOCATE succeed.
TEST_F(Pulldoc, TpEndedAndConvertFailuresAreReportedAndTheRunGoesOn) {
  // The first CONVERT (TP_STARTED's tp_name) fails.
  fake::script_verb(fake::Entry::kAcssvc, op::kConvert,
                    fake::VerbAnswer().codes(rc::kParameterCheck, rc::kConvertBadCharacter));
  script_ids();
  script_receive(0x0402, "x");
  fake::script_verb(op::kTpEnded, fake::VerbAnswer().codes(rc::kStateCheck, rc::kBadState));
  const Outcome result = copy();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            kRequester +
                "\n  Primary Return Code = 0001\nSecondary Return Code = 000001A3"
                "\n          Verb Opcode = 1A00" +
                kBytesReceived + "1\r" +
                "\n  Primary Return Code = 0002\nSecondary Return Code = 00000020"
                "\n          Verb Opcode = 1300" +
                kComplete);
  EXPECT_EQ(fake::call_names(), kVerbsOfACopy);
  EXPECT_EQ(fake::problems(), "");
}

// Unlike a name that CONVERT refuses, F012 ends the run on the spot. The exit code is 1, not the
// low byte 0x12, and not even TP_STARTED is tried.
TEST_F(Pulldoc, ConvertWithTheServiceNotStartedEndsAtOnce) {
  fake::script_verb(fake::Entry::kAcssvc, op::kConvert, fake::VerbAnswer().codes(rc::kNotStarted));
  const Outcome result = copy();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kRequester +
                            "\n  Primary Return Code = F012\nSecondary Return Code = 00000000"
                            "\n          Verb Opcode = 1A00\n\tTavrin is not started\n");
  EXPECT_EQ(fake::call_names(), Names{"CONVERT"});
  EXPECT_EQ(fake::problems(), "");
}

}  // namespace
