#pragma once
// The last resort of a program that runs out of memory. A reserve of memory is
// held from the start; an allocation that cannot be made gives it up just
// before its failure (std::bad_alloc) is thrown, so that the exception and the
// report of it can still be made when nothing else is left (near the limit
// the runtime may not even have set aside memory for its exceptions).
#include <cstddef>

// Enough for the exception and a console report.
inline constexpr std::size_t kMemoryReserveBytes = std::size_t{64} << 10;
// Enough for a message box of the dialog layer as well.
inline constexpr std::size_t kDialogMemoryReserveBytes = std::size_t{256} << 10;

// Takes a reserve of `bytes` when none is held and installs the handler that
// gives it up. False when the reserve is refused: too little memory is left to
// go on. Safe from any thread.
bool holdMemoryReserve(std::size_t bytes = kMemoryReserveBytes);
// Gives the reserve up; nothing when none is held. Safe from any thread.
void releaseMemoryReserve();
// Writes the zero-terminated line to standard error as it is, allocating nothing.
void writeLinePlainly(const char* line);
