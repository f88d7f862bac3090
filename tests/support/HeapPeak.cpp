/*
 * Replaces the global operator new and delete so that each block's usable size is added to a
 * shared counter on allocation and subtracted on release. THeapPeak notes the counter at its start
 * and reports how far the highest value since then lies above it.
 */
#include "tests/support/HeapPeak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> GInUse{0};
std::atomic<std::int64_t> GPeak{0};

void* Allocate(std::size_t ASize) noexcept {
  // malloc(0) may return null, which would look like a failure here.
  void* p = std::malloc(ASize ? ASize : 1);
  if (!p) return nullptr;
  const std::int64_t now = GInUse.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                           static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = GPeak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this thread's value is stored or
  // another's is at least as high.
  while (now > peak && !GPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

void Release(void* p) noexcept {
  if (!p) return;
  // The size must be read before free, while the block is still valid.
  GInUse.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

// Lowers the shared peak to the present use: after an old peak of 900 with 300 in use, growth to
// 450 gives 150.
THeapPeak::THeapPeak() : FStart(GInUse.load()) { GPeak.store(FStart); }

std::int64_t THeapPeak::Peak() const { return GPeak.load() - FStart; }

void* operator new(std::size_t ASize) {
  if (void* p = Allocate(ASize)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t ASize) {
  if (void* p = Allocate(ASize)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t ASize, const std::nothrow_t&) noexcept { return Allocate(ASize); }
void* operator new[](std::size_t ASize, const std::nothrow_t&) noexcept { return Allocate(ASize); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
