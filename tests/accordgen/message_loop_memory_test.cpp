// The dialog program's loop when memory has run out for good: every allocation refused, the
// reserve given up and not to be had again. (The binary is linked with the counted operator new;
// the reserve is taken with malloc, which only an address-space limit refuses.)
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "base/memory_reserve.h"
#include "generator/app.h"
#include "midi/midi_memory.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_loop.h"
#include "tests/accordgen/dialog_fixture.h"
#include "tests/support/address_space.h"
#include "tests/support/sanitized.h"

namespace {

namespace ui = platform::ui;

// A command that needs memory, then the end of the session, queued for the loop.
void queueCommandThenQuit() {
  ui::headless::keyUp('P');  // the Notarion import: its file dialog
  ui::postQuitMessage();
}

bool quitIsQueued() {
  ui::Message m;
  return ui::peekMessage(m, ui::Window(), ui::kQuit, ui::kQuit, false);
}

// Without the reserve the loop would report the want of memory of every message after it, and of
// a fetch that needs memory forever: it reports the command's once and ends, leaving the rest.
TEST_F(DialogTest, MemoryRunOutForGoodEndsTheLoop) {
  // With memory the command runs and the loop goes on to the quit.
  queueCommandThenQuit();
  tonvera::MIDIAllocationCountFrom(0);
  runMessageLoop();
  ASSERT_GT(tonvera::MIDIAllocationCountStop(), 0u) << "the command needs no memory";
  EXPECT_FALSE(quitIsQueued());
  const size_t boxes = messages().size();

#ifdef AMBITONE_SANITIZED
  GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#else
  // In a child: the reserve given up, too little address space left to take it back, and every
  // allocation refused.
  queueCommandThenQuit();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(30);
    const std::uint64_t mapped = mappedBytes();
    rlimit old{};
    getrlimit(RLIMIT_AS, &old);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(mapped + (64 << 10));
    releaseMemoryReserve();
    // Blocks as large as the reserve are mapped on their own, never taken from room the heap
    // has free, so that only the address-space limit decides whether the reserve can be had.
    mallopt(M_MMAP_THRESHOLD, 64 << 10);
    if (mapped == 0 || setrlimit(RLIMIT_AS, &tight) != 0) _exit(8);
    // What the heap still has free, the reserve's old room among it, is taken too.
    static void* taken[1 << 16];
    std::size_t count = 0;
    for (std::size_t size = std::size_t{1} << 20; size >= 16 && count < std::size(taken); size /= 2) {
      while (count < std::size(taken) && (taken[count] = std::malloc(size)) != nullptr) ++count;
    }
    asm volatile("" : : "r"(taken) : "memory");  // the blocks are held, not to be optimised away
    tonvera::MIDIAllocationRefuseFrom(1);
    runMessageLoop();
    tonvera::MIDIAllocationCountStop();
    setrlimit(RLIMIT_AS, &old);
    const bool left = quitIsQueued();
    _exit((left ? 0 : 1) | (messages().size() == boxes ? 0 : 2));
  }
  ui::removeMessages(ui::Window(), ui::kQuit);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  const int result = WEXITSTATUS(status);
  EXPECT_NE(result, 8) << "no address-space limit could be set";
  EXPECT_EQ(result & 1, 0) << "the loop went on without memory";
  EXPECT_EQ(result & 2, 0) << "a box was shown without memory";
#endif
}

}  // namespace
