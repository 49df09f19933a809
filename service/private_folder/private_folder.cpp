/*
 * Opens folders and files for one user by descriptor, checking the owner and kind of what was
 * opened before handing it on. Both folder openers end in adopt_folder, which gives the descriptor
 * to a PrivateFolder; open_private_file and check_private_entry then work relative to that handle.
 * Missing folders come from make_parents, which goes by path and follows links, or from walk and
 * step_into, which go from handle to handle and follow none. Failures leave a reason in error, and
 * descriptors opened on the way are closed.
 */
#include "private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tavrin::node {

namespace fs = std::filesystem;

// Takes ownership of fd and closes what out held before. After this call the destructor of out
// closes fd, so the caller must not.
bool adopt_folder(int fd, const std::string& path, PrivateFolder& out) {
  if (out.fd_ >= 0) ::close(out.fd_);
  out.fd_ = fd;
  out.path_ = path;
  return true;
}

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

std::string owner_text(const struct stat& info) {
  return "belongs to another user (uid " + std::to_string(info.st_uid) + ")";
}

// Makes the folder private when it is more open than 0700; `fd` is a folder of this user.
bool narrow_mode(int fd, const struct stat& info, const std::string& path, std::string& error) {
  // The mask covers the set-uid, set-gid and sticky bits too, so 02700 is rewritten, and so is a
  // stricter mode such as 0500. Only exactly 0700 skips the fchmod.
  if ((info.st_mode & 07777) == kPrivateFolderMode) return true;
  if (::fchmod(fd, kPrivateFolderMode) == 0) return true;
  error = path + ": " + std::strerror(errno);
  return false;
}

// The folder `name` in `parent`, created when missing, never through a link. Returns its
// descriptor, or -1 and a reason.
int step_into(int parent, const std::string& name, const std::string& path, std::string& error) {
  // Creating first and accepting EEXIST leaves no gap between a check and the creation. EEXIST may
  // also mean a file or a link, which the open below turns away.
  if (::mkdirat(parent, name.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    error = path + ": " + std::strerror(errno);
    return -1;
  }
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved because fstatat overwrites errno. The second look only chooses the wording, as a link
    // can fail with the same ENOTDIR as a plain file; the open has already refused either.
    const int open_error = errno;
    struct stat info{};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      error = path + ": is a symbolic link; refused";
    } else if (open_error == ENOTDIR) {
      error = path + ": not a folder";
    } else {
      error = path + ": " + std::strerror(open_error);
    }
    return -1;
  }
  struct stat info{};
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
    error = path + ": " + owner_text(info) + "; refused";
    ::close(fd);
    return -1;
  }
  return fd;
}

// Walks `components` from `start` (a descriptor this call owns), creating what is missing.
bool walk(int start, std::string path, const std::vector<std::string>& components,
          PrivateFolder& out, std::string& error) {
  // Each parent is closed as soon as its child is open or has failed, so one descriptor is held
  // between steps and none is left when step_into fails. With no components, start itself is the
  // folder that is narrowed and adopted.
  int fd = start;
  for (const std::string& name : components) {
    path += "/" + name;
    const int next = step_into(fd, name, path, error);
    ::close(fd);
    if (next < 0) return false;
    fd = next;
  }
  // Only the last folder is narrowed to 0700. Existing folders passed on the way must belong to
  // the user but keep their mode.
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !narrow_mode(fd, info, path, error)) {
    // narrow_mode writes its own reason, so an error that is still empty means fstat failed.
    if (error.empty()) error = path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  return adopt_folder(fd, path, out);
}

// Creates the missing folders of `dir` (mode 0700), following what exists as it is.
bool make_parents(const fs::path& dir, std::string& error) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  // Climbs to the nearest existing folder and creates on the way back: for /run/a/b with only /run
  // present, a is made, then b. The root is its own parent, which ends the climb.
  if (dir.has_parent_path() && dir.parent_path() != dir && !make_parents(dir.parent_path(), error)) {
    return false;
  }
  // EEXIST is accepted when a folder is there now, since another process may have made it after
  // the first look.
  if (::mkdir(dir.c_str(), kPrivateFolderMode) == 0 || (errno == EEXIST && fs::is_directory(dir, ec))) {
    return true;
  }
  error = dir.string() + ": " + (errno == EEXIST ? std::string("not a folder") : std::strerror(errno));
  return false;
}

}  // namespace

PrivateFolder::~PrivateFolder() {
  if (fd_ >= 0) ::close(fd_);
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  // Without this both destructors would close the same number, which by then could belong to
  // another open file.
  other.fd_ = -1;
}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  // A move onto itself would otherwise close the descriptor and lose it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

bool open_runtime_folder(const std::string& path, PrivateFolder& out, std::string& error) {
  if (path.empty()) {
    error = "no runtime folder given";
    return false;
  }
  std::error_code ec;
  // Dots are resolved in the text alone, before any link is looked at: /a/link/../b becomes /a/b
  // wherever link points.
  const fs::path folder = fs::absolute(path, ec).lexically_normal();
  struct stat link_info{};
  if (::lstat(folder.c_str(), &link_info) != 0) {
    if (errno != ENOENT) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    if (!make_parents(folder, error)) return false;
    // The first lstat failed and filled nothing in, and the choice of open flags below depends on
    // link_info, so it is read again after the creation.
    if (::lstat(folder.c_str(), &link_info) != 0) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
  }
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (S_ISLNK(link_info.st_mode)) {
    // A link the user (or the system) made to a folder of theirs is followed; one of another
    // user could point anywhere.
    if (link_info.st_uid != ::geteuid() && link_info.st_uid != 0) {
      error = path + ": a symbolic link that " + owner_text(link_info) + "; refused";
      return false;
    }
  } else {
    // The name was no link when lstat saw it; should one take its place before the open, the open
    // fails instead of following it.
    flags |= O_NOFOLLOW;
  }
  const int fd = ::open(folder.c_str(), flags);
  if (fd < 0) {
    error = path + ": " + (errno == ENOTDIR ? std::string("not a folder") : std::strerror(errno));
    return false;
  }
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = path + ": not a folder";
    ::close(fd);
    return false;
  }
  // This judges the folder reached, not the link. A link owned by root may be followed, yet it
  // must lead to a folder of this user, and the mode is touched only once that is known.
  if (info.st_uid != ::geteuid()) {
    error = path + ": " + owner_text(info) + "; the runtime folder must be your own";
    ::close(fd);
    return false;
  }
  if (!narrow_mode(fd, info, path, error)) {
    ::close(fd);
    return false;
  }
  return adopt_folder(fd, folder.string(), out);
}

bool open_private_folder(const PrivateFolder* base, const std::string& path, PrivateFolder& out,
                         std::string& error) {
  const fs::path target = fs::path(path).lexically_normal();
  if (path.empty() || !target.is_absolute()) {
    error = "\"" + path + "\": a folder must be an absolute path";
    return false;
  }
  if (base != nullptr && base->is_open()) {
    // Compared by components, not characters. With base /run/n, /run/n/state/db gives state/db and
    // is walked, while /run/nx gives ../nx and is handled as a folder elsewhere. The base path
    // itself gives ".", which leaves no components.
    const fs::path relative = target.lexically_relative(base->path());
    if (!relative.empty() && *relative.begin() != "..") {
      std::vector<std::string> components;
      for (const auto& part : relative) {
        if (part != ".") components.push_back(part.string());
      }
      // walk closes the descriptor it starts from, so it gets a duplicate and base keeps its own.
      const int start = ::fcntl(base->fd(), F_DUPFD_CLOEXEC, 0);
      if (start < 0) {
        error = base->path() + ": " + std::strerror(errno);
        return false;
      }
      return walk(start, base->path(), components, out, error);
    }
  }
  const fs::path parent = target.parent_path();
  // Only the root is its own parent, and it has no last component to create or check.
  if (target == parent) {
    error = path + ": not a folder of its own";
    return false;
  }
  if (!make_parents(parent, error)) return false;
  const int start = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (start < 0) {
    error = parent.string() + ": " + std::strerror(errno);
    return false;
  }
  // walk puts "/" before each name, so the root is passed as empty text to give /state rather than
  // //state.
  return walk(start, parent.string() == "/" ? "" : parent.string(), {target.filename().string()},
              out, error);
}

int open_private_file(const PrivateFolder& folder, const std::string& name, int flags,
                      std::string& error) {
  const std::string path = folder.path() + "/" + name;
  // O_NOFOLLOW guards only the last component, so a name with a slash could pass through links,
  // and ".." would leave the folder.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    error = path + ": not a file name";
    return -1;
  }
  // Non-blocking while it is opened, so that a FIFO in its place cannot hold the caller.
  const int fd = ::openat(folder.fd(), name.c_str(),
                          flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, kPrivateFileMode);
  if (fd < 0) {
    error = path + ": " + (errno == ELOOP ? std::string("is a symbolic link; refused")
                                          : std::string(std::strerror(errno)));
    return -1;
  }
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = path + ": not a regular file; refused";
    ::close(fd);
    return -1;
  }
  if (info.st_uid != ::geteuid()) {
    error = path + ": " + owner_text(info) + "; refused";
    ::close(fd);
    return -1;
  }
  // Non-blocking mode was needed for the open alone. It is taken off again unless the caller's own
  // flags asked for it.
  if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool check_private_entry(const PrivateFolder& folder, const std::string& name, std::string& error) {
  struct stat info{};
  // Looks at the entry itself, so a link is seen as a link and fails the regular file test even
  // when it points to a regular file.
  if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    error = folder.path() + "/" + name + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = folder.path() + "/" + name + ": not a regular file; refused";
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    error = folder.path() + "/" + name + ": " + owner_text(info) + "; refused";
    return false;
  }
  return true;
}

}  // namespace tavrin::node
