// Linked with the counted operator new, so that the copy a pooled payload is handed over as can be
// refused.
#include <gtest/gtest.h>

#include <string>

#include "midi/midi_memory.h"
#include "midi/midi_track.h"

using namespace tonvera;

TEST(TakePayload, ARefusedCopyLeavesThePayloadInItsEvent) {
  MIDIEventTrack t;
  ASSERT_TRUE(t.PutTextEvent(0, 1, "kept"));
  MIDITimedDataMsg* ev = t.GetEventAddress(0);
  const MIDISystemExclusive* stored = ev->GetPayload();
  MIDISystemExclusive* taken = nullptr;
  MIDIAllocationCountFrom(1);
  const bool ok = ev->TakePayload(&taken);
  const uint64_t counted = MIDIAllocationCountStop();
  EXPECT_FALSE(ok);
  EXPECT_EQ(counted, 1u);
  EXPECT_EQ(taken, nullptr);
  ASSERT_EQ(ev->GetPayload(), stored);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored->buf), size_t(stored->length)), "kept");

  // Given the memory, the same call hands the payload over.
  ASSERT_TRUE(ev->TakePayload(&taken));
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(ev->GetPayload(), nullptr);
  t.Release();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(taken->buf), size_t(taken->length)), "kept");
  delete taken;
}
