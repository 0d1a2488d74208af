#include "generator/out_of_memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Enough for a message box of the dialog layer once the reserve is given up.
constexpr std::size_t kReserveBytes = std::size_t{256} << 10;
std::atomic<void*> reserve{nullptr};

// Called by operator new when malloc refuses: the reserve goes, and the refusal is thrown from
// here rather than retried, so that the memory is left for the exception and the report.
void onAllocationRefused() {
  releaseMemoryReserve();
  throw std::bad_alloc();
}

}  // namespace

bool holdMemoryReserve() {
  std::set_new_handler(onAllocationRefused);
  if (reserve.load() != nullptr) return true;
  void* block = std::malloc(kReserveBytes);
  if (block == nullptr) return false;
  void* none = nullptr;
  if (!reserve.compare_exchange_strong(none, block)) std::free(block);
  return true;
}

void releaseMemoryReserve() { std::free(reserve.exchange(nullptr)); }

void writePlainLine(const char* line) { (void)!std::fwrite(line, 1, std::strlen(line), stderr); }
