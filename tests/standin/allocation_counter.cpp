/*
 * Replaces the global operator new and delete with malloc and free, adding one to a shared counter
 * for each call to this operator new while the switch is on.
 */
#include "tests/standin/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace qb::standin::alloc_count {

std::atomic<bool> g_count_allocations{false};
std::atomic<int> g_allocations{0};

}  // namespace qb::standin::alloc_count

void* operator new(std::size_t size) {
  if (qb::standin::alloc_count::g_count_allocations.load())
    ++qb::standin::alloc_count::g_allocations;
  // malloc(0) may return null, which would read as a failed allocation here, so a zero size asks
  // for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
