#include "base/memory_reserve.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

#include "tests/support/sanitized.h"

namespace {

// An allocation that cannot be made fails with std::bad_alloc, with the
// reserve held and once it is given up, and the reserve can be taken again.
TEST(MemoryReserve, AnAllocationThatCannotBeMadeThrowsWithOrWithoutTheReserve) {
#ifdef AMBITONE_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocators refuse such a size by ending the process";
#else
  ASSERT_TRUE(holdMemoryReserve());
  volatile std::size_t tooMuch = std::size_t{1} << 60;
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool thrown = false;
    try {
      char* volatile block = new char[tooMuch];
      delete[] block;
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    EXPECT_TRUE(thrown) << attempt;
  }
  EXPECT_TRUE(holdMemoryReserve());
  releaseMemoryReserve();
  std::set_new_handler(nullptr);
#endif
}

}  // namespace
