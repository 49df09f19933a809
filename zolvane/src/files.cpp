// Files on POSIX: a handle table over file descriptors, the open-flag and open-mode rules, and the
// sharing markers (see files.h). errno values are mapped to Zolvane codes in one place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "zolvane/files.h"
#include "zolvane/return_codes.h"

namespace zolvane {
namespace {

// Sharing markers: one byte each, far beyond any data a file can hold.
constexpr off_t kMarkerBase = 0x7FFFFFFFFFFFFF00;
// Each marker states one fact about an opener, as a read lock on its byte. The four must stay
// adjacent from kMarkerBase, because drop_markers unlocks them as one range of 4 bytes.
constexpr off_t kMarkHasRead = kMarkerBase + 0;
constexpr off_t kMarkHasWrite = kMarkerBase + 1;
constexpr off_t kMarkDeniesRead = kMarkerBase + 2;
constexpr off_t kMarkDeniesWrite = kMarkerBase + 3;

constexpr std::uint16_t kReservedModeBits = 0x0008 | 0x8000;
// Handles are the descriptor numbers themselves, kept in 16 bits, so a higher descriptor cannot be
// handed out.
constexpr int kMaxHandle = 65535;

// can_read and can_write hold the access asked for, which may be narrower than the descriptor's: a
// write-only open of a regular file normally gets an O_RDWR descriptor, and DosRead must still
// refuse it.
struct OpenFile {
  int fd = -1;
  bool can_read = false;
  bool can_write = false;
};

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<std::uint16_t, OpenFile> files;
};

HandleTable& handles() {
  static HandleTable instance;
  return instance;
}

std::uint16_t from_errno(int error, std::uint16_t fallback) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: case ELOOP: return kPathNotFound;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return kAccessDenied;
    case EMFILE: case ENFILE: return kTooManyOpenFiles;
    case ENOSPC: case EDQUOT: case EFBIG: return kDiskFull;
    case ENOMEM: return kNotEnoughMemory;
    case ENAMETOOLONG: return kFilenameTooLong;
    case EBADF: return kInvalidHandle;
    case EINVAL: return kInvalidParameter;
    case EPIPE: return kBrokenPipe;
    default: return fallback;
  }
}

struct Sharing {
  bool reads = false;   // this opener reads
  bool writes = false;  // this opener writes
  bool denies_read = false;
  bool denies_write = false;
};

// True when another open file description holds a lock on the marker byte.
bool marker_taken(int fd, off_t marker) {
  struct flock probe {};
  // Asks whether a write lock could be placed, as that would clash with another opener's read
  // lock. Locks held through fd itself are not reported, so an opener does not conflict with its
  // own markers.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = marker;
  probe.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

enum class Marker { kTaken, kConflict, kUnsupported };

// Read locks can be shared, so several openers can hold the same marker at once. The lock belongs
// to the open file description: two opens in one process count as separate openers, and the marker
// goes when the last descriptor for that description is closed.
Marker take_marker(int fd, off_t marker) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = marker;
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return Marker::kTaken;
  return errno == EAGAIN || errno == EACCES ? Marker::kConflict : Marker::kUnsupported;
}

void drop_markers(int fd) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kMarkerBase;
  lock.l_len = 4;
  fcntl(fd, F_OFD_SETLK, &lock);
}

// Publishes this opener's markers, then looks for a conflict with any other opener. Publishing
// first means that of two racing openers at least one sees the other. On a file system without
// locks (ENOLCK, EOPNOTSUPP, ...) nothing is published and nothing is refused.
std::uint16_t claim_sharing(int fd, const Sharing& want, bool can_publish) {
  if (can_publish) {
    const std::pair<bool, off_t> markers[] = {{want.reads, kMarkHasRead},
                                              {want.writes, kMarkHasWrite},
                                              {want.denies_read, kMarkDeniesRead},
                                              {want.denies_write, kMarkDeniesWrite}};
    for (const auto& [wanted, marker] : markers) {
      if (!wanted) continue;
      const Marker taken = take_marker(fd, marker);
      if (taken == Marker::kUnsupported) {
        drop_markers(fd);
        return kNoError;
      }
      if (taken == Marker::kConflict) {
        drop_markers(fd);
        return kSharingViolation;
      }
    }
  }
  // Each access is tested against the matching denial and each denial against the matching access,
  // so the order of the openers does not matter. If A reads and denies writing, B asking to write
  // finds kMarkDeniesWrite taken; had B come first, A would find kMarkHasWrite taken.
  const bool conflict = (want.reads && marker_taken(fd, kMarkDeniesRead)) ||
                        (want.writes && marker_taken(fd, kMarkDeniesWrite)) ||
                        (want.denies_read && marker_taken(fd, kMarkHasRead)) ||
                        (want.denies_write && marker_taken(fd, kMarkHasWrite));
  if (conflict) {
    if (can_publish) drop_markers(fd);
    return kSharingViolation;
  }
  return kNoError;
}

// Separates two causes of ENOENT in DosOpen: a missing directory gives kPathNotFound, while a
// missing file may be created. For "a/b" it tests "a", for "/b" it tests "/", and for "b" the
// current directory.
bool parent_directory_exists(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  std::string parent;
  if (slash == std::string::npos) parent = ".";
  else if (slash == 0) parent = "/";
  else parent = name.substr(0, slash);
  struct stat info {};
  return stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::uint16_t validate(const char* name, const std::uint16_t* handle, const std::uint16_t* action,
                       std::uint16_t open_flag, std::uint16_t open_mode, std::uint32_t reserved) {
  if (name == nullptr || handle == nullptr || action == nullptr || name[0] == '\0')
    return kInvalidParameter;
  if (reserved != 0) return kInvalidParameter;
  // Bits 0 to 3 say what to do with an existing file, bits 4 to 7 with a missing one. Higher bits
  // must be clear, and a flag word of 0 is refused as a whole.
  const std::uint16_t if_exists = open_flag & 0x0F;
  const std::uint16_t if_missing = open_flag & 0xF0;
  if ((open_flag & 0xFF00) != 0 || if_exists > kOpenIfExistsReplace ||
      if_missing > kOpenIfMissingCreate || open_flag == 0)
    return kInvalidParameter;
  if ((open_mode & kReservedModeBits) != 0) return kInvalidParameter;
  if ((open_mode & kAccessMask) > kAccessReadWrite) return kInvalidParameter;
  const std::uint16_t share = open_mode & kShareMask;
  if (share < kShareDenyReadWrite || share > kShareDenyNone) return kInvalidParameter;
  return kNoError;
}

Sharing sharing_of(std::uint16_t open_mode) {
  Sharing want;
  const std::uint16_t access = open_mode & kAccessMask;
  want.reads = access == kAccessRead || access == kAccessReadWrite;
  want.writes = access == kAccessWrite || access == kAccessReadWrite;
  const std::uint16_t share = open_mode & kShareMask;
  want.denies_read = share == kShareDenyReadWrite || share == kShareDenyRead;
  want.denies_write = share == kShareDenyReadWrite || share == kShareDenyWrite;
  return want;
}

// Keeps the errno of the failed step, which close could overwrite, and returns -1 so that a caller
// can pass the result straight on.
int close_keeping_errno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}

// Opens the file as it exists now. Regular files are opened readable whenever the permissions
// allow, because the sharing markers are read locks; the handle still honours the asked access.
// Returns the descriptor, or -1 with errno set; *publish says whether locks could be placed.
int open_existing(const char* name, const Sharing& want, int extra, bool* regular, bool* publish) {
  struct stat info {};
  if (stat(name, &info) != 0) return -1;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  *regular = S_ISREG(info.st_mode);
  int mode = want.writes ? (want.reads ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (*regular && mode == O_WRONLY) {
    int fd = open(name, O_RDWR | extra);
    if (fd >= 0) {
      *publish = true;
      return fd;
    }
    // Only a permission error is worth a second try: the file may be writable but not readable.
    // The write-only descriptor that results cannot hold read locks, hence no publishing.
    if (errno != EACCES) return -1;
    *publish = false;
    return open(name, O_WRONLY | extra);
  }
  *publish = *regular;
  // A FIFO would block here until a partner opens it; open without waiting, then block again.
  int fd = open(name, mode | extra | O_NONBLOCK);
  if (fd < 0) return -1;
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return close_keeping_errno(fd);
  return fd;
}

// ftruncate needs a descriptor open for writing; without one the file is resized by name, subject
// to its own write permission.
std::uint16_t size_file(int fd, const char* name, bool can_write, std::uint32_t size) {
  const int result = can_write ? ftruncate(fd, size) : truncate(name, size);
  return result == 0 ? kNoError : from_errno(errno, kAccessDenied);
}

}  // namespace
}  // namespace zolvane

std::uint16_t DosOpen(const char* name, std::uint16_t* handle, std::uint16_t* action,
                      std::uint32_t size, std::uint16_t attribute, std::uint16_t open_flag,
                      std::uint16_t open_mode, std::uint32_t reserved) {
  using namespace zolvane;
  if (std::uint16_t rc = validate(name, handle, action, open_flag, open_mode, reserved); rc != 0)
    return rc;
  const Sharing want = sharing_of(open_mode);
  const std::uint16_t if_exists = open_flag & 0x0F;
  const bool may_create = (open_flag & 0xF0) == kOpenIfMissingCreate;
  int extra = O_NOCTTY;
  if ((open_mode & kNoInherit) != 0) extra |= O_CLOEXEC;
  if ((open_mode & kWriteThrough) != 0) extra |= O_DSYNC;

  int fd = -1;
  bool regular = true;
  bool publish = true;
  bool created = false;
  // The file can appear or vanish between the two opens. If another process creates it after
  // open_existing saw ENOENT, O_EXCL fails with EEXIST and the next round opens it as existing.
  // Eight rounds bound the loop if creation and deletion keep alternating.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    fd = open_existing(name, want, extra, &regular, &publish);
    if (fd >= 0) break;
    if (errno != ENOENT) return from_errno(errno, kOpenFailed);
    if (!parent_directory_exists(name)) return kPathNotFound;
    if (!may_create) return kOpenFailed;
    const mode_t permissions = (attribute & kAttributeReadOnly) != 0 ? 0444 : 0666;
    // O_RDWR works even with permissions 0444, since they govern later opens, and it lets the
    // markers be placed whatever access was asked for.
    fd = open(name, O_RDWR | O_CREAT | O_EXCL | extra, permissions);
    if (fd >= 0) {
      created = true;
      regular = true;
      publish = true;
      break;
    }
    if (errno != EEXIST) return from_errno(errno, kOpenFailed);
  }
  if (fd < 0) return kOpenFailed;
  if (!created && if_exists == kOpenIfExistsFail) {
    close(fd);
    return kOpenFailed;
  }
  if (fd > kMaxHandle) {
    close(fd);
    return kTooManyOpenFiles;
  }
  // Sharing is claimed before the file is resized, so an open refused with kSharingViolation
  // leaves the contents as they were.
  if (regular) {
    if (std::uint16_t rc = claim_sharing(fd, want, publish); rc != 0) {
      close(fd);  // a file created here stays: another opener may hold it already
      return rc;
    }
  }
  // Asks the descriptor rather than want.writes, since a created file is open for writing even
  // when the caller asked just to read.
  const bool descriptor_writes = (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
  if (regular && (created ? size != 0 : if_exists == kOpenIfExistsReplace)) {
    if (std::uint16_t rc = size_file(fd, name, descriptor_writes, size); rc != 0) {
      close(fd);
      return rc;
    }
  }

  HandleTable& table = handles();
  std::lock_guard lock(table.mutex);
  table.files[static_cast<std::uint16_t>(fd)] = OpenFile{fd, want.reads, want.writes};
  *handle = static_cast<std::uint16_t>(fd);
  *action = created ? kActionCreated
                    : (if_exists == kOpenIfExistsReplace ? kActionReplaced : kActionExisted);
  return kNoError;
}

namespace zolvane {
namespace {

// The descriptor behind a handle and what it may do; false for an unknown handle.
bool lookup(std::uint16_t handle, OpenFile* file) {
  HandleTable& table = handles();
  std::lock_guard lock(table.mutex);
  // The table comes first: a program that closed descriptor 0 may get that number back from
  // DosOpen, and then the recorded access applies.
  auto it = table.files.find(handle);
  if (it != table.files.end()) {
    *file = it->second;
    return true;
  }
  // The standard descriptors work as handles without a table entry as long as they are open. Both
  // accesses are granted here, and the system call itself decides.
  if (handle <= 2 && fcntl(handle, F_GETFD) != -1) {
    *file = OpenFile{handle, true, true};
    return true;
  }
  return false;
}

}  // namespace
}  // namespace zolvane

std::uint16_t DosRead(std::uint16_t handle, void* buffer, std::uint16_t count,
                      std::uint16_t* bytes_read) {
  using namespace zolvane;
  if (bytes_read == nullptr || (buffer == nullptr && count != 0)) return kInvalidParameter;
  OpenFile file;
  if (!lookup(handle, &file)) return kInvalidHandle;
  if (!file.can_read) return kAccessDenied;
  *bytes_read = 0;
  if (count == 0) return kNoError;
  ssize_t got;
  // One successful read is enough: fewer bytes than asked is a normal result, and 0 bytes with
  // kNoError means end of file. A signal that arrives before any data leads to a retry.
  do {
    got = read(file.fd, buffer, count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return from_errno(errno, kReadFault);
  *bytes_read = static_cast<std::uint16_t>(got);
  return kNoError;
}

std::uint16_t DosWrite(std::uint16_t handle, const void* buffer, std::uint16_t count,
                       std::uint16_t* bytes_written) {
  using namespace zolvane;
  if (bytes_written == nullptr || (buffer == nullptr && count != 0)) return kInvalidParameter;
  OpenFile file;
  if (!lookup(handle, &file)) return kInvalidHandle;
  if (!file.can_write) return kAccessDenied;
  *bytes_written = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  // A pipe or terminal may take part of the data, so writing goes on from done until count is
  // reached. If 1000 bytes are asked and an error follows the first 400, *bytes_written is 400
  // along with the error code.
  while (done < count) {
    const ssize_t put = write(file.fd, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *bytes_written = static_cast<std::uint16_t>(done);
      if (put == 0) return kWriteFault;
      return from_errno(errno, kWriteFault);
    }
    done += static_cast<std::size_t>(put);
  }
  *bytes_written = static_cast<std::uint16_t>(done);
  return kNoError;
}

std::uint16_t DosClose(std::uint16_t handle) {
  using namespace zolvane;
  OpenFile file;
  if (!lookup(handle, &file)) return kInvalidHandle;
  {
    HandleTable& table = handles();
    std::lock_guard lock(table.mutex);
    // Erased before close frees the number. In the other order, a DosOpen in another thread could
    // be given the same descriptor and lose its new entry here. For a standard handle without an
    // entry this does nothing.
    table.files.erase(handle);
  }
  // The descriptor is released even when close reports an error; the handle is gone either way.
  close(file.fd);
  return kNoError;
}
