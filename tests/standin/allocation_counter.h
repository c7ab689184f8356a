// Counts operator new calls while switched on. The replacement operators
// live in their own translation unit, out of the compiler's sight where
// new-expressions are used.
#pragma once

#include <atomic>

namespace qb::standin::alloc_count {

extern std::atomic<bool> g_count_allocations;
extern std::atomic<int> g_allocations;

}  // namespace qb::standin::alloc_count
