/*
 * Routes every raw allocation and page mapping through one process-wide counter that a test can
 * arm so that chosen allocations return null. countRefusing resets the count and the range and
 * then sets the counting flag. Each allocator asks MIDIAllocationRefused before it touches the
 * system allocator.
 */
#include "midi/midi_memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>

namespace tonvera {
namespace {

std::atomic<bool> counting{false};
std::atomic<std::uint64_t> counted{0};
// The allocations numbered from refused_from to refused_until fail (none while the first is 0).
std::atomic<std::uint64_t> refused_from{0};
std::atomic<std::uint64_t> refused_until{0};

// The range is stored before the release store of counting, so a thread whose acquire load sees
// counting also sees the new range and the zeroed count.
void countRefusing(std::uint64_t from, std::uint64_t until) noexcept {
  counted.store(0, std::memory_order_relaxed);
  refused_from.store(from, std::memory_order_relaxed);
  refused_until.store(until, std::memory_order_relaxed);
  counting.store(true, std::memory_order_release);
}

}  // namespace

// With refuse 3, allocations 1 and 2 pass, 3 fails and 4 passes; refuse 0 leaves refused_from at
// 0, so none fails.
void MIDIAllocationCountFrom(std::uint64_t refuse) noexcept { countRefusing(refuse, refuse); }

void MIDIAllocationRefuseFrom(std::uint64_t first) noexcept { countRefusing(first, UINT64_MAX); }

std::uint64_t MIDIAllocationCountStop() noexcept {
  counting.store(false, std::memory_order_release);
  return counted.load(std::memory_order_relaxed);
}

bool MIDIAllocationRefused() noexcept {
  if (!counting.load(std::memory_order_acquire)) return false;
  const std::uint64_t n = counted.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::uint64_t from = refused_from.load(std::memory_order_relaxed);
  return from != 0 && n >= from && n <= refused_until.load(std::memory_order_relaxed);
}

void* MIDIAllocate(std::size_t bytes) noexcept {
  if (MIDIAllocationRefused()) return nullptr;
  // A request for 0 bytes asks for 1, so a null result always means failure.
  return std::malloc(bytes ? bytes : 1);
}

void* MIDIAllocateAligned(std::size_t alignment, std::size_t bytes) noexcept {
  if (MIDIAllocationRefused()) return nullptr;
  if (bytes == 0) bytes = 1;
  // Keeps bytes + alignment - 1 from overflowing; bytes 10 with alignment 8 rounds up to 16.
  if (bytes > SIZE_MAX - alignment) return nullptr;
  return std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
}

void MIDIFree(void* p) noexcept { std::free(p); }

void* MIDIMapPages(std::size_t bytes) noexcept {
  if (MIDIAllocationRefused()) return nullptr;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void MIDIUnmapPages(void* p, std::size_t bytes) noexcept {
  if (p && bytes) ::munmap(p, bytes);
}

}  // namespace tonvera
