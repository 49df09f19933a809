// The local file of a copy from a partner, written so that a copy that does not complete changes
// nothing: the target is opened as "create or replace, read and write, others denied write" would
// open it, with the same return codes, but its contents are left alone. The data goes into a
// temporary file beside it (same folder, created exclusively, with the target's permissions, or
// the default ones for a new file) that commit_staged_file renames over the target. Until then an
// existing target keeps what it held; a missing one is created empty, so that its name is held,
// and removed again when the copy is not committed. A run that ends without committing removes
// the temporary file (discard, also done when the StagedFile is destroyed).
//
// The target itself stays open, with its sharing, from open to commit: an opener that denies
// write, or writes, makes the open fail with 32 as before, and no one may open it for writing
// while the copy runs; a second copy into the same new name fails with 32 too. The commit makes
// the data reach the disk before the rename and the folder's entry after it, so that a power loss
// leaves the old target or the whole copy. A symbolic link as target is followed: the file it
// names is replaced.
// Two cases write into the target directly, as a plain open would: a target that is not a regular
// file (a device such as /dev/null, a FIFO), and a regular target in a folder where no file can be
// made (access denied): that one is written over from its start, and cut to what was written at
// commit, so it is changed only once data arrives.
//
// Not covered: a process killed outright leaves its temporary file (".NAME.XXXXXXXXXXXX.partial"
// beside the target), and the empty target when it created it.
//
// Owns: the two Zolvane handles and the temporary file, until commit or discard. Not thread-safe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace common {

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // A target this run created, known by its file, so that only that one is removed.
  struct Created {
    bool by_this_run = false;
    dev_t device = 0;
    ino_t inode = 0;
  };

  // The handle the copy's data is written through with DosWrite (valid after a successful open).
  std::uint16_t data_handle() const { return data_; }

 private:
  friend std::uint16_t open_staged_file(const char* name, StagedFile& file);
  friend std::uint16_t write_staged_file(StagedFile& file, const void* buffer,
                                         std::uint16_t count, std::uint16_t* bytes_written);
  friend std::uint16_t close_staged_file(StagedFile& file);
  friend std::uint16_t commit_staged_file(StagedFile& file);
  friend void discard_staged_file(StagedFile& file);

  enum class Mode { kNone, kStaged, kInPlace, kDirect };

  Mode mode_ = Mode::kNone;
  bool target_open_ = false;     // target_ holds the target's sharing
  bool data_open_ = false;       // data_ is open (the temporary file when staged)
  std::uint16_t target_ = 0;
  std::uint16_t data_ = 0;
  std::uint64_t written_ = 0;    // bytes written through write_staged_file
  std::string temporary_path_;   // kStaged: the file that becomes the target
  std::string final_path_;       // kStaged and kInPlace: the file the target names
  Created created_;
};

// Opens name as the target of a copy (see above). Returns 0, or the code DosOpen gives for that
// name with open flag "create or replace" and mode "read and write, deny write" (3, 5, 32, 87,
// 110, 206, ...), or the code of creating the temporary file; on failure nothing is left open
// and nothing is created.
std::uint16_t open_staged_file(const char* name, StagedFile& file);

// DosWrite to the data handle, counting what was written. Returns DosWrite's code.
std::uint16_t write_staged_file(StagedFile& file, const void* buffer, std::uint16_t count,
                                std::uint16_t* bytes_written);

// DosClose of the data handle; returns its code. The copy is still to be committed.
std::uint16_t close_staged_file(StagedFile& file);

// Makes the written data the target: flushes it to the disk and renames the temporary file over
// it, then flushes the folder (or, in place, cuts the target to what was written and flushes it),
// then closes the target. Returns 0, or a Zolvane code when the target could not be replaced (5
// access denied, 29 write fault, 112 disk full, ...): the target is then left as it was (one this
// run created is removed) and the temporary file is removed. A failure to flush the folder after
// the rename is returned too, though the target has been replaced.
std::uint16_t commit_staged_file(StagedFile& file);

// Closes what is open and removes the temporary file, and the target when this run created it;
// an existing target keeps its contents. Does nothing after a commit.
void discard_staged_file(StagedFile& file);

}  // namespace common
