// The local file of a copy (staged_file.h): the target held open through Zolvane for its sharing,
// the data in a temporary file beside it, and the rename that makes the copy the target. The
// Zolvane layer has no call to rename, remove or cut a file by name, nor to copy permissions, so
// those few steps use POSIX here; their errno values are turned into Zolvane codes in one place.
#include "common/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "zolvane/files.h"
#include "zolvane/return_codes.h"

namespace common {
namespace {

// The target is opened as the copy's "create or replace" open would open it, minus the create and
// the replace: read and write, others denied write.
constexpr std::uint16_t kTargetOpenFlag = zolvane::kOpenIfExistsOpen | zolvane::kOpenIfMissingFail;
constexpr std::uint16_t kOpenMode = zolvane::kAccessReadWrite | zolvane::kShareDenyWrite;
constexpr std::uint16_t kCreateOnlyFlag =
    zolvane::kOpenIfMissingCreate | zolvane::kOpenIfExistsFail;

// Temporary names: ".NAME.XXXXXXXXXXXX.partial", the name cut so that the whole fits a folder
// entry of 255 bytes.
constexpr std::size_t kBaseNameRoom = 200;
constexpr int kNameAttempts = 64;

std::uint16_t code_of(int error) {
  switch (error) {
    case ENOENT: return zolvane::kFileNotFound;
    case ENOTDIR: case ELOOP: return zolvane::kPathNotFound;
    case ENOSPC: case EDQUOT: case EFBIG: return zolvane::kDiskFull;
    case ENAMETOOLONG: return zolvane::kFilenameTooLong;
    case EIO: return zolvane::kWriteFault;
    default: return zolvane::kAccessDenied;
  }
}

struct PathParts {
  std::string folder;
  std::string base;
};

PathParts split(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  if (slash == 0) return {"/", path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string random_suffix() {
  static std::mt19937_64 generator{std::random_device{}()};
  char text[16];
  std::snprintf(text, sizeof text, "%012llx",
                static_cast<unsigned long long>(generator() & 0xFFFFFFFFFFFFull));
  return text;
}

// Creates a file of a fresh name in the target's folder, opened for the copy's data.
std::uint16_t create_temporary(const std::string& target, std::string& path,
                               std::uint16_t& handle) {
  const PathParts parts = split(target);
  const std::string prefix =
      parts.folder + "/." + parts.base.substr(0, kBaseNameRoom) + ".";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = prefix + random_suffix() + ".partial";
    std::uint16_t action = 0;
    const std::uint16_t code =
        DosOpen(path.c_str(), &handle, &action, 0, 0, kCreateOnlyFlag, kOpenMode, 0);
    if (code != zolvane::kOpenFailed) return code;  // 110: the name is taken, try another
  }
  return zolvane::kOpenFailed;
}

// Gives the temporary file the owner (where allowed) and permissions of the target it replaces.
void copy_permissions(const std::string& path, const struct stat& target) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (::fchown(fd, target.st_uid, target.st_gid) != 0) {
    // Another owner cannot be given without privilege; the group may still be kept.
    (void)::fchown(fd, static_cast<uid_t>(-1), target.st_gid);
  }
  (void)::fchmod(fd, target.st_mode & 07777);
  ::close(fd);
}

// Makes what was written to the file at path (or, for a folder, its entries) reach the disk.
// Returns 0, or the Zolvane code of the failure; a file system that cannot sync (EINVAL) is
// taken as done.
std::uint16_t sync_path(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : O_NOFOLLOW));
  if (fd < 0) return code_of(errno);
  const int synced = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  return synced == 0 || error == EINVAL ? 0 : code_of(error);
}

bool same_file(const std::string& path, dev_t device, ino_t inode) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

// A target this run created goes again, unless something else has taken its name meanwhile.
void remove_created_target(StagedFile::Created& created, const std::string& path) {
  if (!created.by_this_run) return;
  if (same_file(path, created.device, created.inode)) ::unlink(path.c_str());
  created = {};
}

void close_handle(bool& open, std::uint16_t handle) {
  if (!open) return;
  DosClose(handle);
  open = false;
}

}  // namespace

StagedFile::~StagedFile() { discard_staged_file(*this); }

std::uint16_t open_staged_file(const char* name, StagedFile& file) {
  discard_staged_file(file);
  std::uint16_t target = 0;
  std::uint16_t action = 0;
  std::uint16_t code = DosOpen(name, &target, &action, 0, 0, kTargetOpenFlag, kOpenMode, 0);

  bool created = false;
  if (code == zolvane::kOpenFailed) {
    // Missing, in a folder that exists. Something that is there without being a file (a link
    // to nothing) was never opened or created by the copy either.
    struct stat link_info {};
    if (::lstat(name, &link_info) == 0) return zolvane::kOpenFailed;
    // The name is held as an existing target is: created empty and opened denying write, so
    // that a second copy into it meets this one's sharing (32). It goes again unless the copy
    // is committed.
    code = DosOpen(name, &target, &action, 0, 0, kCreateOnlyFlag, kOpenMode, 0);
    if (code == zolvane::kOpenFailed) {
      // Made by another meanwhile: opened as an existing target.
      code = DosOpen(name, &target, &action, 0, 0, kTargetOpenFlag, kOpenMode, 0);
    } else {
      created = code == 0;
    }
  }
  if (code != 0) return code;

  struct stat info {};
  if (::stat(name, &info) != 0 || !S_ISREG(info.st_mode)) {
    file.mode_ = StagedFile::Mode::kDirect;
    file.data_ = target;
    file.data_open_ = true;
    return 0;
  }
  char resolved[PATH_MAX];
  file.final_path_ = ::realpath(name, resolved) != nullptr ? resolved : name;
  if (created) file.created_ = {true, info.st_dev, info.st_ino};
  std::uint16_t data = 0;
  const std::uint16_t made = create_temporary(file.final_path_, file.temporary_path_, data);
  if (made == zolvane::kAccessDenied) {
    file.mode_ = StagedFile::Mode::kInPlace;
    file.data_ = target;
    file.data_open_ = true;
    file.temporary_path_.clear();
    return 0;
  }
  if (made != 0) {
    remove_created_target(file.created_, file.final_path_);
    DosClose(target);
    file.final_path_.clear();
    return made;
  }
  copy_permissions(file.temporary_path_, info);
  file.mode_ = StagedFile::Mode::kStaged;
  file.target_ = target;
  file.target_open_ = true;
  file.data_ = data;
  file.data_open_ = true;
  return 0;
}

std::uint16_t write_staged_file(StagedFile& file, const void* buffer, std::uint16_t count,
                                std::uint16_t* bytes_written) {
  const std::uint16_t code = DosWrite(file.data_, buffer, count, bytes_written);
  if (bytes_written != nullptr) file.written_ += *bytes_written;
  return code;
}

std::uint16_t close_staged_file(StagedFile& file) {
  if (!file.data_open_) return zolvane::kInvalidHandle;
  file.data_open_ = false;
  return DosClose(file.data_);
}

std::uint16_t commit_staged_file(StagedFile& file) {
  std::uint16_t code = 0;
  close_handle(file.data_open_, file.data_);
  if (file.mode_ == StagedFile::Mode::kStaged) {
    // The data reaches the disk before the rename makes it the target, and the rename before
    // the commit answers, so that a power loss leaves the old target or the whole copy.
    code = sync_path(file.temporary_path_, false);
    if (code == 0 && ::rename(file.temporary_path_.c_str(), file.final_path_.c_str()) != 0) {
      code = code_of(errno);
    }
    if (code != 0) {
      ::unlink(file.temporary_path_.c_str());
      remove_created_target(file.created_, file.final_path_);
    } else {
      file.created_ = {};
      code = sync_path(split(file.final_path_).folder, true);
    }
  } else if (file.mode_ == StagedFile::Mode::kInPlace) {
    if (::truncate(file.final_path_.c_str(), static_cast<off_t>(file.written_)) != 0) {
      code = code_of(errno);
    } else {
      code = sync_path(file.final_path_, false);
    }
    file.created_ = {};
  }
  close_handle(file.target_open_, file.target_);
  file.mode_ = StagedFile::Mode::kNone;
  file.temporary_path_.clear();
  return code;
}

void discard_staged_file(StagedFile& file) {
  close_handle(file.data_open_, file.data_);
  if (file.mode_ == StagedFile::Mode::kStaged) ::unlink(file.temporary_path_.c_str());
  // Removed while still held, so that no other opener takes a name that then goes.
  remove_created_target(file.created_, file.final_path_);
  close_handle(file.target_open_, file.target_);
  file.mode_ = StagedFile::Mode::kNone;
  file.temporary_path_.clear();
  file.final_path_.clear();
  file.written_ = 0;
}

}  // namespace common
