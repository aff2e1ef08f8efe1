// SPDX-License-Identifier: Apache-2.0
// The probe's operator new and delete, linked into the probe alone (not the
// tests, not a sanitizer build; see cmake/start_cost.cmake).
//
// A run makes about 200 small allocations and one 64 KiB receive buffer,
// under 100 KB in all, and frees most of them soon after, the last made
// first. They come from an arena in .bss, where a page costs nothing until
// it is touched, in a few instructions each instead of malloc's and free's
// hundred. A block freed at the arena's top (a sized delete: the compiler
// passes the size) is made again; one freed below it, or without its size,
// stays taken until the run ends. When the arena is full (a long run that
// keeps allocating), malloc takes over. The name lookup threads allocate
// too, so the top moves by compare-and-swap. The arena lies in .lbss, which
// the linker puts after every other zero-initialised object, so that they
// share the pages the start touches anyway instead of lying beyond it.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kArenaBytes = 256 * 1024;
// Blocks are whole units, so each is aligned for any object.
constexpr size_t kUnit = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

alignas(kUnit) __attribute__((section(".lbss.zorvel_arena")))
unsigned char arena[kArenaBytes];
std::atomic<size_t> top{0};

size_t Units(size_t size) { return (size + kUnit - 1) / kUnit * kUnit; }

bool InArena(const unsigned char* bytes) {
  return bytes >= arena && bytes < arena + kArenaBytes;
}

void* FromMalloc(size_t size) {
  for (;;) {
    if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* Allocate(size_t size) {
  if (size > kArenaBytes) return FromMalloc(size);
  const size_t whole = Units(size != 0 ? size : 1);
  size_t at = top.load(std::memory_order_relaxed);
  while (at + whole <= kArenaBytes) {
    if (top.compare_exchange_weak(at, at + whole, std::memory_order_relaxed)) {
      return arena + at;
    }
  }
  return FromMalloc(size);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }

void operator delete(void* memory) noexcept {
  if (!InArena(static_cast<unsigned char*>(memory))) std::free(memory);
}

void operator delete(void* memory, size_t size) noexcept {
  unsigned char* const bytes = static_cast<unsigned char*>(memory);
  if (!InArena(bytes)) {
    std::free(memory);  // malloc's, or null
    return;
  }
  // Taken back only while it is the top block: otherwise the top stays.
  const size_t at = static_cast<size_t>(bytes - arena);
  size_t end = at + Units(size != 0 ? size : 1);
  top.compare_exchange_strong(end, at, std::memory_order_relaxed);
}

void* operator new[](size_t size) { return Allocate(size); }
void operator delete[](void* memory) noexcept { operator delete(memory); }
void operator delete[](void* memory, size_t size) noexcept {
  operator delete(memory, size);
}
