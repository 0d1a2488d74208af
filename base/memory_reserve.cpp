#include "base/memory_reserve.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<void*> gReserve{nullptr};

// The new-handler: the failed allocation is not tried again, so the reserve
// stays free for the exception and the report.
void giveUpReserve() {
  releaseMemoryReserve();
  throw std::bad_alloc();
}

}  // namespace

bool holdMemoryReserve(std::size_t bytes) {
  std::set_new_handler(giveUpReserve);
  if (gReserve.load() != nullptr) return true;
  void* block = std::malloc(bytes);
  if (block == nullptr) return false;
  void* none = nullptr;
  if (!gReserve.compare_exchange_strong(none, block)) std::free(block);  // another thread took one meanwhile
  return true;
}

void releaseMemoryReserve() { std::free(gReserve.exchange(nullptr)); }

void writeLinePlainly(const char* line) { (void)!std::fwrite(line, 1, std::strlen(line), stderr); }
