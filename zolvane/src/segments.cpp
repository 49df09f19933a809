// Segments and far pointers: one registry mapping selectors to memory ranges. A range is either a
// segment this layer allocated (DosAllocSeg, owned here) or a buffer the program registered with
// far_ptr_to (owned by the program). Every resolution is checked against the range's size.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "zolvane/far_ptr.h"
#include "zolvane/return_codes.h"
#include "zolvane/segments.h"

namespace zolvane {
namespace {

// Hands out 16-bit selectors for memory ranges and turns selector and offset pairs back into host
// addresses. DosAllocSeg and far_ptr_to both put a Range into one process-wide SegmentTable, and
// the resolving, size and count functions read it from there. The table does no locking of its
// own: each function that uses it holds its mutex for the whole lookup or change. DosFreeSeg
// removes only allocated ranges and release_far_ptr only registered ones.
struct Range {
  std::uint8_t* base = nullptr;
  std::uint32_t size = 0;
  bool allocated = false;  // true: DosAllocSeg owns base; false: a far_ptr_to buffer
  std::uint16_t flags = 0;
};

class SegmentTable {
 public:
  // Takes the next free selector after the last one handed out; 0 when all 65535 are in use.
  std::uint16_t add(const Range& range) {
    for (std::uint32_t tries = 0; tries < 65535; ++tries) {
      // The step from 65535 goes to 1, so selector 0 is never handed out and can stand for
      // failure. A freed number is not reused until the counter comes round to it again.
      last_ = last_ == 65535 ? 1 : static_cast<std::uint16_t>(last_ + 1);
      if (ranges_.find(last_) == ranges_.end()) {
        ranges_.emplace(last_, range);
        if (!range.allocated) registered_[{range.base, range.size}] = last_;
        return last_;
      }
    }
    return 0;
  }

  // The pointer leads into the map and dies with its entry, so callers use it only while they hold
  // the mutex.
  const Range* find(std::uint16_t selector) const {
    auto it = ranges_.find(selector);
    return it == ranges_.end() ? nullptr : &it->second;
  }

  // Base and size must both match: the same buffer registered with another size gets a selector of
  // its own.
  std::uint16_t find_registered(std::uint8_t* base, std::uint32_t size) const {
    auto it = registered_.find({base, size});
    return it == registered_.end() ? 0 : it->second;
  }

  // Drops the bookkeeping only; freeing allocated memory is left to the caller. The reverse entry
  // goes first because its key is read through the iterator that the last erase invalidates.
  void remove(std::uint16_t selector) {
    auto it = ranges_.find(selector);
    if (it == ranges_.end()) return;
    if (!it->second.allocated) registered_.erase({it->second.base, it->second.size});
    ranges_.erase(it);
  }

  std::size_t allocated_count() const {
    std::size_t count = 0;
    for (const auto& [selector, range] : ranges_) count += range.allocated ? 1 : 0;
    return count;
  }

  std::mutex mutex;

 private:
  std::unordered_map<std::uint16_t, Range> ranges_;
  std::map<std::pair<std::uint8_t*, std::uint32_t>, std::uint16_t> registered_;
  std::uint16_t last_ = 0;
};

SegmentTable& table() {
  static SegmentTable instance;
  return instance;
}

}  // namespace

FarPtr get_far_ptr(const std::uint8_t* field) {
  FarPtr pointer;
  // The offset comes first and the selector second. Copying bytes lets the field sit at an odd
  // address inside a packed record.
  std::memcpy(&pointer.offset, field, 2);
  std::memcpy(&pointer.selector, field + 2, 2);
  return pointer;
}

void put_far_ptr(std::uint8_t* field, FarPtr pointer) {
  std::memcpy(field, &pointer.offset, 2);
  std::memcpy(field + 2, &pointer.selector, 2);
}

FarPtr far_ptr_to(void* buffer, std::size_t size) {
  // The size is checked before it is narrowed to 32 bits, so a huge value cannot wrap into a small
  // valid one.
  if (buffer == nullptr || size == 0 || size > kMaxSegmentSize) return FarPtr{};
  auto* base = static_cast<std::uint8_t*>(buffer);
  const auto size32 = static_cast<std::uint32_t>(size);
  SegmentTable& segments = table();
  std::lock_guard lock(segments.mutex);
  // No count of registrations is kept: repeating one returns the same selector, and a single
  // release ends it.
  std::uint16_t selector = segments.find_registered(base, size32);
  if (selector == 0) selector = segments.add(Range{base, size32, false, 0});
  return selector == 0 ? FarPtr{} : make_far_ptr(selector);
}

void release_far_ptr(FarPtr pointer) {
  SegmentTable& segments = table();
  std::lock_guard lock(segments.mutex);
  const Range* range = segments.find(pointer.selector);
  if (range != nullptr && !range->allocated) segments.remove(pointer.selector);
}

std::uint8_t* resolve_far_ptr(FarPtr pointer, std::size_t length) {
  SegmentTable& segments = table();
  std::lock_guard lock(segments.mutex);
  const Range* range = segments.find(pointer.selector);
  if (range == nullptr || pointer.offset > range->size) return nullptr;
  // Subtracting from the size avoids an overflow in offset plus length. With size 10 and offset 4,
  // a length of 6 passes and 7 gives null.
  if (length > range->size - pointer.offset) return nullptr;
  return range->base + pointer.offset;
}

std::size_t far_ptr_room(FarPtr pointer) {
  SegmentTable& segments = table();
  std::lock_guard lock(segments.mutex);
  const Range* range = segments.find(pointer.selector);
  if (range == nullptr || pointer.offset > range->size) return 0;
  return range->size - pointer.offset;
}

std::uint8_t* segment_address(std::uint16_t selector) {
  SegmentTable& segments = table();
  std::lock_guard lock(segments.mutex);
  const Range* range = segments.find(selector);
  return range == nullptr ? nullptr : range->base;
}

std::uint32_t segment_size(std::uint16_t selector) {
  SegmentTable& segments = table();
  std::lock_guard lock(segments.mutex);
  const Range* range = segments.find(selector);
  return range == nullptr ? 0 : range->size;
}

std::size_t live_segment_count() {
  SegmentTable& segments = table();
  std::lock_guard lock(segments.mutex);
  return segments.allocated_count();
}

}  // namespace zolvane

std::uint16_t DosAllocSeg(std::uint32_t size, std::uint16_t* selector, std::uint16_t flags) {
  using namespace zolvane;
  if (selector == nullptr || size == 0 || size > kMaxSegmentSize) return kInvalidParameter;
  if ((flags & ~(kSegGiveable | kSegGettable)) != 0) return kInvalidParameter;
  auto* memory = static_cast<std::uint8_t*>(std::calloc(size, 1));
  if (memory == nullptr) return kNotEnoughMemory;
  SegmentTable& segments = table();
  std::lock_guard lock(segments.mutex);
  const std::uint16_t taken = segments.add(Range{memory, size, true, flags});
  if (taken == 0) {
    // The table never took this block, so nothing else would free it.
    std::free(memory);
    return kNotEnoughMemory;
  }
  *selector = taken;
  return kNoError;
}

std::uint16_t DosFreeSeg(std::uint16_t selector) {
  using namespace zolvane;
  SegmentTable& segments = table();
  std::lock_guard lock(segments.mutex);
  const Range* range = segments.find(selector);
  if (range == nullptr || !range->allocated) return kAccessDenied;
  // The memory is freed before remove, which erases the entry that range points to.
  std::free(range->base);
  segments.remove(selector);
  return kNoError;
}
