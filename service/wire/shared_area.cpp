/*
 * Carries bulk data between a program and its node through two rings in one sealed memory file
 * that both processes map. One side creates the file and the other attaches to its descriptor;
 * each then takes a writer for one ring and a reader for the other. A writer copies bytes in and
 * returns their position, which has to reach the reader by other means, since the area itself
 * holds only the reader's progress. The reader views or copies the bytes, then publishes how far
 * it got, and that frees room for later puts.
 */
#include "shared_area.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace tavrin::wire {
namespace {

// The seals the node requires: the file can neither shrink under its mapping nor take new seals
// (F_SEAL_WRITE or F_SEAL_FUTURE_WRITE would stop the node's writes).
constexpr int kRequiredSeals = F_SEAL_SHRINK | F_SEAL_SEAL;

// Acquire pairs with the release store in RingReader::taken, so the reader's accesses to the bytes
// come before the writer reuses their room.
std::uint64_t load(const std::uint64_t* field) {
  return std::atomic_ref<std::uint64_t>(*const_cast<std::uint64_t*>(field))
      .load(std::memory_order_acquire);
}

// The mapping is left out of the process's children: a node that starts programs while many
// are connected copies none of their areas at each fork, and a child never shares its parent's
// rings.
std::uint8_t* map(int fd) {
  void* at = ::mmap(nullptr, shared_area::kAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) return nullptr;
  if (::madvise(at, shared_area::kAreaSize, MADV_DONTFORK) != 0) {
    ::munmap(at, shared_area::kAreaSize);
    return nullptr;
  }
  return static_cast<std::uint8_t*>(at);
}

}  // namespace

std::optional<std::uint64_t> RingWriter::put(std::span<const std::uint8_t> data) {
  // An empty optional leaves written_ unmoved, so the same data can be put again later.
  if (ring_ == nullptr || data.empty() || data.size() > size_) return std::nullopt;
  // The reader's word is taken only between what was seen and what was written.
  seen_ = std::clamp(load(taken_), seen_, written_);
  // Positions count up without wrapping; only the offset is modulo size_. Data stays in one piece:
  // with size_ 100 and written_ 90, 20 bytes skip to position 100, offset 0, and fit only once
  // seen_ is at least 20. The skipped bytes count as used until then.
  std::uint64_t at = written_;
  const std::size_t offset = static_cast<std::size_t>(at % size_);
  if (offset + data.size() > size_) at += size_ - offset;
  if (at + data.size() - seen_ > size_) return std::nullopt;
  std::memcpy(ring_ + at % size_, data.data(), data.size());
  written_ = at + data.size();
  return at;
}

bool RingReader::copy_out(std::uint64_t position, std::size_t length,
                          std::vector<std::uint8_t>& data) const {
  const auto bytes = view(position, length);
  if (!bytes) return false;
  data.assign(bytes->begin(), bytes->end());
  return true;
}

std::optional<std::span<const std::uint8_t>> RingReader::view(std::uint64_t position,
                                                              std::size_t length) const {
  if (ring_ == nullptr || length > size_) return std::nullopt;
  const std::size_t offset = static_cast<std::size_t>(position % size_);
  if (offset + length > size_) return std::nullopt;
  return std::span<const std::uint8_t>(ring_ + offset, length);
}

// Call only when done with the bytes, views included, as the writer may then overwrite them.
void RingReader::taken(std::uint64_t position, std::size_t length) {
  if (taken_ == nullptr) return;
  std::atomic_ref<std::uint64_t>(*taken_).store(position + length, std::memory_order_release);
}

std::unique_ptr<SharedArea> SharedArea::create(int& fd) {
  fd = ::memfd_create("tavrin-area", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  std::uint8_t* base = nullptr;
  // The size is set before sealing, because F_SEAL_GROW and F_SEAL_SHRINK fix it.
  if (::ftruncate(fd, static_cast<off_t>(shared_area::kAreaSize)) != 0 ||
      ::fcntl(fd, F_ADD_SEALS, kRequiredSeals | F_SEAL_GROW) != 0 || (base = map(fd)) == nullptr) {
    ::close(fd);
    fd = -1;
    return nullptr;
  }
  return std::unique_ptr<SharedArea>(new SharedArea(base));
}

std::unique_ptr<SharedArea> SharedArea::attach(int fd) {
  struct stat info {};
  const int seals = ::fcntl(fd, F_GET_SEALS);
  // Seals are checked before the size: once shrinking is barred, the size read here cannot fall
  // below kAreaSize under the mapping.
  if (seals < 0 || (seals & kRequiredSeals) != kRequiredSeals || ::fstat(fd, &info) != 0 ||
      !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) < shared_area::kAreaSize) {
    return nullptr;
  }
  std::uint8_t* base = map(fd);
  if (base == nullptr) return nullptr;
  return std::unique_ptr<SharedArea>(new SharedArea(base));
}

SharedArea::~SharedArea() { ::munmap(base_, shared_area::kAreaSize); }

RingWriter SharedArea::program_writer() {
  return {base_ + shared_area::kToNodeRing, shared_area::kToNodeSize,
          field(shared_area::kToNodeTaken)};
}

RingReader SharedArea::node_reader() {
  return {base_ + shared_area::kToNodeRing, shared_area::kToNodeSize,
          field(shared_area::kToNodeTaken)};
}

RingWriter SharedArea::node_writer() {
  return {base_ + shared_area::kToProgramRing, shared_area::kToProgramSize,
          field(shared_area::kToProgramTaken)};
}

RingReader SharedArea::program_reader() {
  return {base_ + shared_area::kToProgramRing, shared_area::kToProgramSize,
          field(shared_area::kToProgramTaken)};
}

}  // namespace tavrin::wire
