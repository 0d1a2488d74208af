#pragma once
// Raw memory of the MIDI library and of the programs built on it. Every call returns null
// when the memory cannot be had: nothing here throws or aborts, so each caller can report
// running out of memory as a failure of its own operation.
//
// Every allocation is first passed through MIDIAllocationRefused(), which a test can arm to
// refuse the Nth allocation; an allocator outside this file (a test binary's replaced
// operator new) calls it too, so one count covers every allocation of an operation.
#include <cstddef>
#include <cstdint>

namespace tonvera {

// malloc-like memory, freed with MIDIFree.
void* MIDIAllocate(std::size_t bytes) noexcept;
// Memory aligned to `alignment` (a power of two); `bytes` is rounded up to a multiple of it.
// Freed with MIDIFree.
void* MIDIAllocateAligned(std::size_t alignment, std::size_t bytes) noexcept;
void MIDIFree(void* p) noexcept;

// Anonymous private pages, zero-filled, released with MIDIUnmapPages (any page-aligned part of
// a mapping may be released on its own).
void* MIDIMapPages(std::size_t bytes) noexcept;
void MIDIUnmapPages(void* p, std::size_t bytes) noexcept;

// The test switch. While counting, allocations are numbered from 1 and the one numbered
// `refuse` fails (0: none fails, which only counts). Counting is process-wide; tests that arm
// it run the operation under test on one thread.
void MIDIAllocationCountFrom(std::uint64_t refuse) noexcept;
// The same, but the allocation numbered `first` and every one after it fail, as when memory has
// run out for good.
void MIDIAllocationRefuseFrom(std::uint64_t first) noexcept;
// Ends counting; returns how many allocations were counted.
std::uint64_t MIDIAllocationCountStop() noexcept;
// Counts one allocation; true when it is the one to refuse. Cheap when not counting.
bool MIDIAllocationRefused() noexcept;

}  // namespace tonvera
