// Files: open actions, access and sharing rules (in one process and across a fork), error codes.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "zolvane/files.h"
#include "zolvane/return_codes.h"

namespace zolvane {
namespace {

using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Drives DosOpen, DosRead, DosWrite and DosClose on files in temporary directories and compares
// result codes, reported actions and the bytes left on disk. Most tests go through open_file,
// which fills in the arguments that seldom vary. The sharing tests hold a file open here while
// other_process_opens tries it from a forked child, whose result codes come back through a pipe.
// Each opener states both its own access and what it denies to others, and the two must agree in
// both directions.
constexpr std::uint16_t kCreateOrReplace = kOpenIfMissingCreate | kOpenIfExistsReplace;  // 0x12
// The open flag has two halves: the high digit says what to do when the file is missing, the low
// digit what to do when it exists. A zero digit means fail, so 0x01 opens an existing file and
// fails on a missing one.
constexpr std::uint16_t kOpenExisting = kOpenIfMissingFail | kOpenIfExistsOpen;          // 0x01
constexpr std::uint16_t kCreateOnly = kOpenIfMissingCreate | kOpenIfExistsFail;          // 0x10
constexpr std::uint16_t kOpenOrCreate = kOpenIfMissingCreate | kOpenIfExistsOpen;        // 0x11

// The handle is meaningful only when rc is kNoError, so tests check rc first.
struct Opened {
  std::uint16_t rc = 0;
  std::uint16_t handle = 0;
  std::uint16_t action = 0;
};

Opened open_file(const std::string& name, std::uint16_t flag, std::uint16_t mode) {
  Opened result;
  // Size, attributes and the last argument are all 0, so a created or replaced file starts empty.
  // Tests that need other values call DosOpen directly.
  result.rc = DosOpen(name.c_str(), &result.handle, &result.action, 0, 0, flag, mode, 0);
  return result;
}

// Runs body in a forked child (a process of its own, opening the files afresh) and returns the
// codes it reported.
std::vector<std::uint16_t> in_child(const std::function<std::vector<std::uint16_t>()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    // The body runs in the child, so limits it sets and files it leaves open do not touch the test
    // process.
    const std::vector<std::uint16_t> codes = body();
    const ssize_t ignored = write(channel[1], codes.data(), codes.size() * sizeof codes[0]);
    (void)ignored;
    // _exit skips the exit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be flushed twice.
    _exit(0);
  }
  // The parent must drop its own write end, or the read loop would never see the end of the pipe.
  close(channel[1]);
  std::vector<std::uint16_t> codes;
  std::uint16_t code = 0;
  while (read(channel[0], &code, sizeof code) == sizeof code) codes.push_back(code);
  close(channel[0]);
  int status = 0;
  // Waiting comes after the pipe is drained, so a child blocked on a full pipe cannot hang both
  // sides. Once this returns, the child is gone along with its descriptors.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return codes;
}

// The code a fresh opener in another process gets; it closes what it opened.
std::uint16_t other_process_opens(const std::string& name, std::uint16_t flag,
                                  std::uint16_t mode) {
  const std::vector<std::uint16_t> codes = in_child([&] {
    const Opened opened = open_file(name, flag, mode);
    if (opened.rc == kNoError) DosClose(opened.handle);
    return std::vector<std::uint16_t>{opened.rc};
  });
  // A child that reported nothing gives 0xFFFF instead of a read from an empty vector.
  return codes.empty() ? 0xFFFF : codes[0];
}

TEST(Files, ActionsCreatedReplacedExisted) {
  TempDir dir;
  const std::string name = dir / "data.bin";
  Opened opened = open_file(name, kCreateOrReplace, kAccessReadWrite | kShareDenyWrite);
  ASSERT_EQ(opened.rc, kNoError);
  EXPECT_EQ(opened.action, kActionCreated);
  std::uint16_t written = 0;
  ASSERT_EQ(DosWrite(opened.handle, "hello", 5, &written), kNoError);
  EXPECT_EQ(written, 5);
  ASSERT_EQ(DosClose(opened.handle), kNoError);
  EXPECT_EQ(read_bytes(name), "hello");

  opened = open_file(name, kOpenExisting, kAccessRead | kShareDenyWrite);
  ASSERT_EQ(opened.rc, kNoError);
  EXPECT_EQ(opened.action, kActionExisted);
  char buffer[16] = {};
  std::uint16_t got = 0;
  // Asking for 16 bytes of a 5 byte file succeeds with a count of 5: a short read is not an error.
  ASSERT_EQ(DosRead(opened.handle, buffer, sizeof buffer, &got), kNoError);
  EXPECT_EQ(std::string(buffer, got), "hello");
  // The end of the file is also kNoError, told apart only by the count of 0.
  ASSERT_EQ(DosRead(opened.handle, buffer, sizeof buffer, &got), kNoError);
  EXPECT_EQ(got, 0);  // end of file
  ASSERT_EQ(DosClose(opened.handle), kNoError);

  // The earlier handle is closed by now; its deny-write sharing would refuse this read/write open.
  opened = open_file(name, kCreateOrReplace, kAccessReadWrite | kShareDenyWrite);
  ASSERT_EQ(opened.rc, kNoError);
  EXPECT_EQ(opened.action, kActionReplaced);
  ASSERT_EQ(DosClose(opened.handle), kNoError);
  EXPECT_EQ(read_bytes(name), "");

  opened = open_file(name, kOpenOrCreate, kAccessWrite | kShareDenyNone);
  ASSERT_EQ(opened.rc, kNoError);
  EXPECT_EQ(opened.action, kActionExisted);
  ASSERT_EQ(DosClose(opened.handle), kNoError);
}

// A 10 byte file replaced with size 4 must end up 4 bytes long, neither empty nor at its old
// length. Only the length is compared.
TEST(Files, ReplaceAndCreateSetTheGivenSize) {
  TempDir dir;
  const std::string name = dir / "sized";
  write_bytes(name, "0123456789");
  std::uint16_t handle = 0, action = 0;
  ASSERT_EQ(DosOpen(name.c_str(), &handle, &action, 4, 0, kCreateOrReplace,
                    kAccessReadWrite | kShareDenyWrite, 0), kNoError);
  EXPECT_EQ(action, kActionReplaced);
  DosClose(handle);
  EXPECT_EQ(read_bytes(name).size(), 4u);
}

TEST(Files, MissingFileWithFailIfMissingIsOpenFailed) {
  TempDir dir;
  Opened opened = open_file(dir / "absent", kOpenExisting, kAccessRead | kShareDenyWrite);
  EXPECT_EQ(opened.rc, kOpenFailed);
  // Replace alone leaves the missing-file digit at 0, so it does not create the file.
  opened = open_file(dir / "absent", kOpenIfExistsReplace, kAccessReadWrite | kShareDenyWrite);
  EXPECT_EQ(opened.rc, kOpenFailed);
}

TEST(Files, ExistingFileWithFailIfExistsIsOpenFailed) {
  TempDir dir;
  write_bytes(dir / "present", "x");
  EXPECT_EQ(open_file(dir / "present", kCreateOnly, kAccessReadWrite | kShareDenyWrite).rc,
            kOpenFailed);
  // The refused open must leave the old contents in place.
  EXPECT_EQ(read_bytes(dir / "present"), "x");
}

// A missing last name gives kOpenFailed, as tested above, but a missing directory on the way gives
// kPathNotFound. A plain file used as a directory counts as a missing directory.
TEST(Files, MissingDirectoryIsPathNotFound) {
  TempDir dir;
  EXPECT_EQ(open_file(dir / "no/such/file", kOpenExisting, kAccessRead | kShareDenyWrite).rc,
            kPathNotFound);
  EXPECT_EQ(open_file(dir / "nodir/file", kCreateOrReplace, kAccessReadWrite | kShareDenyWrite).rc,
            kPathNotFound);
  write_bytes(dir / "plain", "");
  EXPECT_EQ(open_file(dir / "plain/file", kCreateOrReplace, kAccessReadWrite | kShareDenyWrite).rc,
            kPathNotFound);
}

// The result is the same for an open that only reads and for one that would replace.
TEST(Files, DirectoryIsAccessDenied) {
  TempDir dir;
  EXPECT_EQ(open_file(dir.path(), kOpenExisting, kAccessRead | kShareDenyNone).rc, kAccessDenied);
  EXPECT_EQ(open_file(dir.path(), kCreateOrReplace, kAccessReadWrite | kShareDenyNone).rc,
            kAccessDenied);
}

TEST(Files, BadFlagsAndModesAreInvalidParameters) {
  TempDir dir;
  const std::string name = dir / "f";
  // Flag 0x00 asks to fail whether or not the file exists, so it could never open anything.
  EXPECT_EQ(open_file(name, 0x00, kAccessRead | kShareDenyNone).rc, kInvalidParameter);
  // 0x03 has no valid action in the low digit and 0x21 none in the high digit; the other half of
  // each is good, so one bad half is enough to refuse.
  EXPECT_EQ(open_file(name, 0x03, kAccessRead | kShareDenyNone).rc, kInvalidParameter);
  EXPECT_EQ(open_file(name, 0x21, kAccessRead | kShareDenyNone).rc, kInvalidParameter);
  // The access bits and the sharing bits are checked apart: 3 is no access mode, and the sharing
  // field has to be given and be one of the known values.
  EXPECT_EQ(open_file(name, kCreateOrReplace, 0x0003 | kShareDenyNone).rc, kInvalidParameter);
  EXPECT_EQ(open_file(name, kCreateOrReplace, kAccessRead).rc, kInvalidParameter);  // no sharing
  EXPECT_EQ(open_file(name, kCreateOrReplace, kAccessRead | 0x0050).rc, kInvalidParameter);
  EXPECT_EQ(open_file("", kCreateOrReplace, kAccessRead | kShareDenyNone).rc, kInvalidParameter);
  std::uint16_t handle = 0, action = 0;
  // The last argument must be 0, and the handle pointer must not be null.
  EXPECT_EQ(DosOpen(name.c_str(), &handle, &action, 0, 0, kCreateOrReplace,
                    kAccessRead | kShareDenyNone, 1), kInvalidParameter);
  EXPECT_EQ(DosOpen(name.c_str(), nullptr, &action, 0, 0, kCreateOrReplace,
                    kAccessRead | kShareDenyNone, 0), kInvalidParameter);
}

// The option bits share the mode word with access and sharing, so this shows that they are not
// mistaken for a bad mode. It checks that the file still opens, writes and closes, not what each
// bit changes.
TEST(Files, OptionBitsAreAccepted) {
  TempDir dir;
  const Opened opened =
      open_file(dir / "opts", kCreateOrReplace,
                kAccessReadWrite | kShareDenyWrite | kNoInherit | kFailOnError | kWriteThrough);
  ASSERT_EQ(opened.rc, kNoError);
  std::uint16_t written = 0;
  EXPECT_EQ(DosWrite(opened.handle, "abc", 3, &written), kNoError);
  EXPECT_EQ(DosClose(opened.handle), kNoError);
}

TEST(Files, AccessModeIsHonoured) {
  TempDir dir;
  const std::string name = dir / "f";
  write_bytes(name, "abc");
  // Both opens deny nothing, so the two handles can exist side by side and only the access mode is
  // tested.
  Opened reader = open_file(name, kOpenExisting, kAccessRead | kShareDenyNone);
  ASSERT_EQ(reader.rc, kNoError);
  std::uint16_t count = 0;
  EXPECT_EQ(DosWrite(reader.handle, "x", 1, &count), kAccessDenied);
  Opened writer = open_file(name, kOpenExisting, kAccessWrite | kShareDenyNone);
  ASSERT_EQ(writer.rc, kNoError);
  char buffer[4];
  EXPECT_EQ(DosRead(writer.handle, buffer, 4, &count), kAccessDenied);
  EXPECT_EQ(DosWrite(writer.handle, "xy", 2, &count), kNoError);
  DosClose(reader.handle);
  DosClose(writer.handle);
  // The writer started at offset 0 of an uncut file, so two bytes were replaced and the c remains.
  // The refused write left no trace.
  EXPECT_EQ(read_bytes(name), "xyc");
}

TEST(Files, UnknownHandlesAreInvalid) {
  std::uint16_t count = 0;
  char buffer[4];
  // 4000 is a number this test never opened.
  EXPECT_EQ(DosClose(4000), kInvalidHandle);
  EXPECT_EQ(DosRead(4000, buffer, 4, &count), kInvalidHandle);
  EXPECT_EQ(DosWrite(4000, buffer, 4, &count), kInvalidHandle);
  TempDir dir;
  const Opened opened = open_file(dir / "f", kCreateOrReplace, kAccessReadWrite | kShareDenyNone);
  ASSERT_EQ(opened.rc, kNoError);
  ASSERT_EQ(DosClose(opened.handle), kNoError);
  // Nothing is opened between the two closes, so the number cannot have been given to another
  // file.
  EXPECT_EQ(DosClose(opened.handle), kInvalidHandle);
}

TEST(Files, StandardOutputIsHandleOne) {
  std::uint16_t written = 0;
  // A write of length 0 proves that the handle is usable without putting anything into the test's
  // output.
  EXPECT_EQ(DosWrite(1, "", 0, &written), kNoError);
  EXPECT_EQ(written, 0);
}

TEST(Files, DiskFullIsReported) {
  // Linux fails each write to this device with a full-disk error, so no real disk has to be
  // filled.
  const Opened full = open_file("/dev/full", kOpenExisting, kAccessWrite | kShareDenyNone);
  ASSERT_EQ(full.rc, kNoError);
  // Starting at 7 shows that the failed write sets the count to 0 itself.
  std::uint16_t written = 7;
  EXPECT_EQ(DosWrite(full.handle, "data", 4, &written), kDiskFull);
  EXPECT_EQ(written, 0);
  DosClose(full.handle);
}

TEST(Files, TooManyOpenFiles) {
  TempDir dir;
  write_bytes(dir / "f", "");
  const std::string name = dir / "f";
  const std::vector<std::uint16_t> codes = in_child([&] {
    // With at most 16 descriptors and none closed, the 32 attempts must run out. The limit is set
    // in the child because it would starve the rest of the tests here.
    struct rlimit limit {16, 16};
    setrlimit(RLIMIT_NOFILE, &limit);
    for (int i = 0; i < 32; ++i) {
      const Opened opened = open_file(name, kOpenExisting, kAccessRead | kShareDenyNone);
      if (opened.rc != kNoError) return std::vector<std::uint16_t>{opened.rc};
    }
    return std::vector<std::uint16_t>{0};
  });
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0], kTooManyOpenFiles);
}

TEST(FileSharing, DenyWriteRefusesWritersInAnotherProcess) {
  TempDir dir;
  const std::string name = dir / "shared";
  write_bytes(name, "original");
  // As the file requester opens its local file: read/write, others denied write.
  const Opened mine = open_file(name, kOpenExisting, kAccessReadWrite | kShareDenyWrite);
  ASSERT_EQ(mine.rc, kNoError);
  EXPECT_EQ(other_process_opens(name, kOpenExisting, kAccessWrite | kShareDenyNone),
            kSharingViolation);
  EXPECT_EQ(other_process_opens(name, kOpenExisting, kAccessReadWrite | kShareDenyNone),
            kSharingViolation);
  // Denying write shuts out only openers that ask for write access, so a plain reader gets in.
  EXPECT_EQ(other_process_opens(name, kOpenExisting, kAccessRead | kShareDenyNone), kNoError);
  // A reader that denies write is refused too: this process holds write access.
  EXPECT_EQ(other_process_opens(name, kOpenExisting, kAccessRead | kShareDenyWrite),
            kSharingViolation);
  // A replace is refused before anything is cut.
  EXPECT_EQ(other_process_opens(name, kCreateOrReplace, kAccessReadWrite | kShareDenyWrite),
            kSharingViolation);
  // Shows that the sharing check comes before the truncation: the refused replace kept all the
  // bytes.
  EXPECT_EQ(read_bytes(name), "original");
  ASSERT_EQ(DosClose(mine.handle), kNoError);
  // The same open was refused above, so the refusal came from the open handle and ended with it.
  EXPECT_EQ(other_process_opens(name, kOpenExisting, kAccessWrite | kShareDenyNone), kNoError);
}

// The reverse of the test above: here the newcomer does the denying and the first opener already
// has the access. The open is refused because its demand cannot be met.
TEST(FileSharing, DenyWriteOpenIsRefusedWhileSomeoneWrites) {
  TempDir dir;
  const std::string name = dir / "shared";
  write_bytes(name, "x");
  const Opened writer = open_file(name, kOpenExisting, kAccessWrite | kShareDenyNone);
  ASSERT_EQ(writer.rc, kNoError);
  // As the file server opens the requested file: read-only, others denied write.
  EXPECT_EQ(other_process_opens(name, kOpenExisting, kAccessRead | kShareDenyWrite),
            kSharingViolation);
  EXPECT_EQ(other_process_opens(name, kOpenExisting, kAccessRead | kShareDenyNone), kNoError);
  DosClose(writer.handle);
  EXPECT_EQ(other_process_opens(name, kOpenExisting, kAccessRead | kShareDenyWrite), kNoError);
}

// Both sides deny writing and neither writes, so the demands agree. Treating deny-write as an
// exclusive lock would fail here.
TEST(FileSharing, ReadersThatDenyWriteShare) {
  TempDir dir;
  const std::string name = dir / "shared";
  write_bytes(name, "x");
  const Opened reader = open_file(name, kOpenExisting, kAccessRead | kShareDenyWrite);
  ASSERT_EQ(reader.rc, kNoError);
  EXPECT_EQ(other_process_opens(name, kOpenExisting, kAccessRead | kShareDenyWrite), kNoError);
  DosClose(reader.handle);
}

TEST(FileSharing, DenyReadAndDenyReadWrite) {
  TempDir dir;
  const std::string name = dir / "shared";
  write_bytes(name, "x");
  // The holder writes and denies only reading, so a second writer is let in while a reader is
  // refused.
  Opened holder = open_file(name, kOpenExisting, kAccessWrite | kShareDenyRead);
  ASSERT_EQ(holder.rc, kNoError);
  EXPECT_EQ(other_process_opens(name, kOpenExisting, kAccessRead | kShareDenyNone),
            kSharingViolation);
  EXPECT_EQ(other_process_opens(name, kOpenExisting, kAccessWrite | kShareDenyNone), kNoError);
  DosClose(holder.handle);

  // Denying both refuses each kind of access, even though this holder only reads.
  holder = open_file(name, kOpenExisting, kAccessRead | kShareDenyReadWrite);
  ASSERT_EQ(holder.rc, kNoError);
  EXPECT_EQ(other_process_opens(name, kOpenExisting, kAccessRead | kShareDenyNone),
            kSharingViolation);
  EXPECT_EQ(other_process_opens(name, kOpenExisting, kAccessWrite | kShareDenyNone),
            kSharingViolation);
  DosClose(holder.handle);
}

// The rules go by open, not by process. Locks that belong to a process, such as POSIX fcntl record
// locks, do not conflict within it and could not give this refusal.
TEST(FileSharing, AppliesBetweenTwoOpensOfOneProcess) {
  TempDir dir;
  const std::string name = dir / "shared";
  const Opened first = open_file(name, kCreateOrReplace, kAccessReadWrite | kShareDenyWrite);
  ASSERT_EQ(first.rc, kNoError);
  EXPECT_EQ(open_file(name, kOpenExisting, kAccessWrite | kShareDenyNone).rc, kSharingViolation);
  const Opened second = open_file(name, kOpenExisting, kAccessRead | kShareDenyNone);
  EXPECT_EQ(second.rc, kNoError);
  DosClose(second.handle);
  DosClose(first.handle);
}

TEST(FileSharing, LocksEndWithTheProcess) {
  TempDir dir;
  const std::string name = dir / "shared";
  write_bytes(name, "x");
  const std::vector<std::uint16_t> codes = in_child([&] {
    // The strictest mode is used on both sides, so any claim left over from the child would refuse
    // the open below.
    const Opened opened = open_file(name, kOpenExisting, kAccessReadWrite | kShareDenyReadWrite);
    return std::vector<std::uint16_t>{opened.rc};  // exits without DosClose
  });
  ASSERT_EQ(codes, std::vector<std::uint16_t>{kNoError});
  // in_child has already waited for the child to end, so this open does not race with its exit.
  const Opened after = open_file(name, kOpenExisting, kAccessReadWrite | kShareDenyReadWrite);
  EXPECT_EQ(after.rc, kNoError);
  DosClose(after.handle);
}

}  // namespace
}  // namespace zolvane
