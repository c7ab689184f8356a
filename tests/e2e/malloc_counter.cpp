/*
 * Replaces the process's malloc family and operator new and delete with versions that forward to
 * glibc and, while counting is on, note who asked for memory. Each replacement takes its own
 * return address and passes it to Note, which bumps a shared atomic count and fills a slot in a
 * fixed array; releases are not noted. Call StartCounting, run the code under test, then
 * StopCounting, and read the results once the threads that allocate have finished, since a slot is
 * filled after the count has grown.
 */
#include "tests/e2e/malloc_counter.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>

// glibc's own allocator entry points, which the replacements forward to.
extern "C" {
// Calling these by name avoids a dlsym lookup, which may itself allocate and re-enter the
// replacements.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace qb::e2e::heap {
namespace {

// Requests past this many are still counted but not stored: after 300, RequestCount gives 300 and
// Requests returns 256 entries.
constexpr std::size_t kKept = 256;

// Both atomics are constant-initialised, so a malloc that runs before any constructor finds them
// valid.
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_count{0};
Request g_requests[kKept];

// Recording takes no lock and asks for no memory, whatever thread asks.
void Note(const void* caller, bool operator_new) {
  if (!g_counting.load(std::memory_order_acquire)) return;
  // fetch_add hands each caller a different index, so two threads do not write the same slot.
  const std::size_t i = g_count.fetch_add(1, std::memory_order_acq_rel);
  if (i < kKept) g_requests[i] = Request{caller, operator_new};
}

// The caller is passed in because a return address taken here could point into the operator
// instead. Going straight to glibc, not through malloc, keeps one new from being noted twice.
void* NewOrThrow(std::size_t size, const void* caller) {
  Note(caller, true);
  // operator new must return a non-null pointer even for zero bytes, so zero is raised to one.
  if (void* p = __libc_malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* AlignedNewOrThrow(std::size_t size, std::align_val_t alignment, const void* caller) {
  Note(caller, true);
  if (void* p = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}

}  // namespace

void StartCounting() {
  // The count is reset before the flag is raised, so a thread that sees counting on cannot add to
  // the old count.
  g_count.store(0, std::memory_order_release);
  g_counting.store(true, std::memory_order_release);
}

void StopCounting() {
  g_counting.store(false, std::memory_order_release);
}

std::vector<Request> Requests() {
  // The count is read before the vector allocates, so the copy does not include its own request.
  const std::size_t n = g_count.load(std::memory_order_acquire);
  return std::vector<Request>(g_requests, g_requests + (n < kKept ? n : kKept));
}

std::size_t RequestCount() {
  return g_count.load(std::memory_order_acquire);
}

std::string ObjectFileOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "?";
  return info.dli_fname;
}

}  // namespace qb::e2e::heap

using qb::e2e::heap::Note;

// The replacements must be visible to the shared libraries (the module, the
// C++ and OpenMP runtimes), whatever the build's default visibility.
#define QB_REPLACEMENT [[gnu::visibility("default")]]

extern "C" {

QB_REPLACEMENT void* malloc(std::size_t size) {
  Note(__builtin_return_address(0), false);
  return __libc_malloc(size);
}

QB_REPLACEMENT void* calloc(std::size_t count, std::size_t size) {
  Note(__builtin_return_address(0), false);
  // Both factors are passed on unmultiplied, which leaves the overflow check to glibc.
  return __libc_calloc(count, size);
}

QB_REPLACEMENT void* realloc(void* p, std::size_t size) {
  Note(__builtin_return_address(0), false);
  return __libc_realloc(p, size);
}

QB_REPLACEMENT void free(void* p) {
  __libc_free(p);
}

QB_REPLACEMENT void* memalign(std::size_t alignment, std::size_t size) {
  Note(__builtin_return_address(0), false);
  return __libc_memalign(alignment, size);
}

QB_REPLACEMENT void* aligned_alloc(std::size_t alignment, std::size_t size) {
  Note(__builtin_return_address(0), false);
  return __libc_memalign(alignment, size);
}

QB_REPLACEMENT int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  Note(__builtin_return_address(0), false);
  // A bad alignment is reported by return value with *out untouched: 24 is a multiple of 8, but 24
  // & 23 is 16, so it is rejected.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"

QB_REPLACEMENT void* operator new(std::size_t size) {
  return qb::e2e::heap::NewOrThrow(size, __builtin_return_address(0));
}
QB_REPLACEMENT void* operator new[](std::size_t size) {
  return qb::e2e::heap::NewOrThrow(size, __builtin_return_address(0));
}
QB_REPLACEMENT void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  Note(__builtin_return_address(0), true);
  return __libc_malloc(size == 0 ? 1 : size);
}
QB_REPLACEMENT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  Note(__builtin_return_address(0), true);
  return __libc_malloc(size == 0 ? 1 : size);
}
QB_REPLACEMENT void* operator new(std::size_t size, std::align_val_t alignment) {
  return qb::e2e::heap::AlignedNewOrThrow(size, alignment, __builtin_return_address(0));
}
QB_REPLACEMENT void* operator new[](std::size_t size, std::align_val_t alignment) {
  return qb::e2e::heap::AlignedNewOrThrow(size, alignment, __builtin_return_address(0));
}
QB_REPLACEMENT void operator delete(void* p) noexcept {
  // Plain, sized and aligned deletes all end here alike, because glibc finds the block from the
  // pointer alone.
  __libc_free(p);
}
QB_REPLACEMENT void operator delete[](void* p) noexcept {
  __libc_free(p);
}
QB_REPLACEMENT void operator delete(void* p, std::size_t) noexcept {
  __libc_free(p);
}
QB_REPLACEMENT void operator delete[](void* p, std::size_t) noexcept {
  __libc_free(p);
}
QB_REPLACEMENT void operator delete(void* p, std::align_val_t) noexcept {
  __libc_free(p);
}
QB_REPLACEMENT void operator delete[](void* p, std::align_val_t) noexcept {
  __libc_free(p);
}
QB_REPLACEMENT void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  __libc_free(p);
}
QB_REPLACEMENT void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  __libc_free(p);
}
