#include "heap_settings.h"

#include <malloc.h>

#include "wire/local_protocol.h"

namespace tavrin::node {
namespace {

// Buffers up to this size come from the heap, where freed ones are reused; larger ones are
// mappings of their own. Above the largest frame a program may send.
constexpr int kHeapBufferLimit = 2 * static_cast<int>(wire::kMaxLocalPayload);
// Free memory at the top of the heap is given back once it exceeds this: a few frames' worth.
constexpr int kKeptFreeMemory = 8 * 1024 * 1024;

}  // namespace

void keep_freed_memory() {
  ::mallopt(M_MMAP_THRESHOLD, kHeapBufferLimit);
  ::mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
}

}  // namespace tavrin::node
