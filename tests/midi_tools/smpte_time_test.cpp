/*
 * Checks MIDISMPTETime, which holds a sample number and the matching hours, minutes, seconds,
 * frames and subframes for a frame-rate index and a sample-rate index. SetSampleNumber fills the
 * time fields and leaves the sample number clean. SetTime marks it dirty, and GetSampleNumber then
 * computes it from the fields without clearing the flag. Table-driven cases cover both directions,
 * the Add members wrapping modulo 2^32, Compare, Add and Subtract reading dirty fields, copies
 * keeping the flag, and out-of-range rate indexes.
 */
#include "midi/tools/smpte_time.h"

#include <gtest/gtest.h>

#include <cstdint>

using tonvera::MIDISMPTETime;

namespace {

// Expected time code fields in getter order: hours, minutes, seconds, frames, subframes.
struct Hms {
  int h, m, s, f, sf;
};

void ExpectTime(MIDISMPTETime& t, Hms e) {
  EXPECT_EQ(t.GetHours(), e.h);
  EXPECT_EQ(t.GetMinutes(), e.m);
  EXPECT_EQ(t.GetSeconds(), e.s);
  EXPECT_EQ(t.GetFrames(), e.f);
  EXPECT_EQ(t.GetSubFrames(), e.sf);
}

// One conversion case: the rate indexes for the constructor, a sample number, and the time code
// that sample number should match.
struct SampleCase {
  int smpte_rate;
  int sample_rate;
  uint32_t sample;
  Hms time;
};

// Sample number to time code, at the frame and sample rates where the results are exact
// enough to state, plus the drop-frame forms.
const SampleCase kSampleToTime[] = {
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48000, 48000, {0, 0, 1, 0, 0}},
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48000, 1920, {0, 0, 0, 1, 0}},
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48000, 1920 + 960, {0, 0, 0, 1, 50}},
    {tonvera::SMPTE_RATE_24, tonvera::SAMPLE_44100, 44100 * 61, {0, 1, 1, 0, 0}},
    {tonvera::SMPTE_RATE_30, tonvera::SAMPLE_32000, 32000 * 3600, {1, 0, 0, 0, 0}},
    // Hours count 3600 seconds each, and wrap after 24.
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_32000, 32000u * 3600 * 2 + 32000u * 59 * 60,
     {2, 59, 0, 0, 0}},
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_32000, 32000u * 3600 * 25, {1, 0, 0, 0, 0}},
    {tonvera::SMPTE_RATE_2997DF, tonvera::SAMPLE_48000, 2880000, {0, 1, 0, 0, 20}},
    {tonvera::SMPTE_RATE_2997DF, tonvera::SAMPLE_48000, 0, {0, 0, 0, 0, 0}},
};

// At 25 fps and 48000 Hz a frame is 48000 / 25 = 1920 samples, so 1920 + 960 is one and a half
// frames, shown as frame 1 and 50 subframes; a subframe is a hundredth of a frame.
TEST(SMPTETime, SampleToTimeTable) {
  for (const SampleCase& c : kSampleToTime) {
    SCOPED_TRACE(testing::Message() << "rate " << c.smpte_rate << " sr " << c.sample_rate
                                    << " sample " << c.sample);
    MIDISMPTETime t(c.smpte_rate, c.sample_rate);
    t.SetSampleNumber(c.sample);
    ExpectTime(t, c.time);
    EXPECT_FALSE(t.IsSampleNumberDirty());
  }
}

// At 30 fps and 44100 Hz a frame is 1470 samples, so 0:01:30 frame 3 is 44100 * 90 + 1470 * 3
// samples; one hour at 48000 Hz is 48000 * 3600 = 172800000.
const SampleCase kTimeToSample[] = {
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48000, 48000, {0, 0, 1, 0, 0}},
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48000, 1920, {0, 0, 0, 1, 0}},
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48000, 172800000, {1, 0, 0, 0, 0}},
    {tonvera::SMPTE_RATE_30, tonvera::SAMPLE_44100, 44100 * 90 + 1470 * 3, {0, 1, 30, 3, 0}},
    {tonvera::SMPTE_RATE_2997DF, tonvera::SAMPLE_48000, 2880000, {0, 1, 0, 2, 0}},
};

TEST(SMPTETime, TimeToSampleTable) {
  for (const SampleCase& c : kTimeToSample) {
    SCOPED_TRACE(testing::Message() << "rate " << c.smpte_rate << " sample " << c.sample);
    MIDISMPTETime t(c.smpte_rate, c.sample_rate);
    t.SetTime(c.time.h, c.time.m, c.time.s, c.time.f, c.time.sf);
    EXPECT_TRUE(t.IsSampleNumberDirty());
    EXPECT_EQ(t.GetSampleNumber(), c.sample);
    // Converting leaves the time fields authoritative.
    EXPECT_TRUE(t.IsSampleNumberDirty());
  }
}

// One addition case: add points at one of the Add members taking a signed 8-bit amount, applied
// after the sample number is set to start.
struct AddCase {
  int smpte_rate;
  int sample_rate;
  void (MIDISMPTETime::*add)(int8_t);
  int8_t amount;
  uint32_t start;
  uint32_t expected;
};

// One hour at 48000 Hz is 172800000 samples, so AddHours(-1) from 0 wraps to 4294967296 -
// 172800000 = 4122167296. A 29.97 fps frame at 48000 Hz is 1601.6 samples and comes out as 1601,
// and 50 subframes at 25 fps are half of 1920. At 44056 one minute gives 2643354 samples, that is
// 44055.9 Hz.
const AddCase kAdditions[] = {
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48000, &MIDISMPTETime::AddHours, -1, 0,
     4122167296u},
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48000, &MIDISMPTETime::AddHours, 2, 5,
     345600005u},
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48000, &MIDISMPTETime::AddMinutes, 1, 0, 2880000},
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48000, &MIDISMPTETime::AddSeconds, -1, 48000, 0},
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48000, &MIDISMPTETime::AddFrames, 3, 0, 5760},
    {tonvera::SMPTE_RATE_2997, tonvera::SAMPLE_48000, &MIDISMPTETime::AddFrames, 1, 0, 1601},
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48000, &MIDISMPTETime::AddSubFrames, 50, 0, 960},
    // The stored rate of 48000 x 1.001 is 480479 tenths of a hertz.
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48048, &MIDISMPTETime::AddSeconds, 10, 0, 480479},
    {tonvera::SMPTE_RATE_25, tonvera::SAMPLE_44056, &MIDISMPTETime::AddMinutes, 1, 0, 2643354},
};

TEST(SMPTETime, AdditionsWrapModulo32Bits) {
  for (const AddCase& c : kAdditions) {
    SCOPED_TRACE(testing::Message() << "amount " << int{c.amount} << " start " << c.start);
    MIDISMPTETime t(c.smpte_rate, c.sample_rate);
    t.SetSampleNumber(c.start);
    (t.*c.add)(c.amount);
    EXPECT_EQ(t.GetSampleNumber(), c.expected);
  }
}

TEST(SMPTETime, AdditionUpdatesTimeFields) {
  MIDISMPTETime t(tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48000);
  t.SetSampleNumber(0);
  t.AddHours(3);
  t.AddMinutes(25);
  t.AddFrames(7);
  ExpectTime(t, {3, 25, 0, 7, 0});
}

// b ends as one second and one frame, 48000 + 1920 = 49920 samples, so a is behind it; subtracting
// b twice from 97920 goes below zero and wraps to 2^32 - 1920.
TEST(SMPTETime, DirtyFieldsAreUsedByAdditionsAndComparisons) {
  MIDISMPTETime a(tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48000);
  MIDISMPTETime b(tonvera::SMPTE_RATE_25, tonvera::SAMPLE_48000);
  a.SetSampleNumber(48000);
  b.SetTime(0, 0, 1, 0, 0);
  EXPECT_EQ(MIDISMPTETime::Compare(a, b), 0);
  b.SetFrames(1);
  EXPECT_EQ(MIDISMPTETime::Compare(a, b), -1);
  EXPECT_EQ(MIDISMPTETime::Compare(b, a), 1);

  a.Add(b);  // 48000 + 49920
  EXPECT_EQ(a.GetSampleNumber(), 97920u);
  ExpectTime(a, {0, 0, 2, 1, 0});
  a.Subtract(b);
  EXPECT_EQ(a.GetSampleNumber(), 48000u);
  a.Subtract(b);
  EXPECT_EQ(a.GetSampleNumber(), static_cast<uint32_t>(-1920));
}

TEST(SMPTETime, CopyKeepsDirtyFlag) {
  MIDISMPTETime a(tonvera::SMPTE_RATE_30, tonvera::SAMPLE_44100);
  a.SetTime(0, 0, 2, 0, 0);
  MIDISMPTETime b = a;
  EXPECT_TRUE(b.IsSampleNumberDirty());
  EXPECT_EQ(b.GetSampleNumber(), 88200u);
}

// Indexes outside the tables give rate 0 from the constructor, and the setters return false for
// them; 6 is already out of range for frame rates.
TEST(SMPTETime, RateIndexesAreChecked) {
  MIDISMPTETime t(17, -3);
  EXPECT_EQ(t.GetSMPTERate(), 0);
  EXPECT_EQ(t.GetSampleRate(), 0);
  EXPECT_FALSE(t.SetSMPTERate(6));
  EXPECT_FALSE(t.SetSampleRate(-1));
  EXPECT_TRUE(t.SetSMPTERate(tonvera::SMPTE_RATE_30DF));
  EXPECT_EQ(t.GetSMPTERate(), tonvera::SMPTE_RATE_30DF);
}

}  // namespace
