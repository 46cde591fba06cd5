/*
 * Replaces the global allocation operators so that each call of a form defined here adds to a
 * program-wide counter before memory is taken from malloc or aligned_alloc. A second counter grows
 * only when an installed predicate accepts the calling thread. The delete forms release memory
 * without counting, and the counters never go down, so a caller measures a stretch of code by the
 * difference between two readings.
 */
#include "allocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> allocations{0};
std::atomic<bool (*)()> countedThread{nullptr};
std::atomic<uint64_t> threadAllocations{0};

void count() {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // The pointer is loaded once into a local, so a nullptr stored by another thread cannot come
  // between the test and the call. Acquire pairs with the release store in
  // countAllocationsOnThreads.
  if (bool (*isCounted)() = countedThread.load(std::memory_order_acquire); isCounted && isCounted())
    threadAllocations.fetch_add(1, std::memory_order_relaxed);
}

void* counted(std::size_t size) {
  count();
  // malloc(0) may return null, which would look like exhausted memory here, so a request for 0
  // bytes takes 1.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* countedAligned(std::size_t size, std::align_val_t align) {
  count();
  // The rounding below turns 20 bytes at alignment 16 into (20 + 15) / 16 * 16 = 32.
  const std::size_t a = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment.
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
}  // namespace

uint64_t heapAllocations() { return allocations.load(std::memory_order_relaxed); }

void countAllocationsOnThreads(bool (*isCountedThread)()) {
  countedThread.store(isCountedThread, std::memory_order_release);
}

uint64_t allocationsOnCountedThreads() { return threadAllocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAligned(size, a); }
// Does not go through counted(), whose bad_alloc would end the program inside a noexcept function;
// failure is returned as null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  count();
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  count();
  return std::malloc(size == 0 ? 1 : size);
}
// free takes memory from both malloc and aligned_alloc, so the sized and aligned forms can ignore
// their extra arguments.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
