// The sequence commands that build tables or sort, with every allocation refused in turn (the
// binary is linked with the counted operator new): each either gives the clean run's result or
// throws std::bad_alloc with the accords exactly as they were, for the dialog's loop to report.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "generator/sequence_edit.h"
#include "midi/midi_memory.h"

namespace {

Accord accordOf(std::initializer_list<int> pitches) {
  Accord a{};
  a.duration = 1;
  a.tempo = 1;
  a.volume = 100;
  for (int p : pitches) {
    a.notes[a.noteCount].pitch = p;
    a.notes[a.noteCount].pan = a.noteCount % 2 == 0 ? -1 : 1;
    ++a.noteCount;
  }
  return a;
}

bool sameBytes(const std::vector<Accord>& a, const std::vector<Accord>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Accord)) == 0;
}

TEST(SequenceCommandsOutOfMemory, ARefusedAllocationLeavesTheAccordsAsTheyWere) {
  // Repeated accords among others of the sizes the Del Identic passes look at, in mixed order.
  std::vector<Accord> mixed;
  for (int i = 0; i < 60; ++i) {
    const int b = i % 7;
    mixed.push_back(accordOf({60 + b, 64, 67, 72, 76 - b, 79}));
    mixed.push_back(accordOf({40 + b, 47, 52 - b, 55}));
    mixed.push_back(accordOf({30 + b, 35, 38, 42, 45}));
    mixed.push_back(accordOf({50 + i}));
  }
  // Make Seq writes over whatever the slots held.
  std::vector<Accord> slots(kSequenceCapacity, accordOf({1, 2, 3}));
  const Accord source = accordOf({0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21});

  struct Command {
    const char* name;
    std::vector<Accord> accords;
    std::function<int(std::vector<Accord>&)> run;
  } commands[] = {
      {"Del Identic (3+3)", mixed, [](std::vector<Accord>& s) { return deleteIdentical33(s.data(), int(s.size())); }},
      {"Del Identic (2+2)", mixed, [](std::vector<Accord>& s) { return deleteIdentical22(s.data(), int(s.size())); }},
      {"Make Seq", slots, [&](std::vector<Accord>& s) { return makeSubsets(source, 6, s.data(), int(s.size())); }},
  };
  for (Command& c : commands) {
    SCOPED_TRACE(c.name);
    std::vector<Accord> clean = c.accords;
    tonvera::MIDIAllocationCountFrom(0);
    const int cleanCount = c.run(clean);
    const std::uint64_t allocations = tonvera::MIDIAllocationCountStop();
    ASSERT_GT(allocations, 0u);
    ASSERT_FALSE(sameBytes(clean, c.accords));
    for (std::uint64_t n = 1; n <= allocations; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations) + " refused");
      std::vector<Accord> accords = c.accords;
      bool threw = false;
      int count = -1;
      tonvera::MIDIAllocationCountFrom(n);
      try {
        count = c.run(accords);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      tonvera::MIDIAllocationCountStop();
      if (threw) {
        ASSERT_TRUE(sameBytes(accords, c.accords)) << "changed before it ran out of memory";
      } else {
        // A refusal the command can do without (the stable sort's buffer).
        EXPECT_EQ(count, cleanCount);
        ASSERT_TRUE(sameBytes(accords, clean));
      }
    }
  }
}

}  // namespace
