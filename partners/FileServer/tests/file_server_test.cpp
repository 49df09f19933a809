// FileServer against the scripted fake: reading the request record soundly, the serve-root
// rule, and the verbs it answers a request with (the file as data records then a deallocation
// at sync level, or SEND_ERROR and an abnormal deallocation).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/served_path.h"
#include "file_server.h"
#include "tavrin/blocks/conversation_verbs.h"
#include "tavrin/blocks/receive_allocate.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/byte_order.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "tavrin_fake.h"

namespace {

namespace op = tavrin::op;
using fake::Bytes;
using Names = std::vector<std::string>;

// Lays out a record of 261 bytes: the count byte, the name from offset 1, then zeros. The count is
// the name's length plus 2 cut to one byte, so a name of 254 characters gives 0. A name may have
// at most 260 characters here, and one of exactly 260 leaves no zero byte.
Bytes request_for(const std::string& name) {
  Bytes record(261, 0);
  record[0] = static_cast<std::uint8_t>(name.size() + 2);
  std::copy(name.begin(), name.end(), record.begin() + 1);
  return record;
}

// Calls parse_request directly, without a conversation, so that each record has exactly the length
// that is meant to have arrived.
TEST(FileServerRequest, NameIsReadUpToItsZeroByteWithinWhatArrived) {
  struct Case {
    const char* what;
    Bytes record;
    std::optional<std::string> name;
  };
  Bytes full(261, 'f');
  full[0] = 6;  // 260 + 2, wrapped
  Bytes wrapped = request_for(std::string(254, 'w'));  // count byte 0
  Bytes short_record = {7, 'a', 'b', 'c'};             // no zero byte, count says more
  Bytes oversized = request_for("x.txt");
  // The added bytes lie behind the zero at offset 6, which ends the name before they are reached.
  oversized.resize(400, 'z');
  const Case cases[] = {
      {"a plain record", request_for("sample.txt"), "sample.txt"},
      {"260 characters, no zero byte", full, std::string(260, 'f')},
      {"a wrapped count byte", wrapped, std::string(254, 'w')},
      {"a record cut short", short_record, "abc"},
      {"the count byte alone", Bytes{2}, ""},
      {"nothing", Bytes{}, std::nullopt},
      {"more than a record", oversized, "x.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(file_server::parse_request(c.record.data(), c.record.size()), c.name);
  }
  // Only the record's 261 bytes are looked at, whatever length is claimed.
  Bytes no_zero(261, 'n');
  // The vector holds just 261 bytes, so taking the claimed 5000 at its word would read past its
  // end. The cut to 261 leaves 260 name bytes after the count byte.
  EXPECT_EQ(file_server::parse_request(no_zero.data(), 5000)->size(), 260u);
}

// A test scripts the answers to the verbs, runs the server inside a scratch working folder, then
// looks at the printed output and at the calls the fake recorded. root_ is the parent of work_, so
// a file placed in root_ exists and can be read but lies outside the default serve root.
class FileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    char previous[PATH_MAX];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    previous_ = previous;
    // The process id keeps test processes that run at the same time out of each other's folders.
    root_ = testing::TempDir() + "fileserver_test." + std::to_string(::getpid());
    work_ = root_ + "/work";
    ::mkdir(root_.c_str(), 0700);
    ::mkdir(work_.c_str(), 0700);
    ASSERT_EQ(::chdir(work_.c_str()), 0);
    fake::reset();
  }
  void TearDown() override {
    // Leaves the scratch folder before removing it; otherwise the getcwd in the next SetUp would
    // fail in a folder that no longer exists.
    ASSERT_EQ(::chdir(previous_.c_str()), 0);
    std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  static void write_file(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
  }

  // The attach: a mapped conversation at sync level confirm; then the request record.
  static void script_request(const Bytes& record) {
    namespace ra = tavrin::receive_allocate;
    // The ids are chosen to be recognised later: SERVERTP and 7 must turn up in the blocks of the
    // conversation verbs that follow. The two 1s are the sync level and the type that
    // take_conversation insists on.
    fake::script_verb(op::kReceiveAllocate, fake::VerbAnswer()
                                                .field(ra::kTpId, fake::ascii("SERVERTP"))
                                                .host32(ra::kConvId, 7)
                                                .field(ra::kSyncLevel, Bytes{1})
                                                .field(ra::kConversationType, Bytes{1}));
    // 0x0102 reports data together with the permission to send, so receive_request is done after a
    // single verb.
    fake::script_verb(op::kReceiveAndWait,
                      fake::VerbAnswer().data(record).what_received(0x0102));
  }

  // Joins the data of the SEND_DATA calls in the order they were made, so a file can be compared
  // whole however it was cut into records. The result is empty when nothing was sent.
  static std::string sent_data() {
    std::string data;
    for (const fake::Call& call : fake::calls()) {
      if (call.name == "SEND_DATA") data.append(call.data.begin(), call.data.end());
    }
    return data;
  }

  // Serves from the working folder, or from the root given.
  int run(const char* root = nullptr) {
    // The root is handed over directly instead of through read_settings; a null root means the
    // working folder, which is work_ here.
    file_server::Settings settings{common::serve_root(root)};
    ::testing::internal::CaptureStdout();
    const int code = file_server::run(settings);
    out_ = ::testing::internal::GetCapturedStdout();
    return code;
  }

  std::string previous_;
  std::string root_;
  std::string work_;
  std::string out_;
};

TEST_F(FileServer, SendsTheFileAsRecordsThenDeallocatesAtSyncLevel) {
  std::string contents;
  // One byte more than the 61440-byte buffer, to force a second record of a single byte. The
  // values rise by 7 and wrap at 256 (3, 10, ... 255, 6), so a lost or shifted byte shows in the
  // comparison.
  for (int i = 0; i < 61441; ++i) contents += static_cast<char>(i * 7 + 3);
  write_file("big.bin", contents);
  script_request(request_for("big.bin"));
  EXPECT_EQ(run(), 0) << out_;
  EXPECT_EQ(fake::call_names(),
            (Names{"CONVERT", "RECEIVE_ALLOCATE", "RECEIVE_AND_WAIT", "SEND_DATA", "SEND_DATA",
                   "DEALLOCATE", "TP_ENDED"}));
  EXPECT_EQ(sent_data(), contents);
  EXPECT_EQ(fake::find_call("SEND_DATA", 0)->data.size(), 61440u);
  for (const fake::Call& call : fake::calls()) {
    // RECEIVE_ALLOCATE hands the ids out instead of taking them, CONVERT belongs to no
    // conversation, and TP_ENDED carries the tp_id alone, so the checks below do not fit these
    // three.
    if (call.name == "RECEIVE_ALLOCATE" || call.name == "TP_ENDED" || call.name == "CONVERT") {
      continue;
    }
    SCOPED_TRACE(call.name);
    EXPECT_EQ(call.block[tavrin::vcb::kOpext], 1);
    // The offsets are written as plain numbers, so these checks do not depend on the constants
    // that the server fills the block with.
    EXPECT_EQ(call.field(10, 8), fake::ascii("SERVERTP"));
    EXPECT_EQ(tavrin::get_host32(call.block.data() + 18), 7u);
  }
  EXPECT_EQ(fake::find_call("DEALLOCATE")->block[tavrin::deallocate::kDeallocType],
            tavrin::deallocate::kSyncLevel);
  EXPECT_NE(out_.find("APPC Sample Server Program.\r\n"), std::string::npos);
  // The last total ends in a bare carriage return and the closing message brings its own, hence
  // the two in a row before the line feed.
  EXPECT_NE(out_.find("Bytes sent:\r\n61440\r61441\r\r\n"), std::string::npos);
  EXPECT_EQ(fake::problems(), "");
}

// The first DosRead already gives a count of 0, so send_file leaves its loop before building a
// record and goes straight to the deallocation.
TEST_F(FileServer, AnEmptyFileIsOnlyTheDeallocation) {
  write_file("empty.txt", "");
  script_request(request_for("empty.txt"));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake::call_names(), (Names{"CONVERT", "RECEIVE_ALLOCATE", "RECEIVE_AND_WAIT",
                                       "DEALLOCATE", "TP_ENDED"}));
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(FileServer, RequestArrivingInPiecesIsJoined) {
  write_file("sample.txt", "hello");
  const Bytes record = request_for("sample.txt");
  namespace ra = tavrin::receive_allocate;
  fake::script_verb(op::kReceiveAllocate, fake::VerbAnswer()
                                              .field(ra::kTpId, fake::ascii("SERVERTP"))
                                              .field(ra::kSyncLevel, Bytes{1})
                                              .field(ra::kConversationType, Bytes{1}));
  // The first piece is the count byte and "sam". Its 0x0004 carries no status, so the server has
  // to issue another receive.
  fake::script_verb(op::kReceiveAndWait, fake::VerbAnswer()
                                             .data(Bytes(record.begin(), record.begin() + 4))
                                             .what_received(0x0004));
  // These 257 bytes must land at offset 4, behind the first piece. Placed at the start of the
  // buffer they would overwrite it, and the joined name would not be sample.txt.
  fake::script_verb(op::kReceiveAndWait, fake::VerbAnswer()
                                             .data(Bytes(record.begin() + 4, record.end()))
                                             .what_received(0x0102));
  EXPECT_EQ(run(), 0) << out_;
  EXPECT_EQ(sent_data(), "hello");
  EXPECT_EQ(fake::problems(), "");
}

// A name outside the root is answered exactly as a missing file: the same lines, the same code.
TEST_F(FileServer, FilesItCannotOrMayNotServeGetSendErrorAndAnAbnormalDeallocation) {
  ::mkdir("folder", 0700);
  // The file exists and can be read, so a 110 for it comes from the root rule and not from a
  // failed open. The link below has a name inside the root but resolves to this file.
  write_file(root_ + "/outside.txt", "not to be served");
  ASSERT_EQ(::symlink((root_ + "/outside.txt").c_str(), "link.txt"), 0);
  const std::string not_found = "File Not Found.\r\n";
  struct Case {
    std::string name;
    int exit_code;
    std::string lines;
  };
  // Code 3 still gets the not-found message, while the folder's 5 is not among the codes that do
  // and shows just the name and the number. The empty name is refused with 1 before any open is
  // tried.
  const Case cases[] = {
      {"missing.txt", 110, not_found + "filespec = missing.txt\n"},
      {"no/such/dir/file", 3, not_found + "filespec = no/such/dir/file\n"},
      {"folder", 5, "filespec = folder\nZolvane return code logged by APPC Sample Server = 5.\n"},
      {"", 1, "Refused: the request names no file.\n"},
      {"../outside.txt", 110, not_found + "filespec = ../outside.txt\n"},
      {root_ + "/outside.txt", 110, not_found + "filespec = " + root_ + "/outside.txt\n"},
      {"link.txt", 110, not_found + "filespec = link.txt\n"},
      {"/etc/passwd", 110, not_found + "filespec = /etc/passwd\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the calls recorded for the case before, so that the list checked below belongs to this
    // run alone.
    fake::reset();
    script_request(request_for(c.name));
    EXPECT_EQ(run(), c.exit_code);
    EXPECT_NE(out_.find(c.lines), std::string::npos) << out_;
    if (c.exit_code == 110) {
      EXPECT_NE(out_.find("Zolvane return code logged by APPC Sample Server = 110."),
                std::string::npos);
    }
    // The verbs and their order are the same for every row, so the sequence does not tell a
    // requester whether a name was missing or outside the root.
    EXPECT_EQ(fake::call_names(), (Names{"CONVERT", "RECEIVE_ALLOCATE", "RECEIVE_AND_WAIT",
                                         "SEND_ERROR", "DEALLOCATE", "TP_ENDED"}));
    const fake::Call* deallocate = fake::find_call("DEALLOCATE");
    ASSERT_NE(deallocate, nullptr);
    EXPECT_EQ(deallocate->block[tavrin::deallocate::kDeallocType], tavrin::deallocate::kAbend);
    EXPECT_EQ(fake::problems(), "");
  }
}

// An absolute name inside the root is served: PULLDOC's usage asks for the whole path.
TEST_F(FileServer, AbsoluteNamesInsideTheRootAreServed) {
  write_file("sample.txt", "by its whole path");
  script_request(request_for(work_ + "/sample.txt"));
  EXPECT_EQ(run(), 0) << out_;
  EXPECT_EQ(sent_data(), "by its whole path");
  EXPECT_EQ(fake::problems(), "");
}

// Goes through read_settings instead of the fixture's run, because the precedence of the two
// variables is what is checked. The file lies one level above the working folder, so whether it is
// served shows which root was taken.
TEST_F(FileServer, TheRootComesFromTheSettings) {
  write_file(root_ + "/outside.txt", "served on request");
  const std::string name = root_ + "/outside.txt";
  struct Case {
    const char* serve_root;    // TAVRIN_SERVE_ROOT
    const char* root_only;     // FILESERVER_ROOT_ONLY
    bool served;
  };
  // Relative roots are taken from work_: ".." is root_, which holds the file, and "." is work_,
  // which does not. In the last row the file would be served if the older setting won, since its
  // root is "/".
  const Case cases[] = {
      {nullptr, nullptr, false},
      {nullptr, "0", true},      // the older setting: any path
      {nullptr, "1", false},
      {"..", nullptr, true},     // a root that holds the file
      {"..", "0", true},
      {".", "0", false},         // TAVRIN_SERVE_ROOT wins over the older setting
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.serve_root ? c.serve_root : "-") + " " +
                 (c.root_only ? c.root_only : "-"));
    // Both variables are either set or removed for each row, so no value is left over from the row
    // before.
    if (c.serve_root) ::setenv("TAVRIN_SERVE_ROOT", c.serve_root, 1);
    else ::unsetenv("TAVRIN_SERVE_ROOT");
    if (c.root_only) ::setenv("FILESERVER_ROOT_ONLY", c.root_only, 1);
    else ::unsetenv("FILESERVER_ROOT_ONLY");
    const file_server::Settings settings = file_server::read_settings();
    fake::reset();
    script_request(request_for(name));
    ::testing::internal::CaptureStdout();
    const int code = file_server::run(settings);
    out_ = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, c.served ? 0 : 110) << out_;
    EXPECT_EQ(sent_data(), c.served ? "served on request" : "");
    EXPECT_EQ(fake::problems(), "");
  }
  ::unsetenv("TAVRIN_SERVE_ROOT");
  ::unsetenv("FILESERVER_ROOT_ONLY");
}

TEST_F(FileServer, ConversationOfTheWrongKindIsEndedAbnormally) {
  write_file("sample.txt", "hello");
  namespace ra = tavrin::receive_allocate;
  // The conversation type is left out of the answer, so the cleared block keeps its zero there and
  // the conversation counts as not mapped. The sync level is right, so the refusal rests on the
  // type alone.
  fake::script_verb(op::kReceiveAllocate, fake::VerbAnswer()
                                              .field(ra::kTpId, fake::ascii("SERVERTP"))
                                              .field(ra::kSyncLevel, Bytes{1}));
  EXPECT_EQ(run(), 1);
  // No SEND_ERROR appears, because serve calls refuse without the error for a conversation that
  // take_conversation turned down.
  EXPECT_EQ(fake::call_names(), (Names{"CONVERT", "RECEIVE_ALLOCATE", "DEALLOCATE", "TP_ENDED"}));
  EXPECT_EQ(fake::find_call("DEALLOCATE")->block[tavrin::vcb::kOpext], 0);
  EXPECT_EQ(fake::problems(), "");
}

// CONVERT of the TP name answering "Tavrin not started" ends the run before any verb, exit code 1.
TEST_F(FileServer, TavrinNotStartedOnTheTpNameEndsTheRun) {
  fake::script_verb(fake::Entry::kAcssvc, op::kConvert,
                    fake::VerbAnswer().codes(tavrin::rc::kNotStarted));
  EXPECT_EQ(run(), 1);
  EXPECT_NE(out_.find("Unexpected return code on CONVERT verb (F012 00000000).\n"
                      "\tTavrin is not started\n"),
            std::string::npos)
      << out_;
  EXPECT_EQ(out_.find("Function Complete"), std::string::npos) << out_;
  // No conversation was taken, so serve has no ids to work with and issues neither DEALLOCATE nor
  // TP_ENDED.
  EXPECT_EQ(fake::call_names(), (Names{"CONVERT"}));
  EXPECT_EQ(fake::problems(), "");
}

TEST_F(FileServer, RequesterThatGoesAwayEndsTheRun) {
  // The file is there to be served, so the early end cannot be put down to a failed open.
  write_file("sample.txt", "hello");
  namespace ra = tavrin::receive_allocate;
  fake::script_verb(op::kReceiveAllocate, fake::VerbAnswer()
                                              .field(ra::kTpId, fake::ascii("SERVERTP"))
                                              .field(ra::kSyncLevel, Bytes{1})
                                              .field(ra::kConversationType, Bytes{1}));
  fake::script_verb(op::kReceiveAndWait,
                    fake::VerbAnswer().codes(tavrin::rc::kDeallocAbendSvc, 0));
  // The exit code is the primary_rc of the failed receive, carried from receive_request through
  // serve to run.
  EXPECT_EQ(run(), 7);
  EXPECT_NE(out_.find("APPC Sample Server - verb RECEIVE_AND_WAIT, primary RC 0007, secondary RC "
                      "00000000.\r\n"),
            std::string::npos)
      << out_;
  // The requester has already ended the conversation, so no DEALLOCATE follows, but the server's
  // own TP still has to be ended.
  EXPECT_EQ(fake::call_names(),
            (Names{"CONVERT", "RECEIVE_ALLOCATE", "RECEIVE_AND_WAIT", "TP_ENDED"}));
  EXPECT_EQ(fake::problems(), "");
}

}  // namespace
