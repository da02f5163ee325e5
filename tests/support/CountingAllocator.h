#pragma once
// A counting replacement of the global allocator, for the programs that check that a path makes
// no heap allocation (tests and benchmarks). It defines the global operator new and delete, so
// include it in exactly one file of a program; other files of that program define
// COUNTING_ALLOCATOR_COUNTER_ONLY before including it, for the counter alone.
//
//   long before = testsupport::Allocations();  Trigger();  EXPECT_EQ(testsupport::Allocations(), before);
//
// Safe from any thread; counts every thread's allocations.
#include <atomic>
#include <cstdlib>
#include <new>

namespace testsupport {
inline std::atomic<long> g_allocations{0};
inline long Allocations() {
  return g_allocations.load(std::memory_order_relaxed);
}
}  // namespace testsupport

#ifndef COUNTING_ALLOCATOR_COUNTER_ONLY
// malloc/free underneath, so the pairs match; GCC cannot see that and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  testsupport::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return ::operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop
#endif  // COUNTING_ALLOCATOR_COUNTER_ONLY
