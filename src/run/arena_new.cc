// SPDX-License-Identifier: Apache-2.0
// The probe's operator new and delete, linked into the probe alone (not the
// tests, not a sanitizer build; see cmake/start_cost.cmake).
//
// A run makes about 200 small allocations and one 64 KiB receive buffer,
// under 100 KB in all, and frees most of them soon after, the last made
// first. They come from an arena in .bss, where a page costs nothing until
// it is touched, in a few instructions each instead of malloc's and free's
// hundred; each page a run touches costs it a page fault. Small blocks
// grow up from the arena's start, large ones (the receive buffer, of which
// a datagram touches the first page) down from its end, so the small ones
// stay on a few pages. A block freed at its end of the arena (a sized
// delete: the compiler passes the size) is made again; one freed elsewhere,
// or without its size, stays taken until the run ends. When the arena is
// full (a long run that keeps allocating), malloc takes over. The name
// lookup threads allocate too, so both ends move together by
// compare-and-swap. The arena lies in .lbss, which the linker puts after
// every other zero-initialised object, so that those share the pages the
// start touches anyway instead of lying beyond the arena.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kArenaBytes = 256 * 1024;
// Blocks are whole units, so each is aligned for any object.
constexpr size_t kUnit = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
// From this size on, a block is taken from the end.
constexpr size_t kLarge = 4096;

alignas(kUnit) __attribute__((section(".lbss.zorvel_arena")))
unsigned char arena[kArenaBytes];
// The free middle of the arena: its start (the top of the small blocks) in
// the low 32 bits, its end (the bottom of the large ones) in the high 32.
std::atomic<uint64_t> free_middle{uint64_t{kArenaBytes} << 32};

constexpr uint64_t Start(uint64_t middle) { return middle & 0xFFFFFFFF; }
constexpr uint64_t End(uint64_t middle) { return middle >> 32; }

size_t Units(size_t size) {
  return (size != 0 ? size + kUnit - 1 : kUnit) / kUnit * kUnit;
}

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
  const uint64_t whole = Units(size);
  const bool large = whole >= kLarge;
  uint64_t middle = free_middle.load(std::memory_order_relaxed);
  while (End(middle) - Start(middle) >= whole) {
    const uint64_t taken = large ? middle - (whole << 32) : middle + whole;
    if (free_middle.compare_exchange_weak(middle, taken,
                                          std::memory_order_relaxed)) {
      return arena + (large ? End(taken) : Start(middle));
    }
  }
  return FromMalloc(size);
}

// Gives the block of `size` bytes at `memory` back when it borders the free
// middle; otherwise it stays taken.
void Release(unsigned char* memory, size_t size) {
  const uint64_t at = static_cast<uint64_t>(memory - arena);
  const uint64_t whole = Units(size);
  uint64_t middle = free_middle.load(std::memory_order_relaxed);
  for (;;) {
    uint64_t freed;
    if (Start(middle) == at + whole) {
      freed = middle - whole;
    } else if (End(middle) == at) {
      freed = middle + (whole << 32);
    } else {
      return;
    }
    if (free_middle.compare_exchange_weak(middle, freed,
                                          std::memory_order_relaxed)) {
      return;
    }
  }
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }

void operator delete(void* memory) noexcept {
  if (!InArena(static_cast<unsigned char*>(memory))) std::free(memory);
}

void operator delete[](void* memory) noexcept { operator delete(memory); }

void operator delete(void* memory, size_t size) noexcept {
  unsigned char* const bytes = static_cast<unsigned char*>(memory);
  if (InArena(bytes)) {
    Release(bytes, size);
  } else {
    std::free(memory);  // malloc's, or null
  }
}

void operator delete[](void* memory, size_t size) noexcept {
  operator delete(memory, size);
}
