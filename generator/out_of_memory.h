#pragma once
// The stand of a dialog program against running out of memory: a reserve held
// back and given up by the new handler when an allocation is refused, so that
// the std::bad_alloc it then throws can itself be made (the runtime's own
// emergency store may have been refused too) and the report of it put together.
// Self-contained: it needs nothing of the program.

// Takes the reserve when none is held (and installs the new handler once);
// false when the reserve is refused. Called again after each report, so that
// the next refusal finds a reserve too.
bool holdMemoryReserve();

// Gives the reserve back (the new handler does this before it throws).
void releaseMemoryReserve();

// Writes the zero-terminated line to standard error without allocating.
void writePlainLine(const char* line);
