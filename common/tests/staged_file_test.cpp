// The local file of a copy: what the target holds after a commit and after a run that ends
// early, the codes of the open (the same as a plain create-or-replace open, sharing across
// processes included), and the targets that are written directly.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/staged_file.h"
#include "zolvane/files.h"

namespace {

namespace fs = std::filesystem;

// Where fsync, while it is set, records the path of each descriptor it is given.
std::vector<std::string>* synced_paths = nullptr;

}  // namespace

// The test binary's own fsync, which the code under test links to: it records, then syncs.
extern "C" int fsync(int fd) {
  if (synced_paths != nullptr) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    synced_paths->push_back(length > 0 ? std::string(target, static_cast<std::size_t>(length))
                                       : std::string("?"));
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

// Opens the file by name each time, so after a commit it reads the file that was renamed into
// place. A file that cannot be opened reads as empty.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The code a plain "create or replace, read and write, deny write" open gives, for comparison.
std::uint16_t plain_open_code(const std::string& name) {
  std::uint16_t handle = 0;
  std::uint16_t action = 0;
  // When this open succeeds it creates or empties the file, so the tests use it where it should
  // fail, or once the contents no longer matter.
  const std::uint16_t code =
      DosOpen(name.c_str(), &handle, &action, 0, 0,
              zolvane::kOpenIfMissingCreate | zolvane::kOpenIfExistsReplace,
              zolvane::kAccessReadWrite | zolvane::kShareDenyWrite, 0);
  if (code == 0) DosClose(handle);
  return code;
}

class StagedFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name give each test its own folder, so tests run side by side do
    // not see each other's files in entries().
    dir_ = fs::path(testing::TempDir()) /
           ("staged." + std::to_string(::getpid()) + "." +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The in-place test takes write permission from the folder; until it is given back, the files
    // inside cannot be removed.
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Every name in the folder, so that a temporary file left behind shows.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives no fixed order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The count is 16 bits wide, so a text must stay below 65536 bytes. A failed ASSERT leaves only
  // this helper; the calling test goes on.
  static void write(common::StagedFile& file, const std::string& text) {
    std::uint16_t written = 0;
    ASSERT_EQ(common::write_staged_file(file, text.data(), static_cast<std::uint16_t>(text.size()),
                                        &written),
              0);
    ASSERT_EQ(written, text.size());
  }

  fs::path dir_;
};

TEST_F(StagedFileTest, TheTargetChangesOnlyAtCommit) {
  const std::string target = path("copy.txt");
  // Longer than the new data on purpose: if the copy were written over it, a tail of the old text
  // would remain after "new".
  write_file(target, "the older contents, longer than the copy");
  ::chmod(target.c_str(), 0640);
  common::StagedFile file;
  ASSERT_EQ(common::open_staged_file(target.c_str(), file), 0);
  write(file, "new");
  EXPECT_EQ(read_file(target), "the older contents, longer than the copy");
  // Closing ends only the data handle. Commit then skips that handle and still does the rename.
  EXPECT_EQ(common::close_staged_file(file), 0);
  EXPECT_EQ(common::commit_staged_file(file), 0);
  EXPECT_EQ(read_file(target), "new");
  // The target is now the former temporary file, so 0640 is there only because the open copied it
  // from the older file.
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(entries(), std::vector<std::string>{"copy.txt"});
}

TEST_F(StagedFileTest, ARunThatEndsEarlyLeavesTheTargetAsItWas) {
  const std::string existing = path("existing.txt");
  write_file(existing, "kept");
  const std::string missing = path("missing.txt");
  for (const std::string& target : {existing, missing}) {
    SCOPED_TRACE(target);
    {
      common::StagedFile file;
      ASSERT_EQ(common::open_staged_file(target.c_str(), file), 0);
      write(file, "part of a copy");
      // existing.txt, the temporary file, and the new target held empty
      EXPECT_EQ(entries().size(), target == missing ? 3u : 2u);
    }  // destroyed without a commit
    EXPECT_EQ(entries(), std::vector<std::string>{"existing.txt"});
  }
  EXPECT_EQ(read_file(existing), "kept");

  common::StagedFile file;
  ASSERT_EQ(common::open_staged_file(existing.c_str(), file), 0);
  write(file, "x");
  common::discard_staged_file(file);
  EXPECT_EQ(read_file(existing), "kept");
  EXPECT_EQ(entries(), std::vector<std::string>{"existing.txt"});
}

TEST_F(StagedFileTest, ANewTargetAppearsAtCommitWithTheDefaultPermissions) {
  const std::string target = path("new.txt");
  const mode_t mask = ::umask(022);
  common::StagedFile file;
  ASSERT_EQ(common::open_staged_file(target.c_str(), file), 0);
  write(file, "made");
  EXPECT_EQ(read_file(target), "");  // held empty until the commit
  EXPECT_EQ(common::commit_staged_file(file), 0);
  ::umask(mask);
  EXPECT_EQ(read_file(target), "made");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(StagedFileTest, ALinkAsTargetReplacesTheFileItNames) {
  fs::create_directories(dir_ / "real");
  const std::string real = path("real/file.txt");
  write_file(real, "old");
  const std::string link = path("link.txt");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  common::StagedFile file;
  ASSERT_EQ(common::open_staged_file(link.c_str(), file), 0);
  write(file, "through the link");
  ASSERT_EQ(common::commit_staged_file(file), 0);
  // The open resolves the link first, so the temporary file is made in the folder "real" and
  // renamed onto file.txt there. A rename onto link.txt would have replaced the link itself.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(real), "through the link");
}

// The open answers every name with the code the plain open gives; only success differs, in that
// the target is not touched.
TEST_F(StagedFileTest, OpenCodesAreThoseOfThePlainOpen) {
  fs::create_directories(dir_ / "folder");
  ASSERT_EQ(::symlink(path("nowhere").c_str(), path("dangling").c_str()), 0);
  struct Case {
    std::string name;
    std::uint16_t code;
  };
  // The dangling link is the subtle case: the first open answers 110 as for a missing file, but
  // lstat finds the link, so 110 is returned and nothing is created. The name of 300 characters is
  // over the 255 that a folder entry can hold.
  std::vector<Case> cases = {
      {"", 87},
      {path("no-such-folder/x"), 3},
      {path("folder"), 5},
      {path("dangling"), 110},
      {path(std::string(300, 'n')), 206},
  };
  // The superuser may write to a file of mode 0444, so the refusal can be expected only for other
  // users.
  if (::geteuid() != 0) {
    write_file(path("read-only.txt"), "r");
    ::chmod(path("read-only.txt").c_str(), 0444);
    cases.push_back({path("read-only.txt"), 5});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = entries();
    common::StagedFile file;
    EXPECT_EQ(common::open_staged_file(c.name.c_str(), file), c.code);
    EXPECT_EQ(entries(), before);
    // Runs after the comparison of the folder, so that a file made by the plain open could not be
    // blamed on the staged one.
    EXPECT_EQ(plain_open_code(c.name), c.code);
  }
}

// Another process that holds the target denying write, or writing, makes the open fail with 32,
// and leaves the target as it is; while the copy runs, it denies write to others in turn.
TEST_F(StagedFileTest, SharingWithOtherProcessesGives32) {
  const std::string target = path("held.txt");
  write_file(target, "held elsewhere");
  // The two modes clash with the copy in opposite ways. The first holder only reads but denies
  // write, which the copy asks for; the second denies nothing but writes, which the copy itself
  // denies.
  for (const std::uint16_t other_mode :
       {static_cast<std::uint16_t>(zolvane::kAccessRead | zolvane::kShareDenyWrite),
        static_cast<std::uint16_t>(zolvane::kAccessWrite | zolvane::kShareDenyNone)}) {
    SCOPED_TRACE(other_mode);
    // The child reports on "ready" once it has tried its open, then blocks on "release" until the
    // parent closes its end. The target is therefore held during the checks without any timed
    // wait.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      std::uint16_t handle = 0;
      std::uint16_t action = 0;
      const std::uint16_t code = DosOpen(target.c_str(), &handle, &action, 0, 0,
                                         zolvane::kOpenIfExistsOpen, other_mode, 0);
      const char answer = code == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &answer, 1);
      char done;
      (void)!::read(release[0], &done, 1);
      // Leaves at once, so that the child does not return into the test run it was forked from,
      // where TearDown would remove the folder the parent still uses.
      _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    {
      common::StagedFile file;
      EXPECT_EQ(common::open_staged_file(target.c_str(), file), 32);
    }
    EXPECT_EQ(plain_open_code(target), 32);
    ::close(release[1]);
    // With the last write end closed, the child's read returns and it exits, which closes its
    // handle. Waiting for it makes sure that the hold is gone before the next round opens the
    // target.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    EXPECT_EQ(read_file(target), "held elsewhere");
    EXPECT_EQ(entries(), std::vector<std::string>{"held.txt"});
  }

  common::StagedFile file;
  ASSERT_EQ(common::open_staged_file(target.c_str(), file), 0);
  // The copy's data goes to the temporary file, but the open target handle still denies write to
  // others. Commit closes that handle after the rename, so the next plain open succeeds.
  EXPECT_EQ(plain_open_code(target), 32);
  ASSERT_EQ(common::commit_staged_file(file), 0);
  EXPECT_EQ(plain_open_code(target), 0);
}

// A new name is held as an existing target is: a second copy into it gets 32 while the first
// runs, and a first that does not commit leaves the name free again.
TEST_F(StagedFileTest, ASecondCopyIntoTheSameNewNameGets32) {
  const std::string target = path("new.txt");
  {
    common::StagedFile first;
    ASSERT_EQ(common::open_staged_file(target.c_str(), first), 0);
    write(first, "the first copy");
    common::StagedFile second;
    EXPECT_EQ(common::open_staged_file(target.c_str(), second), 32);
    EXPECT_EQ(plain_open_code(target), 32);
    EXPECT_EQ(read_file(target), "");
  }  // the first ends without a commit
  EXPECT_EQ(entries(), std::vector<std::string>{});

  common::StagedFile first;
  ASSERT_EQ(common::open_staged_file(target.c_str(), first), 0);
  write(first, "committed");
  ASSERT_EQ(common::commit_staged_file(first), 0);
  common::StagedFile second;
  ASSERT_EQ(common::open_staged_file(target.c_str(), second), 0);
  common::discard_staged_file(second);
  EXPECT_EQ(read_file(target), "committed");  // not removed: not created by the second
  EXPECT_EQ(entries(), std::vector<std::string>{"new.txt"});
}

// The commit flushes the data to the disk while it is still the temporary file, then the folder
// that the rename changed (fsync is recorded as the test binary's own, below).
TEST_F(StagedFileTest, TheCommitFlushesTheDataBeforeTheRenameAndTheFolderAfter) {
  const std::string target = path("copy.txt");
  write_file(target, "old");
  common::StagedFile file;
  ASSERT_EQ(common::open_staged_file(target.c_str(), file), 0);
  write(file, "new");
  std::vector<std::string> synced;
  synced_paths = &synced;
  EXPECT_EQ(common::commit_staged_file(file), 0);
  synced_paths = nullptr;
  ASSERT_EQ(synced.size(), 2u);
  const std::string data = fs::path(synced[0]).filename().string();
  EXPECT_EQ(data.rfind(".copy.txt.", 0), 0u) << synced[0];
  EXPECT_TRUE(data.ends_with(".partial")) << synced[0];
  EXPECT_EQ(fs::path(synced[1]), fs::canonical(dir_));
  EXPECT_EQ(read_file(target), "new");
}

TEST_F(StagedFileTest, ADeviceIsWrittenDirectly) {
  common::StagedFile file;
  ASSERT_EQ(common::open_staged_file("/dev/null", file), 0);
  write(file, "gone");
  ASSERT_EQ(common::commit_staged_file(file), 0);
  // A device is no regular file, so the open takes the direct mode, and commit only closes the
  // handle. A rename would have put an ordinary file where the device was.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // The same object can be used again after a commit, since each open discards first. On Linux,
  // /dev/full fails every write for lack of space, which comes back as 112.
  ASSERT_EQ(common::open_staged_file("/dev/full", file), 0);
  std::uint16_t written = 0;
  EXPECT_EQ(common::write_staged_file(file, "x", 1, &written), 112);
}

// A writable file in a folder where no file can be made is written in place: untouched until
// data arrives, cut to the copy at commit.
TEST_F(StagedFileTest, AFolderThatTakesNoNewFileIsWrittenInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string target = path("in-place.txt");
  write_file(target, "the older and longer contents");
  // The folder can still be listed and entered, so the target opens, but no new entry can be made.
  // The temporary file is refused with access denied, and the open falls back to the target's own
  // handle.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  common::StagedFile file;
  ASSERT_EQ(common::open_staged_file(target.c_str(), file), 0);
  EXPECT_EQ(read_file(target), "the older and longer contents");
  write(file, "short");
  ASSERT_EQ(common::commit_staged_file(file), 0);
  // The five bytes overwrite only the start of the 29 there were; commit then truncates the file
  // to the five counted as written.
  EXPECT_EQ(read_file(target), "short");
  EXPECT_EQ(entries(), std::vector<std::string>{"in-place.txt"});
}

}  // namespace
