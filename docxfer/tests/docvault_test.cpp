// DOCVAULT against the fake entries: accepting and reading the request, the file name, the send
// loop, the deallocation, and each failure with what it shows, what it logs (the message-log
// block byte for byte) and the code it ends with.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "docvault.h"
#include "output_capture.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin_fake.h"

namespace {

namespace fs = std::filesystem;
using docxfer_test::capture_output;
using fake::Bytes;
using fake::CallAnswer;

const std::string kBanner = "\nCPI-C Sample Server Program.\r\n";
const std::string kBytesSent = "\nBytes sent:\r\n";
const std::string kComplete = "\n\nCPI-C  Sample Program Function Complete.\r\n";
// Both failure texts stop right after their label, because the tests expect the code itself, and
// for CPI-C the verb too, on stderr. The number is therefore compared in output_.err and not here.
const std::string kOsFailed = "\nNon-zero return code on Zolvane function call = ";
const std::string kCpicFailed = "\nCPI-C ERROR. Return Code = \n             CPI-C Verb = ";

// Gives contents in which a shifted or repeated record shows up. The step 13 is odd, so the byte
// values repeat only after 256 bytes, and 31920 is not a multiple of 256: the first record starts
// with 1, the second with (31920 * 13 + 1) % 256 = 241.
Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return bytes;
}

// A request record as DOCFETCH sends it.
Bytes request(const std::string& name) {
  // One count byte and 260 name bytes. The zero fill ends any name shorter than 260 characters; a
  // name of exactly 260 leaves no zero byte.
  Bytes record(261, 0);
  // The count byte wraps for long names: 260 characters give 262 % 256 = 6.
  record[0] = static_cast<std::uint8_t>((name.size() + 2) % 256);
  std::memcpy(record.data() + 1, name.data(), std::min<std::size_t>(name.size(), 260));
  return record;
}

// By default one receive brings both the whole record and the permission to send. Tests that hold
// the permission back pass another status and have to script what the next receive brings.
CallAnswer request_answer(const std::string& name, CM_INT32 status = CM_SEND_RECEIVED) {
  return CallAnswer().data(request(name)).data_received(CM_COMPLETE_DATA_RECEIVED)
      .status_received(status);
}

// The first 26 bytes of a message-log block: header, number, origin, file, action, insert length.
Bytes log_block_head(std::uint16_t number, std::uint16_t insert_length) {
  // Bytes that are not set below, 1 to 9 among them, must be zero in the real block as well, since
  // the caller compares all 26.
  Bytes block(26, 0);
  block[0] = 0x1F;
  // Low byte first, whatever the byte order of the host: message 14 is stored as 0x0E, 0x00. The
  // insert length at 24 follows the same order.
  block[10] = static_cast<std::uint8_t>(number);
  block[11] = static_cast<std::uint8_t>(number >> 8);
  // Origin and file stand next to each other without a separator: eight characters at 12 to 19 and
  // three at 20 to 22.
  std::memcpy(block.data() + 12, "DOCVAULTAPC", 11);
  block[23] = 1;
  block[24] = static_cast<std::uint8_t>(insert_length);
  block[25] = static_cast<std::uint8_t>(insert_length >> 8);
  return block;
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Checks the one LOG_MESSAGE of the run: number, inserts, and a null pointer when there are none.
void expect_logged(std::uint16_t number, const Bytes& inserts) {
  std::vector<const fake::Call*> logs;
  for (const fake::Call& call : fake::calls()) {
    if (call.name == "LOG_MESSAGE") logs.push_back(&call);
  }
  // Guards the index on the next line. A fatal failure leaves only this helper, so the calling
  // test carries on with its own checks.
  ASSERT_EQ(logs.size(), 1u);
  const fake::Call& log = *logs[0];
  EXPECT_EQ(log.entry, fake::Entry::kAcssvc);
  // The 26 bytes of the head and a four-byte pointer to the inserts.
  ASSERT_EQ(log.block.size(), 30u);
  EXPECT_EQ(log.field(0, 26), log_block_head(number, static_cast<std::uint16_t>(inserts.size())));
  EXPECT_EQ(log.data, inserts);
  // The address differs from run to run, so the pointer is only tested for being zero. The check
  // below works both ways: inserts need a pointer, and no inserts need a null one.
  const bool null_pointer = log.field(26, 4) == Bytes(4, 0);
  EXPECT_EQ(null_pointer, inserts.empty());
}

// Gives each test a reset fake and an empty folder that run() passes to the program as its serve
// root. output_ and code_ hold the latest run only, so a test that loops has to check them before
// its next run().
class DocvaultTest : public testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    // The process id keeps test processes that run at the same time out of each other's folder.
    // Within one process the path is reused, which works because TearDown removes it.
    dir_ = fs::path(testing::TempDir()) / ("docvault." + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Removing the contents needs read, write and search permission on the folder, so the owner
    // gets these back first.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  std::string make_file(const std::string& name, const Bytes& contents) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary that is closed at the end of this statement, so the contents are
    // written out before the path is returned. Folders in name must exist already, as the stream
    // creates none.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(contents.data()),
               static_cast<std::streamsize>(contents.size()));
    return path;
  }

  void run() {
    output_ = capture_output([&] { code_ = docvault::run_docvault(dir_.c_str()); });
  }

  // The bytes of every CMSEND, in order.
  static std::vector<Bytes> sent() {
    std::vector<Bytes> records;
    for (const fake::Call& call : fake::calls()) {
      if (call.name == "CMSEND") records.push_back(call.bytes.at("buffer"));
    }
    return records;
  }

  fs::path dir_;
  docxfer_test::Output output_;
  // No test that reads code_ expects -1, so a run that never set it cannot pass.
  long code_ = -1;
};

// Checks for each size the records, the call order and the counts shown. Every CMSEND has its own
// CMSST before it, and the records put together must give the file again.
TEST_F(DocvaultTest, SendsTheFileInRecordsOfAtMost31920Bytes) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> records;
    std::string counts;
  };
  // The counts are the running total after each record, then the final total once more: 31925
  // bytes go out as 31920 and 5 and show 31920, 31925, 31925. An empty file sends nothing and
  // shows only the final 0, and 63840 ends after two full records without an empty third.
  const Case cases[] = {
      {0, {}, "0\r"},
      {1, {1}, "1\r1\r"},
      {31920, {31920}, "31920\r31920\r"},
      {31925, {31920, 5}, "31920\r31925\r31925\r"},
      {63840, {31920, 31920}, "31920\r63840\r63840\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Without the reset, the calls of the previous size would still be in the list that is
    // compared below.
    fake::reset();
    const Bytes contents = pattern(c.size);
    const std::string path = make_file("f" + std::to_string(c.size), contents);
    // A recognisable ID, so that the check on CMDEAL proves that the conversation accepted here is
    // the one deallocated.
    fake::script_call("CMACCP", CallAnswer().conversation_id(fake::ascii("CONVVLT1")));
    fake::script_call("CMRCV", request_answer(path));
    run();
    EXPECT_EQ(code_, 0);
    EXPECT_EQ(output_.out, kBanner + kBytesSent + c.counts + kComplete);
    EXPECT_EQ(output_.err, "");

    std::vector<std::string> names = {"CMACCP", "CMSRT", "CMRCV"};
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      names.push_back("CMSST");
      names.push_back("CMSEND");
    }
    names.push_back("CMSDT");
    names.push_back("CMDEAL");
    EXPECT_EQ(fake::call_names(), names);
    EXPECT_EQ(fake::find_call("CMSRT")->ints.at("receive_type"), 0);
    EXPECT_EQ(fake::find_call("CMRCV")->ints.at("requested_length"), 31920);
    EXPECT_EQ(fake::find_call("CMSDT")->ints.at("deallocate_type"), 0);
    EXPECT_EQ(fake::find_call("CMDEAL")->bytes.at("conversation_ID"), fake::ascii("CONVVLT1"));
    Bytes joined;
    const auto records = sent();
    // Has to be fatal, because the loop uses the same index for both vectors.
    ASSERT_EQ(records.size(), c.records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].size(), c.records[i]);
      EXPECT_EQ(fake::find_call("CMSST", i)->ints.at("send_type"), 1);
      joined.insert(joined.end(), records[i].begin(), records[i].end());
    }
    EXPECT_EQ(joined, contents);
    EXPECT_EQ(fake::problems(), "");
  }
}

TEST_F(DocvaultTest, PermissionToSendInASecondReceive) {
  const std::string path = make_file("a", pattern(3));
  // The name arrives complete but without permission to send, so the program has to receive a
  // second time before its first CMSEND.
  fake::script_call("CMRCV", request_answer(path, CM_NO_STATUS_RECEIVED));
  // The second receive may not change the name taken from the first.
  fake::script_call("CMRCV", CallAnswer().data(request("other")).status_received(CM_SEND_RECEIVED));
  run();
  EXPECT_EQ(code_, 0);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0], pattern(3));
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(DocvaultTest, RequestThatIsNotCompleteOrBringsNoPermission) {
  struct Case {
    const char* name;
    std::vector<CallAnswer> receives;
    long code;
    std::uint16_t message;
  };
  // Code and message number are the same here. Without a complete record the run ends with 11, and
  // this includes a failed receive, whose own return code is not passed on. With a complete record
  // but no permission after the second receive it ends with 12.
  const Case cases[] = {
      {"incomplete",
       {CallAnswer().data(request("x")).data_received(CM_INCOMPLETE_DATA_RECEIVED)}, 11, 11},
      {"no data", {CallAnswer().status_received(CM_SEND_RECEIVED)}, 11, 11},
      {"a failed receive", {CallAnswer().rc(CM_DEALLOCATED_ABEND)}, 11, 11},
      {"no permission twice",
       {request_answer("x", CM_NO_STATUS_RECEIVED), CallAnswer()}, 12, 12},
      {"confirm-deallocate instead of permission",
       {request_answer("x", CM_CONFIRM_DEALLOC_RECEIVED),
        CallAnswer().status_received(CM_CONFIRM_DEALLOC_RECEIVED)}, 12, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    for (const CallAnswer& answer : c.receives) fake::script_call("CMRCV", answer);
    run();
    EXPECT_EQ(code_, c.code);
    EXPECT_EQ(output_.out, kBanner);  // logged, not shown
    EXPECT_EQ(output_.err, "");
    expect_logged(c.message, {});
    // Logging is the last step: no call on the conversation, such as CMDEAL, follows it.
    EXPECT_EQ(fake::call_names().back(), "LOG_MESSAGE");
    EXPECT_EQ(fake::problems(), "");
  }
}

// A missing file, and any name that resolves outside the serve root, are answered alike.
TEST_F(DocvaultTest, MissingFileIsToldToTheRequesterAndLogged) {
  // A sibling of the serve root, so "../" and its name reach it. It lies outside dir_, which is
  // why TearDown does not remove it and the test does so at its end.
  const fs::path outside = dir_.string() + ".outside.txt";
  std::ofstream(outside) << "not served";
  // The link itself lies inside the root and only its target is outside, so this name is refused
  // only if links are resolved before the comparison with the root.
  fs::create_symlink(outside, dir_ / "link-out");
  const std::vector<std::string> names = {
      (dir_ / "missing.txt").string(),  "missing.txt", "../" + outside.filename().string(),
      outside.string(), "link-out", "/etc/passwd", "/proc/self/environ", "sub/../../x"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    fake::reset();
    fake::script_call("CMRCV", request_answer(name));
    run();
    // The outside file and /etc/passwd exist, yet they give the same 110 as a missing name, so the
    // answer does not tell a requester which files are there.
    EXPECT_EQ(code_, 110);
    EXPECT_EQ(output_.out, kBanner + kOsFailed);
    EXPECT_EQ(output_.err, "110");
    EXPECT_EQ(fake::call_names(),
              (std::vector<std::string>{"CMACCP", "CMSRT", "CMRCV", "CMSED", "CMSERR",
                                        "LOG_MESSAGE"}));
    EXPECT_EQ(fake::find_call("CMSED")->ints.at("error_direction"), 1);
    expect_logged(4, bytes_of(std::string(" 110") + '\0'));
    EXPECT_EQ(fake::problems(), "");
  }
  fs::remove(outside);
}

// Names inside the root are served whether relative to it or absolute.
TEST_F(DocvaultTest, NamesUnderTheRootAreServed) {
  // make_file creates no folders, so this one has to exist first.
  fs::create_directories(dir_ / "sub");
  make_file("sub/inside.txt", pattern(7));
  for (const std::string& name :
       {std::string("sub/inside.txt"), (dir_ / "sub" / "inside.txt").string(),
        std::string("./sub/../sub/inside.txt")}) {
    SCOPED_TRACE(name);
    fake::reset();
    fake::script_call("CMRCV", request_answer(name));
    run();
    EXPECT_EQ(code_, 0) << output_.out << output_.err;
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0], pattern(7));
  }
}

TEST_F(DocvaultTest, FileThatCannotBeOpenedIsOnlyLogged) {
  // A folder by that name: the open is refused, not "missing".
  fs::create_directories(dir_ / "folder");
  fake::script_call("CMRCV", request_answer((dir_ / "folder").string()));
  run();
  EXPECT_EQ(code_, 5);
  EXPECT_EQ(output_.err, "5");
  // Unlike the 110 case, the requester gets no error call; code 5 appears only on stderr and in
  // the log.
  EXPECT_EQ(fake::find_call("CMSED"), nullptr);
  EXPECT_EQ(fake::find_call("CMSERR"), nullptr);
  expect_logged(4, bytes_of(std::string("   5") + '\0'));
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(DocvaultTest, FailedCallsAreShownLoggedAndEndTheProgram) {
  struct Case {
    const char* call;
    CM_INT32 rc;
    const char* entry;
  };
  // CMRCV is left out because a failed receive does not end with its own return code but with 11.
  // The entry names are padded with blanks to seven characters, the form in which they are shown
  // and logged.
  const Case cases[] = {
      {"CMACCP", CM_PROGRAM_STATE_CHECK, "CMACCP "}, {"CMSRT", 19, "CMSRT  "},
      {"CMSEND", CM_DEALLOCATED_ABEND, "CMSEND "},   {"CMSDT", 19, "CMSDT  "},
      {"CMDEAL", CM_RESOURCE_FAILURE_NO_RETRY, "CMDEAL "},
  };
  const std::string path = make_file("data", pattern(10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    fake::reset();
    // Answers are taken in script order: a call before the request's CMRCV is scripted first.
    const bool before_request = std::string(c.call) == "CMACCP" || std::string(c.call) == "CMSRT";
    if (!before_request) fake::script_call("CMRCV", request_answer(path));
    fake::script_call(c.call, CallAnswer().rc(c.rc));
    if (before_request) fake::script_call("CMRCV", request_answer(path));
    run();
    EXPECT_EQ(code_, c.rc);
    // Only the end is compared, since what was shown before it depends on how far the run got.
    EXPECT_TRUE(output_.out.ends_with(kCpicFailed));
    char err[32];
    std::snprintf(err, sizeof err, "%08d\n%s\n", static_cast<int>(c.rc), c.entry);
    EXPECT_EQ(output_.err, err);
    // Seven name characters, a zero byte, then the code from offset 8 with zeros up to 17 bytes.
    // For CMSRT with 19 the digits stand at 8 and 9, and 10 to 16 stay zero.
    Bytes inserts(17, 0);
    std::memcpy(inserts.data(), c.entry, 7);
    const std::string code = std::to_string(c.rc);
    std::memcpy(inserts.data() + 8, code.data(), code.size());
    expect_logged(14, inserts);
    EXPECT_EQ(fake::call_names().back(), "LOG_MESSAGE");
    // CMRCV is part of every script; a run ended before it leaves the answer unused.
    if (before_request) {
      EXPECT_EQ(fake::answers_left(), 1u);
    } else {
      EXPECT_EQ(fake::problems(), "");
    }
  }
}

TEST_F(DocvaultTest, InsertBlocksOfTheTwoFailureMessages) {
  struct OsCase {
    std::uint16_t code;
    std::string inserts;
  };
  // The code is right-aligned in four characters and followed by a zero byte. Five digits are not
  // cut, so 12345 makes the insert six bytes long instead of five.
  for (const OsCase& c : {OsCase{2, std::string("   2") + '\0'},
                          OsCase{110, std::string(" 110") + '\0'},
                          OsCase{12345, std::string("12345") + '\0'}}) {
    SCOPED_TRACE(c.code);
    fake::reset();
    docvault::Docvault program;
    long code = 0;
    capture_output([&] { code = docvault::fail_os_call(program, c.code); });
    EXPECT_EQ(code, c.code);
    expect_logged(4, bytes_of(c.inserts));
  }
  struct CpicCase {
    CM_INT32 rc;
    std::string code_text;
    std::size_t length;
  };
  // The code part has at least nine bytes, so 17 and -1 both give 8 + 9 = 17 bytes in all. Ten
  // digits and their zero byte need eleven, which makes 8 + 11 = 19.
  for (const CpicCase& c : {CpicCase{17, "17", 17}, CpicCase{-1, "-1", 17},
                            CpicCase{1234567890, "1234567890", 19}}) {
    SCOPED_TRACE(c.rc);
    fake::reset();
    docvault::Docvault program;
    long code = 0;
    const char* name = docxfer::cpic_call_names[docxfer::kCmrcv];
    capture_output([&] { code = docvault::fail_cpic_call(program, name, c.rc); });
    EXPECT_EQ(code, c.rc);
    Bytes inserts(c.length, 0);
    std::memcpy(inserts.data(), "CMRCV  ", 7);
    std::memcpy(inserts.data() + 8, c.code_text.data(), c.code_text.size());
    expect_logged(14, inserts);
  }
}

// A refused log entry does not replace the result: the code stays 11, the failure that was to be
// logged, and the refusal appears only on stderr.
TEST_F(DocvaultTest, RefusedLogEntryIsReportedAndTheProgramStillEnds) {
  fake::script_verb(fake::Entry::kAcssvc, tavrin::op::kLogMessage,
                    fake::VerbAnswer().codes(tavrin::rc::kNotStarted));
  run();  // the request's CMRCV brings nothing: message 11
  EXPECT_EQ(code_, 11);
  EXPECT_EQ(output_.err, "\nCPI-C Sample Program Error: Unable to log message number 0011");
  EXPECT_EQ(fake::problems(), "");
}

TEST(DocvaultRequest, FileNameComesFromTheRecordUpToItsZeroByte) {
  struct Case {
    const char* name;
    Bytes record;
    CM_INT32 received_length;
    std::string expected;
  };
  Bytes full(261, 'x');
  full[0] = 6;  // a 260-character filespec: no zero byte in what arrived
  // Neither 200 nor the true count may matter, as the name ends at the first zero byte.
  Bytes wrong_count = request("abc.txt");
  wrong_count[0] = 200;
  Bytes short_record = {9, 'a', 'b'};
  // The last rows fix the limits: a length of 40000 is cut to the three bytes of the buffer and
  // gives "ab", while a negative length or the count byte alone gives an empty name.
  const Case cases[] = {
      {"ordinary", request("c:\\dir\\a.txt"), 261, "c:\\dir\\a.txt"},
      {"count byte ignored", wrong_count, 261, "abc.txt"},
      {"no zero byte", full, 261, std::string(260, 'x')},
      {"no zero byte in a short record", short_record, 3, "ab"},
      {"length beyond the buffer", short_record, 40000, "ab"},
      {"negative length", request("abc"), -5, ""},
      {"only the count byte", request("abc"), 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The third argument is the real size of the vector, so the function must not read past it
    // whatever length is claimed.
    EXPECT_EQ(docvault::request_file_name(c.record.data(), c.received_length, c.record.size()),
              c.expected);
  }
}

}  // namespace
