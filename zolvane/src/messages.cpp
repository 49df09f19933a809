// DosGetMessage: bound segments first, then the message file along the search path (messages.h).
// The registry of bound segments and the files read are one guarded object.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zolvane/message_file.h"
#include "zolvane/messages.h"
#include "zolvane/return_codes.h"

namespace zolvane {
namespace {

// The name is a copy, but the image is borrowed: it must stay in place and unchanged for as long
// as the segment is registered.
struct BoundSegment {
  std::string name;
  const std::uint8_t* image = nullptr;
  std::size_t size = 0;
};

// A message file as it was read, and which file that was: it is used again for as long as the
// path names the same file, unchanged (same device, inode, size and modification time).
struct ReadFile {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  std::vector<std::uint8_t> image;
};

struct Registry {
  std::mutex mutex;
  std::vector<BoundSegment> bound;
  std::map<std::string, ReadFile> files;  // by the path it was read from
};

// Built on first use, so segments can be registered even from constructors that run before main.
Registry& registry() {
  static Registry instance;
  return instance;
}

// What a lookup found: a copy, so that no lock or cache entry has to outlive the call.
struct Found {
  char type = 0;
  std::string component;
  std::string text;
};

// Folds ASCII letters only and ignores the locale: 'A' is 65, and adding 32 gives 97, 'a'.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string executable_directory() {
  char path[4096];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string full(path, static_cast<std::size_t>(length));
  const std::size_t slash = full.find_last_of('/');
  if (slash == std::string::npos) return {};
  // A program directly under the root gives "/" rather than an empty string, which callers take to
  // mean unknown.
  return slash == 0 ? "/" : full.substr(0, slash);
}

std::vector<std::string> search_directories() {
  std::vector<std::string> directories;
  const std::string exe = executable_directory();
  if (!exe.empty()) {
    directories.push_back(exe);
    directories.push_back(exe + "/../share/tavrin");
  }
  if (const char* dpath = std::getenv("DPATH"); dpath != nullptr) {
    std::string entry;
    for (const char* p = dpath;; ++p) {
      if (*p == ':' || *p == ';' || *p == '\0') {
        if (!entry.empty()) directories.push_back(entry);
        entry.clear();
        if (*p == '\0') break;
      } else {
        entry += *p;
      }
    }
  }
  directories.push_back(".");
  return directories;
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The path of a regular file called name (in any case) inside directory, or "".
std::string find_in_directory(const std::string& directory, const std::string& name) {
  const std::string exact = directory + "/" + name;
  // The exact spelling wins over other cases and saves reading the directory.
  if (is_regular_file(exact)) return exact;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return {};
  std::string found;
  while (struct dirent* entry = readdir(listing)) {
    // readdir promises no order, so when several names differ only in case, which of them is found
    // is not fixed.
    if (!same_name(entry->d_name, name)) continue;
    const std::string candidate = directory + "/" + entry->d_name;
    if (is_regular_file(candidate)) {
      found = candidate;
      break;
    }
  }
  closedir(listing);
  return found;
}

std::string locate_message_file(const char* file_name) {
  const std::string name(file_name);
  // A name with a slash is used as a path as it stands, with no search and no case folding.
  if (name.find('/') != std::string::npos) return is_regular_file(name) ? name : std::string();
  for (const std::string& directory : search_directories()) {
    std::string path = find_in_directory(directory, name);
    if (!path.empty()) return path;
  }
  return {};
}

// read may deliver less than asked, hence the loop. Reaching the end early, as when the file
// shrinks after fstat, counts as failure; size 0 succeeds with an empty image.
bool read_all(int fd, std::size_t size, std::vector<std::uint8_t>* image) {
  image->resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, image->data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool same_file(const ReadFile& file, const struct stat& info) {
  return file.device == info.st_dev && file.inode == info.st_ino && file.size == info.st_size &&
         file.modified.tv_sec == info.st_mtim.tv_sec &&
         file.modified.tv_nsec == info.st_mtim.tv_nsec;
}

// Reads the whole file at path into file, with what names it.
std::uint16_t read_file(const std::string& path, ReadFile* file) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? kFileNotFound : kMessageFileUnreadable;
  struct stat info {};
  std::uint16_t rc = kNoError;
  if (fstat(fd, &info) != 0) {
    rc = kMessageFileUnreadable;
  } else if (static_cast<unsigned long long>(info.st_size) > 0xFFFFFFFFull) {
    rc = kMessageFileCorrupt;
  } else if (!read_all(fd, static_cast<std::size_t>(info.st_size), &file->image)) {
    rc = kMessageFileUnreadable;
  }
  close(fd);
  file->device = info.st_dev;
  file->inode = info.st_ino;
  file->size = info.st_size;
  file->modified = info.st_mtim;
  return rc;
}

// The image of the file at path: read once, and again only when the path names another file or
// the file has changed. Called with the registry locked; the image stays in the registry.
std::uint16_t load_file(Registry& state, const std::string& path,
                        const std::vector<std::uint8_t>** image) {
  struct stat info {};
  const auto known = state.files.find(path);
  if (known != state.files.end() && stat(path.c_str(), &info) == 0 &&
      same_file(known->second, info)) {
    *image = &known->second.image;
    return kNoError;
  }
  ReadFile file;
  const std::uint16_t rc = read_file(path, &file);
  if (rc != kNoError) {
    state.files.erase(path);
    return rc;
  }
  ReadFile& kept = state.files[path] = std::move(file);
  *image = &kept.image;
  return kNoError;
}

// Copies everything out of the view, so the result outlives the image. *found is written only on
// success.
std::uint16_t find_in_image(const std::uint8_t* image, std::size_t size, std::uint16_t number,
                            Found* found) {
  MessageView view;
  const std::uint16_t rc = find_message(image, size, number, &view);
  if (rc != kNoError) return rc;
  found->type = view.type;
  found->component = message_file_component(image, size);
  found->text.assign(view.text, view.length);
  return kNoError;
}

std::uint16_t look_up(const char* file_name, std::uint16_t number, Found* found) {
  Registry& state = registry();
  std::lock_guard lock(state.mutex);
  bool bound_segment_seen = false;
  if (std::strchr(file_name, '/') == nullptr) {
    for (const BoundSegment& segment : state.bound) {
      if (!same_name(segment.name, file_name)) continue;
      bound_segment_seen = true;
      if (find_in_image(segment.image, segment.size, number, found) == kNoError) return kNoError;
    }
  }
  const std::string path = locate_message_file(file_name);
  if (path.empty()) return bound_segment_seen ? kMessageNotFound : kFileNotFound;
  const std::vector<std::uint8_t>* image = nullptr;
  const std::uint16_t rc = load_file(state, path, &image);
  if (rc != kNoError) return rc == kFileNotFound && bound_segment_seen ? kMessageNotFound : rc;
  return find_in_image(image->data(), image->size(), number, found);
}

// Replaces %1 to %9 in a single pass, so a %1 inside an insert is not expanded again. A % without
// a matching insert stays as text: with count 2, %3 is copied unchanged.
std::string with_inserts(const std::string& text, const char* const* inserts,
                         std::uint16_t count) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (text[i] == '%' && next >= '1' && next <= '9' && next - '0' <= count) {
      out += inserts[next - '1'];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// The length reported is that of the stored text, before inserts are put in. *info is written only
// on success.
std::uint16_t message_info(const char* file_name, std::uint16_t number, MessageInfo* info) {
  if (file_name == nullptr || file_name[0] == '\0' || info == nullptr) return kInvalidParameter;
  Found found;
  const std::uint16_t rc = look_up(file_name, number, &found);
  if (rc != kNoError) return rc;
  *info = MessageInfo{};
  std::memcpy(info->component, found.component.data(), std::min<std::size_t>(3, found.component.size()));
  info->type = found.type;
  info->length = static_cast<std::uint16_t>(found.text.size());
  return kNoError;
}

std::uint16_t message_type(const char* file_name, std::uint16_t number, char* type) {
  if (type == nullptr) return kInvalidParameter;
  MessageInfo info;
  const std::uint16_t rc = message_info(file_name, number, &info);
  if (rc == kNoError) *type = info.type;
  return rc;
}

// The precision stops after three bytes, so the component needs no terminator. Component ABC,
// number 42 and type E give ABC0042E; numbers above 9999 take five digits, which still fits the
// buffer.
std::string message_id(const MessageInfo& info, std::uint16_t number) {
  char id[16];
  std::snprintf(id, sizeof id, "%.3s%04u%c", info.component, static_cast<unsigned>(number),
                info.type);
  return id;
}

// The image is checked once here but not copied. Registering the same image again under the same
// name, in any case, succeeds without adding a second entry.
bool register_bound_messages(const char* file_name, const std::uint8_t* image, std::size_t size) {
  if (file_name == nullptr || file_name[0] == '\0') return false;
  if (check_message_file(image, size) != kNoError) return false;
  Registry& state = registry();
  std::lock_guard lock(state.mutex);
  for (const BoundSegment& segment : state.bound)
    if (segment.image == image && same_name(segment.name, file_name)) return true;
  state.bound.push_back(BoundSegment{file_name, image, size});
  return true;
}

}  // namespace zolvane

// The text goes into the buffer without a terminator, so callers must use *message_length. A text
// too long is cut and reported: 10 bytes into a buffer of 4 copies 4, sets the length to 4 and
// returns kMessageTooLong.
std::uint16_t DosGetMessage(const char* const* insert_table, std::uint16_t insert_count,
                            char* buffer, std::uint16_t buffer_length,
                            std::uint16_t message_number, const char* file_name,
                            std::uint16_t* message_length) {
  using namespace zolvane;
  // Tested first, because the length is set to zero before the other checks so that their failures
  // leave it defined.
  if (message_length == nullptr) return kInvalidParameter;
  *message_length = 0;
  if (insert_count > 9) return kTooManyInserts;
  if (file_name == nullptr || file_name[0] == '\0') return kInvalidParameter;
  // A null buffer is accepted with length 0; the copy below is then skipped.
  if (buffer == nullptr && buffer_length != 0) return kInvalidParameter;
  if (insert_count > 0 && insert_table == nullptr) return kInvalidParameter;
  for (std::uint16_t i = 0; i < insert_count; ++i)
    if (insert_table[i] == nullptr) return kInvalidParameter;

  Found found;
  const std::uint16_t rc = look_up(file_name, message_number, &found);
  if (rc != kNoError) return rc;
  // Inserts go in before the cut, so the buffer limit applies to the expanded text.
  const std::string text = with_inserts(found.text, insert_table, insert_count);
  const std::size_t length = std::min<std::size_t>(text.size(), buffer_length);
  if (length > 0) std::memcpy(buffer, text.data(), length);
  *message_length = static_cast<std::uint16_t>(length);
  return length < text.size() ? kMessageTooLong : kNoError;
}
