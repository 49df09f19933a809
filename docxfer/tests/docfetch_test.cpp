// DOCFETCH against the fake entries: the request record, the arguments, the calls and their
// values, the receive loop's cases, and what reaches each stream, the local file and the exit code.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "docfetch.h"
#include "output_capture.h"
#include "tavrin_fake.h"
#include "transfer_records.h"

namespace {

namespace fs = std::filesystem;
using docxfer_test::capture_output;
using fake::Bytes;
using fake::CallAnswer;

// These pieces of expected output are compared whole, so every blank and line end in them counts.
const std::string kBanner = "\nCPI-C  Sample Requester Program.\r\n";
const std::string kBytesReceived = "\nBytes received:\r\n";
const std::string kComplete = "\n\nCPI-C  Sample Program Function Complete.\r\n";

// Byte i is i * 7 + seed, modulo 256: seed 1 gives 1, 8, 15 and so on. As 7 is odd, 256 successive
// bytes take every value, including zero and line ends, so a copy that stopped at one or
// translated it would be noticed. Different seeds tell two pieces apart.
Bytes pattern(std::size_t size, unsigned seed = 1) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

std::string file_text(const std::string& path) { return tavrin::test::file_text(path); }
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Gives each test a reset fake, a folder of its own process and an unused local path. run leaves
// the code and both output streams in the fixture for the test to compare.
class DocfetchTest : public testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = fs::path(testing::TempDir()) / ("docfetch." + std::to_string(::getpid()));
    fs::create_directories(dir_);
    local_ = fresh_local();
  }

  // Each run gets a local file of its own.
  std::string fresh_local() {
    // The counter is static, so it goes on across the tests of one process and no name is handed
    // out twice.
    static int count = 0;
    return (dir_ / ("local" + std::to_string(++count))).string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs DOCFETCH with the arguments and keeps what it wrote and its code.
  void run(const std::vector<std::string>& arguments) {
    // The code is stored from inside the captured call, because capture_output returns only the
    // text.
    output_ = capture_output([&] { code_ = docfetch::run_docfetch(arguments); });
  }

  fs::path dir_;
  std::string local_;
  docxfer_test::Output output_;
  // No test expects -1, so a code that was never stored would show up as a mismatch.
  long code_ = -1;
};

TEST(DocfetchRequestRecord, CountByteNameAndZeroByte) {
  struct Case {
    std::size_t length;
    std::uint8_t count;
  };
  // The expected count is the length plus 2, modulo 256: 253 gives 255, 254 wraps to 0 and 260
  // gives 6. At 259 the zero byte just fits in the record; at 260 it no longer does.
  for (const Case c : {Case{8, 10}, Case{0, 2}, Case{253, 255}, Case{254, 0}, Case{255, 1},
                       Case{259, 5}, Case{260, 6}}) {
    SCOPED_TRACE(c.length);
    // The extra byte is a guard behind the record. The 0xEE fill makes any byte that the builder
    // leaves alone recognizable.
    std::uint8_t record[docxfer::request_record::kSize + 1];
    std::memset(record, 0xEE, sizeof record);
    const std::string name(c.length, 'n');
    docfetch::build_request_record(record, name);
    EXPECT_EQ(record[0], c.count);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 1), c.length), name);
    // The zero byte follows the name inside the record; a 260-character name leaves it out and
    // nothing is written past the record.
    if (c.length < 260) {
      EXPECT_EQ(record[c.length + 1], 0);
      if (c.length + 2 < sizeof record) {
        // The byte behind the zero keeps its fill: the builder does not pad the record.
        EXPECT_EQ(record[c.length + 2], 0xEE);
      }
    }
    EXPECT_EQ(record[docxfer::request_record::kSize], 0xEE);
  }
}

TEST_F(DocfetchTest, UsageForNoArgumentOrAQuestionMark) {
  const std::string usage =
      "\nUsage:\nDOCFETCH remote_filespec [local_filespec [partner_LU_name] ]\n\n"
      "Where:\n"
      "   remote_filespec - the source file to be copied.\n"
      "      Filespec needs to include drive, path, and filename.\n"
      "   local_filespec (optional) - a new filename for the destination.\n"
      "      The default is to use the same as the remote_filespec.\n"
      "   symbolic_destination_name (optional) - the name\n"
      "      given in a configured CPIC_SIDE_INFO verb\n";
  // The third case shows that a leading question mark wins even when the other arguments are
  // complete.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {}, {"?"}, {"?help", "local", "DEST"}}) {
    SCOPED_TRACE(arguments.empty() ? "none" : arguments[0]);
    fake::reset();
    run(arguments);
    EXPECT_EQ(code_, 1);
    EXPECT_EQ(output_.err, usage);
    EXPECT_EQ(output_.out, "");
    // The usage ends the run before the first conversation call.
    EXPECT_TRUE(fake::calls().empty());
  }
}

// An empty first argument is a filespec like any other: the request names no file, and the local
// file of that name cannot be opened (87), after the request has gone out.
TEST_F(DocfetchTest, AnEmptyFirstArgumentIsSentAndFailsAtTheLocalOpen) {
  run({""});
  EXPECT_EQ(code_, 87);
  EXPECT_EQ(output_.out, kBanner + "\nNon-zero return code on Zolvane function call = " +
                             "\nfilespec = \nFile Error - Unable to Open.\r\n");
  EXPECT_EQ(output_.err, "87");
  EXPECT_EQ(fake::call_names().back(), "CMSEND");
  const Bytes& record = fake::find_call("CMSEND")->bytes.at("buffer");
  // The count of 2 stands for the count byte and the zero byte, with no name between them.
  EXPECT_EQ(record[0], 2);
  EXPECT_EQ(record[1], 0);
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(DocfetchTest, FilespecLimits) {
  // 261 characters are one more than a filespec may have; the 260 below are the most that is
  // accepted.
  const std::string long_name(261, 'r');
  const std::string at_limit(260, 'r');
  struct Case {
    std::vector<std::string> arguments;
    long code;
    std::string err;
  };
  // When both names are too long the local message is expected, because that check comes first.
  const Case cases[] = {
      {{long_name}, 99, "Remote filespec exceeds maximum allowed.\n"},
      {{"r", long_name}, 99, "Local filespec exceeds maximum allowed.\n"},
      {{long_name, long_name}, 99, "Local filespec exceeds maximum allowed.\n"},
      {{at_limit, at_limit}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.size());
    fake::reset();
    docfetch::Docfetch program;
    // parse_arguments writes the request record into the buffer, so calling it without
    // run_docfetch needs a buffer allocated here, and released at the end of each case.
    ASSERT_EQ(docxfer::allocate_transfer_buffer(30920, program.buffer), 0);
    docfetch::Ending end;
    const auto output =
        capture_output([&] { end = docfetch::parse_arguments(program, c.arguments); });
    // An Ending that lets the run go on is empty, and value_or turns it into the 0 of the last
    // case.
    EXPECT_EQ(end.value_or(0), c.code);
    EXPECT_EQ(output.err, c.err);
    EXPECT_EQ(output.out, "");
    docxfer::release_transfer_buffer(program.buffer);
  }
}

TEST_F(DocfetchTest, ArgumentTable) {
  struct Case {
    std::vector<std::string> arguments;
    std::string local;
    std::string destination;
  };
  // Each expected destination is eight characters long: short names are filled with blanks, and
  // the ten-character one loses its last two. A fourth argument has no effect.
  const Case cases[] = {
      {{"/?x"}, "/?x", "CPICSVR "},  // a slash before the question mark is a filespec
      {{"c:\\dir\\a.txt"}, "c:\\dir\\a.txt", "CPICSVR "},
      {{"remote", "local"}, "local", "CPICSVR "},
      {{"remote", "local", "ABCDEFGHIJ"}, "local", "ABCDEFGH"},
      {{"remote", "local", "SVR", "ignored"}, "local", "SVR     "},
      {{"remote", "local", "cpicsvr"}, "local", "cpicsvr "},  // no case conversion
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    docfetch::Docfetch program;
    ASSERT_EQ(docxfer::allocate_transfer_buffer(30920, program.buffer), 0);
    EXPECT_EQ(docfetch::parse_arguments(program, c.arguments), docfetch::kGoOn);
    EXPECT_EQ(program.local_filespec, c.local);
    // The field has no terminating zero, so its length of 8 is given explicitly.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(program.sym_dest_name), 8), c.destination);
    // The names here are short, so the count does not wrap and can be compared directly.
    EXPECT_EQ(program.buffer.data[0], c.arguments[0].size() + 2);
    // Building the string without a length relies on the zero byte after the name, and so checks
    // that it is there.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(program.buffer.data + 1)), c.arguments[0]);
    docxfer::release_transfer_buffer(program.buffer);
  }
}

TEST_F(DocfetchTest, CopiesAFileInPiecesWithTheCallsAndValuesOfTheConversation) {
  // The first piece fills the requester's buffer of 30920 bytes exactly; the second brings the
  // total to the 31920 expected in the output.
  const Bytes first = pattern(30920, 3);
  const Bytes second = pattern(1000, 5);
  // A recognizable conversation ID makes it possible to check below that CMALLC and CMCFMD use the
  // one CMINIT returned.
  fake::script_call("CMINIT", CallAnswer().conversation_id(fake::ascii("CONV0001")));
  fake::script_call("CMRCV", CallAnswer().data(first).data_received(CM_INCOMPLETE_DATA_RECEIVED));
  // The last piece and the deallocation status come in the same answer, so the data must be
  // written before the loop ends.
  fake::script_call("CMRCV", CallAnswer()
                                 .data(second)
                                 .data_received(CM_COMPLETE_DATA_RECEIVED)
                                 .status_received(CM_CONFIRM_DEALLOC_RECEIVED));
  // The existing contents show that the copy replaces the file and is not appended to it.
  std::ofstream(local_) << "old contents that must go";
  run({"c:\\remote\\file.dat", local_, "MYDEST"});

  EXPECT_EQ(code_, 0);
  EXPECT_EQ(output_.out, kBanner + kBytesReceived + "30920\r31920\r" + kComplete);
  EXPECT_EQ(output_.err, "");
  EXPECT_EQ(file_text(local_), text_of(first) + text_of(second));
  // The exact order matters: the three set calls come before CMALLC, CMSRT is repeated before each
  // receive, and CMCFMD comes last.
  EXPECT_EQ(fake::call_names(),
            (std::vector<std::string>{"CMINIT", "CMSCT", "CMSSL", "CMSRC", "CMALLC", "CMSST",
                                      "CMSEND", "CMSRT", "CMRCV", "CMSRT", "CMRCV", "CMCFMD"}));
  EXPECT_EQ(fake::find_call("CMINIT")->bytes.at("sym_dest_name"), fake::ascii("MYDEST  "));
  // The expected values are plain numbers, not the CM_ names the program uses, so a wrong constant
  // would be noticed too: mapped conversation is 1, sync level confirm 1, send-and-flush 1 and
  // receive-and-wait 0.
  EXPECT_EQ(fake::find_call("CMSCT")->ints.at("conversation_type"), 1);
  EXPECT_EQ(fake::find_call("CMSSL")->ints.at("sync_level"), 1);
  EXPECT_EQ(fake::find_call("CMSRC")->ints.at("return_control"), 0);
  EXPECT_EQ(fake::find_call("CMSST")->ints.at("send_type"), 1);
  EXPECT_EQ(fake::find_call("CMSRT")->ints.at("receive_type"), 0);
  EXPECT_EQ(fake::find_call("CMRCV", 1)->ints.at("requested_length"), 30920);
  EXPECT_EQ(fake::find_call("CMALLC")->bytes.at("conversation_ID"), fake::ascii("CONV0001"));
  EXPECT_EQ(fake::find_call("CMCFMD")->bytes.at("conversation_ID"), fake::ascii("CONV0001"));

  const fake::Call* send = fake::find_call("CMSEND");
  EXPECT_EQ(send->ints.at("send_length"), 261);
  // The expected record is zero after the name. build_request_record stops at the first zero byte,
  // so the comparison also requires that the rest of the buffer was zero when it was sent.
  Bytes record(261, 0);
  const std::string remote = "c:\\remote\\file.dat";
  record[0] = static_cast<std::uint8_t>(remote.size() + 2);
  std::memcpy(record.data() + 1, remote.data(), remote.size());
  EXPECT_EQ(send->bytes.at("buffer"), record);
  EXPECT_EQ(fake::problems(), "");
}

// Each case scripts the receives of one run and states how the loop ends. The opening calls are
// left to the fake's default answers.
TEST_F(DocfetchTest, ReceiveLoopEndings) {
  const Bytes data = pattern(1000);
  struct Case {
    const char* name;
    std::vector<CallAnswer> receives;
    long code;
    std::string out_after_count_line;  // stdout after "Bytes received:"
    std::string err;
    std::string file;  // the local file after the run: a run that fails leaves it as it was
    bool confirmed;
  };
  const std::string complete = kComplete;
  // The local file starts with this text. Runs that fail must leave it in place, and runs that end
  // with 0 must replace it, even by an empty file.
  const std::string kHeld = "held data before";
  // The two cases of unexpected data end with 0 and an empty file, because the loop lets finish
  // commit although nothing was written. In the last case 40000 exceeds the 30920-byte buffer and
  // is reported as code 20, with no data written.
  const Case cases[] = {
      {"data, then status 4 apart",
       {CallAnswer().data(data).data_received(CM_COMPLETE_DATA_RECEIVED),
        CallAnswer().status_received(CM_CONFIRM_DEALLOC_RECEIVED)},
       0, "1000\r" + complete, "", text_of(data), true},
      {"empty file: status 4 and no data",
       {CallAnswer().status_received(CM_CONFIRM_DEALLOC_RECEIVED)}, 0, complete, "", "", true},
      {"missing remote file: 21",
       {CallAnswer().rc(CM_PROGRAM_ERROR_NO_TRUNC)}, 1, "\nFile Not Found.\r\n", "", kHeld, false},
      {"21 after some data",
       {CallAnswer().data(data).data_received(CM_COMPLETE_DATA_RECEIVED),
        CallAnswer().rc(CM_PROGRAM_ERROR_NO_TRUNC)},
       1, "1000\r\nFile Not Found.\r\n", "", kHeld, false},
      {"partner ended abnormally: 17",
       {CallAnswer().rc(CM_DEALLOCATED_ABEND)}, 17,
       "\nCPI-C ERROR. Return Code = \n             CPI-C Verb = ", "00000017\nCMRCV  \n", kHeld,
       false},
      {"data of a basic conversation",
       {CallAnswer().data_received(CM_DATA_RECEIVED)}, 0,
       "\nUnexpected Data Received. What_Received = 0001" + complete, "", "", false},
      {"no data and send received",
       {CallAnswer().status_received(CM_SEND_RECEIVED)}, 0,
       "\nUnexpected Data Received. What_Received = 0000" + complete, "", "", false},
      {"a length the buffer cannot hold",
       {CallAnswer().data_received(CM_COMPLETE_DATA_RECEIVED).received_length(40000)}, 20,
       "\nCPI-C ERROR. Return Code = \n             CPI-C Verb = ", "00000020\nCMRCV  \n", kHeld,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting drops the calls and scripted answers of the previous case, which would otherwise
    // affect this one.
    fake::reset();
    for (const CallAnswer& answer : c.receives) fake::script_call("CMRCV", answer);
    local_ = fresh_local();
    std::ofstream(local_) << kHeld;
    run({"remote.txt", local_});
    EXPECT_EQ(code_, c.code);
    EXPECT_EQ(output_.out, kBanner + kBytesReceived + c.out_after_count_line);
    EXPECT_EQ(output_.err, c.err);
    EXPECT_EQ(file_text(local_), c.file);
    // The confirmation is expected just where the partner asked for it with its deallocation
    // status.
    EXPECT_EQ(fake::find_call("CMCFMD") != nullptr, c.confirmed);
    // The requester confirms the partner's deallocation and issues none of its own.
    EXPECT_EQ(fake::find_call("CMDEAL"), nullptr);
    EXPECT_EQ(fake::problems(), "");
  }
}

TEST_F(DocfetchTest, AFailedCopyCreatesNoLocalFile) {
  // Ten bytes arrive before the failure, so there is a partial copy that has to disappear.
  fake::script_call("CMRCV",
                    CallAnswer().data(pattern(10)).data_received(CM_COMPLETE_DATA_RECEIVED));
  fake::script_call("CMRCV", CallAnswer().rc(CM_PROGRAM_ERROR_NO_TRUNC));
  run({"remote.txt", local_});
  EXPECT_EQ(code_, 1);
  EXPECT_FALSE(fs::exists(local_));
  EXPECT_TRUE(fs::is_empty(dir_));  // no partial file beside it either
}

TEST_F(DocfetchTest, AFailedCallEndsWithItsCodeAndNothingAfterIt) {
  struct Case {
    const char* call;
    CM_INT32 rc;
    const char* entry;
  };
  // The table covers the checked calls up to the first receive. CMSST is absent because its code
  // is ignored, and CMRCV failures are among the receive loop's cases.
  const Case cases[] = {
      {"CMINIT", CM_PROGRAM_PARAMETER_CHECK, "CMINIT "}, {"CMSCT", 19, "CMSCT  "},
      {"CMSSL", 19, "CMSSL  "}, {"CMSRC", 19, "CMSRC  "},
      {"CMALLC", CM_TPN_NOT_RECOGNIZED, "CMALLC "}, {"CMSEND", CM_DEALLOCATED_ABEND, "CMSEND "},
      {"CMSRT", CM_PROGRAM_STATE_CHECK, "CMSRT  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    fake::reset();
    fake::script_call(c.call, CallAnswer().rc(c.rc));
    run({"remote.txt", fresh_local()});
    EXPECT_EQ(code_, c.rc);
    char code[16];
    // Standard error shows the code in decimal with leading zeros to eight digits, so 19 is
    // printed as 00000019, followed by the call's name padded to seven characters.
    std::snprintf(code, sizeof code, "%08d\n", static_cast<int>(c.rc));
    EXPECT_EQ(output_.err, code + std::string(c.entry) + "\n");
    // Only the end is compared, because what comes before depends on the call: a CMSRT failure
    // also has the line about bytes received.
    EXPECT_TRUE(output_.out.ends_with(
        "\nCPI-C ERROR. Return Code = \n             CPI-C Verb = "));
    EXPECT_EQ(output_.out.find("CMINIT Failed"), std::string::npos);
    // The failing call must be the last one made, which shows that nothing is sent or cleaned up
    // after it.
    EXPECT_EQ(fake::call_names().back(), c.call);
    EXPECT_EQ(fake::problems(), "");
  }
}

TEST_F(DocfetchTest, SendTypeCodeIsNotLookedAt) {
  // Only the set call is made to fail. The run must still send, receive the deallocation and end
  // with 0.
  fake::script_call("CMSST", CallAnswer().rc(CM_PROGRAM_STATE_CHECK));
  fake::script_call("CMRCV", CallAnswer().status_received(CM_CONFIRM_DEALLOC_RECEIVED));
  run({"remote.txt", local_});
  EXPECT_EQ(code_, 0);
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(DocfetchTest, LocalFileThatCannotBeOpened) {
  // The parent folder does not exist, so the open fails with 3, which becomes the exit code and is
  // the whole of standard error.
  const std::string bad = (dir_ / "no-such-dir" / "x").string();
  run({"remote.txt", bad});
  EXPECT_EQ(code_, 3);
  EXPECT_EQ(output_.out, kBanner + "\nNon-zero return code on Zolvane function call = " +
                             "\nfilespec = " + bad + "\nFile Error - Unable to Open.\r\n");
  EXPECT_EQ(output_.err, "3");
  // The request went out; nothing is received and the conversation is left to the service.
  EXPECT_EQ(fake::call_names().back(), "CMSEND");
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(DocfetchTest, LocalWriteThatFails) {
  fake::script_call("CMRCV",
                    CallAnswer().data(pattern(10)).data_received(CM_COMPLETE_DATA_RECEIVED));
  // On Linux /dev/full can be opened, but writing to it fails for lack of space. This reaches the
  // write error, code 112, after a successful open.
  run({"remote.txt", "/dev/full"});
  EXPECT_EQ(code_, 112);
  // The line about bytes received is there because the open succeeded; no count follows, since it
  // is printed only after a successful write.
  EXPECT_EQ(output_.out, kBanner + kBytesReceived +
                             "\nNon-zero return code on Zolvane function call = ");
  EXPECT_EQ(output_.err, "112");
  // A failed write leaves the loop before the deallocation is confirmed, so the partner gets no
  // confirmation for an incomplete copy.
  EXPECT_EQ(fake::find_call("CMCFMD"), nullptr);
  EXPECT_EQ(fake::problems(), "");
}

}  // namespace
