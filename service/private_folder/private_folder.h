// Folders and files a node (and tavrinctl for it) keeps for its user alone: the runtime folder and
// what lies in it (sockets, pid files, logs, state, secrets), and state folders elsewhere.
//
// Nothing here follows a symbolic link that another user could have placed. The runtime folder is
// checked before anything is made or opened in it: it must be a folder owned by this user (a
// symbolic link naming it only when the link is this user's too), and its mode is narrowed to 0700.
// Below a checked folder every component is walked from the parent's handle (openat, mkdirat) with
// O_NOFOLLOW, and each folder and file found must belong to this user. Elsewhere (a state folder
// the network file puts outside the runtime folder) the parent is taken as configured and the last
// component is checked the same way.
//
// It does not decide where things go (config/ and wire/local_endpoint say that) and reads no file.
#pragma once

#include <string>

namespace tavrin::node {

// An open folder handle with the path it was opened as. Owns the descriptor; movable only.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder();
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  friend bool adopt_folder(int fd, const std::string& path, PrivateFolder& out);
  int fd_ = -1;
  std::string path_;
};

// Opens the runtime folder at `path`, creating it (mode 0700, parents as needed) when missing.
// False and a reason when it is not a folder, belongs to another user, or is reached through a
// symbolic link of another user.
bool open_runtime_folder(const std::string& path, PrivateFolder& out, std::string& error);

// Opens this user's folder at the absolute `path`, creating what is missing with mode 0700, and
// narrows the folder's own mode to 0700. When `path` lies beneath `base`, it is walked from base's
// handle without following any link; otherwise its parent is taken as it is. False and a reason
// for a symbolic link, something that is not a folder, or a folder of another user.
bool open_private_folder(const PrivateFolder* base, const std::string& path, PrivateFolder& out,
                         std::string& error);

// Opens `name` (one component) in `folder` with `flags` (O_CREAT creates it with mode 0600) and
// never through a symbolic link. Returns the descriptor (close-on-exec), or -1 and a reason for a
// link, something that is not a regular file, or a file of another user.
int open_private_file(const PrivateFolder& folder, const std::string& name, int flags,
                      std::string& error);

// Whether `name` in `folder` is absent or a regular file of this user; else false and a reason.
// For files another library opens by path (the database's journal files).
bool check_private_entry(const PrivateFolder& folder, const std::string& name, std::string& error);

}  // namespace tavrin::node
