// DosGetMessage: inserts, lengths, the search order (bound segments, the executable's directory,
// DPATH, the current directory), error codes, and the message-type query.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "zolvane/message_file.h"
#include "zolvane/messages.h"
#include "zolvane/return_codes.h"

namespace zolvane {
namespace {

using testing::EnvTest;
using testing::ScopedCwd;
using testing::TempDir;
using testing::write_bytes;

// Tests message lookup from encoded bytes to returned text. image_of turns a catalogue into
// message-file bytes, the fixture writes one such file to a temporary directory and points DPATH
// at it, and fetch calls DosGetMessage and returns the code with the text. Tests of the search
// order then put files of the same name in several places and give each a different text, so the
// text that comes back shows which source won. Later tests damage or replace the file, query types
// without fetching text, and use segments bound into the program or registered at run time.
std::string image_of(const std::string& component, const std::vector<Message>& messages) {
  std::vector<std::uint8_t> image;
  std::string error;
  EXPECT_TRUE(encode_message_file(MessageCatalogue{component, messages}, &image, &error)) << error;
  return std::string(image.begin(), image.end());
}

// Installs bytes at path as a new file (written beside it, then renamed over it), as a file is
// installed anew: every version is another file, read again however quickly it follows.
void replace_bytes(const std::string& path, const std::string& bytes) {
  write_bytes(path + ".new", bytes);
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
}

struct Fetched {
  std::uint16_t rc = 0;
  std::string text;
};

// Every call is also checked for overruns: the buffer is 8 bytes longer than the length passed on,
// and those bytes must still be '#' afterwards. The text is taken by the returned length, since no
// terminator is promised. Without inserts a null table and a count of 0 are passed.
Fetched fetch(const char* file, std::uint16_t number, std::vector<const char*> inserts = {},
              std::uint16_t buffer_length = 500) {
  std::vector<char> buffer(buffer_length + 8, '#');
  // Starts at a value above the buffer lengths used here, so a call that never stores a length
  // fails the check below instead of passing as some text.
  std::uint16_t length = 0xFFFF;
  Fetched result;
  result.rc = DosGetMessage(inserts.empty() ? nullptr : inserts.data(),
                            static_cast<std::uint16_t>(inserts.size()), buffer.data(),
                            buffer_length, number, file, &length);
  EXPECT_LE(length, buffer_length);
  for (std::size_t i = buffer_length; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#');
  result.text.assign(buffer.data(), length);
  return result;
}

class Messages : public EnvTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    env_.set("DPATH", dir_.path());
    write_bytes(dir_ / "ZVTEST.MSG",
                image_of("ZVT", {{1, 'I', "Hello.\r\n"},
                                 {2, 'E', "File %1 not found on %2."},
                                 {3, 'I', "100% of %3 (%1)"},
                                 {4, '1', "first\r\nsecond\r\n"},
                                 {5, 'I', ""}}));
  }
  TempDir dir_;
};

TEST_F(Messages, ReturnsTheTextAndItsLengthWithoutTerminator) {
  const Fetched got = fetch("ZVTEST.MSG", 1);
  EXPECT_EQ(got.rc, kNoError);
  EXPECT_EQ(got.text, "Hello.\r\n");
  EXPECT_EQ(fetch("ZVTEST.MSG", 4).text, "first\r\nsecond\r\n");
  const Fetched empty = fetch("ZVTEST.MSG", 5);
  EXPECT_EQ(empty.rc, kNoError);
  EXPECT_EQ(empty.text, "");
}

TEST_F(Messages, ReplacesInserts) {
  EXPECT_EQ(fetch("ZVTEST.MSG", 2, {"A.TXT", "LU1"}).text, "File A.TXT not found on LU1.");
  // Only %1..%count are replaced; other percent signs stay.
  EXPECT_EQ(fetch("ZVTEST.MSG", 3, {"x"}).text, "100% of %3 (x)");
  // With no inserts the count is 0, so even %1 is outside the replaced range and stays in the
  // text.
  EXPECT_EQ(fetch("ZVTEST.MSG", 2).text, "File %1 not found on %2.");
}

TEST_F(Messages, LongTextIsCutAndStillReturned) {
  // The limit applies to the text after replacement. The full text would be 28 characters; "File "
  // takes 5 of the 10 and "A.TXT" the other 5, so the cut falls right after the insert.
  const Fetched got = fetch("ZVTEST.MSG", 2, {"A.TXT", "LU1"}, 10);
  EXPECT_EQ(got.rc, kMessageTooLong);
  EXPECT_EQ(got.text, "File A.TXT");
  EXPECT_EQ(fetch("ZVTEST.MSG", 1, {}, 0).rc, kMessageTooLong);
  // The text is exactly 8 characters, so a buffer of 8 is enough and no room is needed for a
  // terminator.
  EXPECT_EQ(fetch("ZVTEST.MSG", 1, {}, 8).rc, kNoError);
}

TEST_F(Messages, MissingFileAndMissingNumber) {
  EXPECT_EQ(fetch("ZVNONE.MSG", 1).rc, kFileNotFound);
  EXPECT_EQ(fetch("ZVTEST.MSG", 99).rc, kMessageNotFound);
  // An empty text here means that the length was set to 0 on failure, not left at its starting
  // value.
  EXPECT_EQ(fetch("ZVTEST.MSG", 99).text, "");
}

// Each call has one wrong argument and is otherwise valid, so the code it returns can be tied to
// that argument.
TEST_F(Messages, ParametersAreChecked) {
  char buffer[10];
  std::uint16_t length = 0;
  const char* inserts[10] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  EXPECT_EQ(DosGetMessage(inserts, 10, buffer, 10, 1, "ZVTEST.MSG", &length), kTooManyInserts);
  EXPECT_EQ(DosGetMessage(nullptr, 1, buffer, 10, 1, "ZVTEST.MSG", &length), kInvalidParameter);
  EXPECT_EQ(DosGetMessage(nullptr, 0, nullptr, 10, 1, "ZVTEST.MSG", &length), kInvalidParameter);
  EXPECT_EQ(DosGetMessage(nullptr, 0, buffer, 10, 1, nullptr, &length), kInvalidParameter);
  EXPECT_EQ(DosGetMessage(nullptr, 0, buffer, 10, 1, "ZVTEST.MSG", nullptr), kInvalidParameter);
}

TEST_F(Messages, FileNamesMatchWithoutRegardToCase) {
  // The file was written with an upper-case name, so on a case-sensitive file system the lookup
  // itself has to match the names.
  EXPECT_EQ(fetch("zvtest.msg", 1).text, "Hello.\r\n");
}

TEST_F(Messages, DpathTakesColonsAndSemicolonsInOrder) {
  TempDir first, second;
  write_bytes(second / "ZVORDER.MSG", image_of("ZVO", {{1, 'I', "second"}}));
  // Both separators appear in one value. The first directory is still empty, so the search must
  // pass over it and go on to the second.
  env_.set("DPATH", first.path() + ";" + second.path() + ":" + dir_.path());
  EXPECT_EQ(fetch("ZVORDER.MSG", 1).text, "second");
  write_bytes(first / "ZVORDER.MSG", image_of("ZVO", {{2, 'I', "first"}}));
  EXPECT_EQ(fetch("ZVORDER.MSG", 2).text, "first");
  // The first file found is the one used: a number it lacks is not looked for further on.
  EXPECT_EQ(fetch("ZVORDER.MSG", 1).rc, kMessageNotFound);
}

TEST_F(Messages, CurrentDirectoryComesLast) {
  TempDir cwd;
  write_bytes(cwd / "ZVCWD.MSG", image_of("ZVC", {{1, 'I', "from cwd"}}));
  ScopedCwd inside(cwd.path());
  EXPECT_EQ(fetch("ZVCWD.MSG", 1).text, "from cwd");
  // The name was just served from the current directory, yet the new file in DPATH must win. An
  // earlier hit may not fix where a name is found.
  write_bytes(dir_ / "ZVCWD.MSG", image_of("ZVC", {{1, 'I', "from dpath"}}));
  EXPECT_EQ(fetch("ZVCWD.MSG", 1).text, "from dpath");
}

TEST_F(Messages, ExecutableDirectoryComesBeforeDpath) {
  char exe[4096];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  // readlink writes no terminator, so the string is built from the returned length.
  std::string directory(exe, static_cast<std::size_t>(length));
  directory.erase(directory.find_last_of('/'));
  // This file goes into the program's own directory, which other runs may share; the process id
  // keeps their names apart.
  const std::string name = "ZVEXE" + std::to_string(getpid()) + ".MSG";
  write_bytes(dir_ / name, image_of("ZVE", {{1, 'I', "from dpath"}}));
  EXPECT_EQ(fetch(name.c_str(), 1).text, "from dpath");
  write_bytes(directory + "/" + name, image_of("ZVE", {{1, 'I', "beside the program"}}));
  EXPECT_EQ(fetch(name.c_str(), 1).text, "beside the program");
  // The directory is not a temporary one, so the file has to be removed by hand.
  unlink((directory + "/" + name).c_str());
}

// An installed copy keeps its message files in PREFIX/share/tavrin, its programs in PREFIX/bin.
TEST_F(Messages, ShareFolderBesideTheProgramsFolderComesBeforeDpath) {
  char exe[4096];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  std::string directory(exe, static_cast<std::size_t>(length));
  directory.erase(directory.find_last_of('/'));
  const std::string share = directory + "/../share/tavrin";
  std::filesystem::create_directories(share);
  const std::string name = "ZVSHARE" + std::to_string(getpid()) + ".MSG";
  write_bytes(dir_ / name, image_of("ZVS", {{1, 'I', "from dpath"}}));
  write_bytes(share + "/" + name, image_of("ZVS", {{1, 'I', "from share/tavrin"}}));
  EXPECT_EQ(fetch(name.c_str(), 1).text, "from share/tavrin");
  write_bytes(directory + "/" + name, image_of("ZVS", {{1, 'I', "beside the program"}}));
  EXPECT_EQ(fetch(name.c_str(), 1).text, "beside the program");
  unlink((directory + "/" + name).c_str());
  unlink((share + "/" + name).c_str());
}

TEST_F(Messages, PathNamesAreUsedAsGiven) {
  const std::string path = dir_ / "ZVTEST.MSG";
  EXPECT_EQ(fetch(path.c_str(), 1).text, "Hello.\r\n");
  // ZVTEST.MSG does exist in DPATH, so this code shows that a failed path does not fall back to
  // searching for the bare name.
  EXPECT_EQ(fetch((dir_ / "nothing/ZVTEST.MSG").c_str(), 1).rc, kFileNotFound);
}

TEST_F(Messages, ChangedFileIsReadAgain) {
  EXPECT_EQ(fetch("ZVTEST.MSG", 1).text, "Hello.\r\n");
  // The new text changes the size of the file as well as its content.
  write_bytes(dir_ / "ZVTEST.MSG", image_of("ZVT", {{1, 'I', "Changed, and longer than before"}}));
  EXPECT_EQ(fetch("ZVTEST.MSG", 1).text, "Changed, and longer than before");
}

// A file read once is not read again while it is the same file, unchanged: made to look so (same
// size, its modification time put back), it still gives what was read. A file installed anew is
// read again.
TEST_F(Messages, AFileIsReadOncePerProcess) {
  const std::string path = dir_ / "ZVTEST.MSG";
  EXPECT_EQ(fetch("ZVTEST.MSG", 1).text, "Hello.\r\n");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  std::string rewritten = testing::read_bytes(path);
  const std::size_t at = rewritten.find("Hello.");
  ASSERT_NE(at, std::string::npos);
  rewritten.replace(at, 6, "Howdy.");
  write_bytes(path, rewritten);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(fetch("ZVTEST.MSG", 1).text, "Hello.\r\n");

  replace_bytes(path, rewritten);
  EXPECT_EQ(fetch("ZVTEST.MSG", 1).text, "Howdy.\r\n");
}

TEST_F(Messages, TruncatedOrCorruptFilesGiveACodeNeverACrash) {
  const std::string whole = testing::read_bytes(dir_ / "ZVTEST.MSG");
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    replace_bytes(dir_ / "ZVCUT.MSG", whole.substr(0, cut));
    EXPECT_EQ(fetch("ZVCUT.MSG", 1).rc, kMessageFileCorrupt) << "cut at " << cut;
  }
  replace_bytes(dir_ / "ZVCUT.MSG", "This is not a message file at all, just text.\r\n");
  EXPECT_EQ(fetch("ZVCUT.MSG", 1).rc, kMessageFileCorrupt);
  // Every single byte flipped: a code or the text, never a crash or a read outside the file.
  for (std::size_t at = 0; at < whole.size(); ++at) {
    std::string bad = whole;
    bad[at] = static_cast<char>(bad[at] ^ 0xA5);
    replace_bytes(dir_ / "ZVCUT.MSG", bad);
    const Fetched got = fetch("ZVCUT.MSG", 2);
    EXPECT_TRUE(got.rc == kNoError || got.rc == kMessageFileCorrupt ||
                got.rc == kMessageNotFound)
        << "flip at " << at << " gave " << got.rc;
  }
}

TEST_F(Messages, TypesAreStoredAndQueriedApart) {
  MessageInfo info;
  ASSERT_EQ(message_info("ZVTEST.MSG", 2, &info), kNoError);
  EXPECT_STREQ(info.component, "ZVT");
  EXPECT_EQ(info.type, 'E');
  // The length is that of the stored text with its placeholders: "File %1 not found on %2." has 24
  // characters.
  EXPECT_EQ(info.length, 24);
  // The identifier is the component, the number padded to four digits, and the type.
  EXPECT_EQ(message_id(info, 2), "ZVT0002E");
  char type = 0;
  ASSERT_EQ(message_type("ZVTEST.MSG", 4, &type), kNoError);
  EXPECT_EQ(type, '1');
  EXPECT_EQ(message_type("ZVTEST.MSG", 99, &type), kMessageNotFound);
  EXPECT_EQ(message_type("ZVNONE.MSG", 1, &type), kFileNotFound);
  // The type never shows in the text.
  EXPECT_EQ(fetch("ZVTEST.MSG", 4).text.substr(0, 5), "first");
}

// ZVBOUND.MSG is bound into this test program from data/zvbound.txt by tavrin_bind_messages.
TEST_F(Messages, BoundSegmentIsFoundWithoutAFile) {
  env_.unset("DPATH");
  EXPECT_EQ(fetch("ZVBOUND.MSG", 1).text, "Bound message one.\r\n");
  EXPECT_EQ(fetch("zvbound.msg", 2, {"this", "that"}).text, "Bound this and that.");
  EXPECT_EQ(fetch("ZVBOUND.MSG", 3).text, "Line one\r\nLine two");
  // A number the segment lacks, with no file of that name: not found, not a missing file.
  EXPECT_EQ(fetch("ZVBOUND.MSG", 99).rc, kMessageNotFound);
  char type = 0;
  ASSERT_EQ(message_type("ZVBOUND.MSG", 3, &type), kNoError);
  EXPECT_EQ(type, '1');
}

// ZVLIB.MSG is bound into the static library zolvane_bound_lib, which this program links without
// referring to anything in it.
TEST_F(Messages, BoundSegmentOfAStaticLibraryReachesTheProgram) {
  EXPECT_EQ(fetch("ZVLIB.MSG", 1).text, "Bound through a static library.");
}

TEST_F(Messages, BoundSegmentComesBeforeTheFile) {
  // The choice is made for each number. Number 1 is in both and comes from the segment, 50 falls
  // through to the file, and 99 is in neither. Between two files in DPATH there is no such falling
  // through.
  write_bytes(dir_ / "ZVBOUND.MSG",
              image_of("ZVB", {{1, 'I', "from the file"}, {50, 'I', "only in the file"}}));
  EXPECT_EQ(fetch("ZVBOUND.MSG", 1).text, "Bound message one.\r\n");
  EXPECT_EQ(fetch("ZVBOUND.MSG", 50).text, "only in the file");
  EXPECT_EQ(fetch("ZVBOUND.MSG", 99).rc, kMessageNotFound);
}

TEST_F(Messages, RegisteredSegmentsAreCheckedAndKept) {
  // Static, so the bytes outlive the test and stay valid even if registration keeps only the
  // pointer.
  static const std::string image = image_of("ZVR", {{9, 'I', "registered"}});
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
  EXPECT_FALSE(register_bound_messages("ZVREG.MSG", bytes, image.size() - 1));
  EXPECT_FALSE(register_bound_messages("", bytes, image.size()));
  EXPECT_TRUE(register_bound_messages("ZVREG.MSG", bytes, image.size()));
  // Registering the same name and bytes again is accepted, not refused as a duplicate.
  EXPECT_TRUE(register_bound_messages("ZVREG.MSG", bytes, image.size()));
  EXPECT_EQ(fetch("ZVREG.MSG", 9).text, "registered");
  // A path names a file only; bound segments are not used for it.
  EXPECT_EQ(fetch((dir_ / "ZVREG.MSG").c_str(), 9).rc, kFileNotFound);
}

// ZVFILE.MSG is compiled by tavrin_message_file into ZOLVANE_TEST_MESSAGE_DIR.
TEST_F(Messages, BuiltMessageFileIsFound) {
  env_.set("DPATH", ZOLVANE_TEST_MESSAGE_DIR);
  EXPECT_EQ(fetch("ZVFILE.MSG", 7).text, "From the built message file.\r\n");
  char type = 0;
  ASSERT_EQ(message_type("ZVFILE.MSG", 7, &type), kNoError);
  EXPECT_EQ(type, 'W');
}

}  // namespace
}  // namespace zolvane
