/*
 * Reads a link secret from a file after checking the file's type, owner and mode, and hands it
 * back without trailing line ends and spaces.
 */
#include "link_auth.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrin::node {

bool load_link_secret(const std::string& path, std::string& secret, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info{};
  // These checks use the open descriptor, not the path, so they describe the very file that is
  // read below.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    error = path + ": not a regular file";
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    ::close(fd);
    error = path + ": belongs to another user; the link secret must be the node's user's own";
    return false;
  }
  // Any group or other permission bit refuses the file: 0640 & 077 leaves 040, while 0600 leaves
  // 0.
  if ((info.st_mode & 077) != 0) {
    ::close(fd);
    error = path + ": readable by others; the link secret must have mode 0600";
    return false;
  }
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) {
    error = path + ": empty";
    return false;
  }
  secret.assign(buffer, static_cast<std::size_t>(n));
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' ')) {
    secret.pop_back();
  }
  if (secret.empty()) {
    error = path + ": empty";
    return false;
  }
  return true;
}

}  // namespace tavrin::node
