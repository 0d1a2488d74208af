/*
 * Converts between a sample count and an hours:minutes:seconds:frames:subframes time for one of
 * six frame rates and one of six sample rates, each chosen by an index into the tables below.
 * Arithmetic works on the sample number: the Add methods, Subtract and Compare go through it and
 * regenerate the time fields with SampleToTime. SetTime stores the fields and only sets
 * sample_number_dirty; the methods that read sample_number call Update() first.
 */
#include "midi/tools/smpte_time.h"

namespace tonvera {

namespace {

// Nominal frames per second (the frame numbers counted), the true rate, drop frame.
const uint32_t kNominalFps[6] = {24, 25, 30, 30, 30, 30};
const double kFrameRate[6] = {24.0, 25.0, 30.0 / 1.001, 30.0 / 1.001, 30.0, 30.0};
const bool kDropFrame[6] = {false, false, false, true, false, true};
// Frame rate x 100 truncated, as used by the frame additions.
const int64_t kFrameRate100[6] = {2400, 2500, 2997, 2997, 3000, 3000};

const double kSampleRate[6] = {32000.0, 44100.0 / 1.001, 44100.0,
                               48000.0 / 1.001, 48000.0, 48000.0 * 1.001};
// Sample rate x 10 truncated, as used by the additions (48000 x 1.001 stores 480479).
const int64_t kSampleRate10[6] = {320000, 440559, 441000, 479520, 480000, 480479};

// One minute at 48000 Hz; the drop-frame minute count uses it at every sample rate.
const uint32_t kSamplesPerMinute48k = 2880000;

// An index outside 0 to 5 falls back to 0 in the constructor, while the setters reject it and keep
// the old index.
int ValidRate(int r) { return r >= 0 && r < 6 ? r : 0; }

}  // namespace

MIDISMPTETime::MIDISMPTETime(int smpte_rate_, int sample_rate_)
    : smpte_rate(ValidRate(smpte_rate_)), sample_rate(ValidRate(sample_rate_)) {}

bool MIDISMPTETime::SetSMPTERate(int rate) {
  if (rate < 0 || rate >= 6) return false;
  // Only the index changes; the stored fields and sample number are not converted to the new rate
  // here.
  smpte_rate = rate;
  return true;
}

bool MIDISMPTETime::SetSampleRate(int rate) {
  if (rate < 0 || rate >= 6) return false;
  sample_rate = rate;
  return true;
}

void MIDISMPTETime::SetSampleNumber(uint32_t n) {
  sample_number = n;
  sample_number_dirty = false;
  SampleToTime();
}

uint32_t MIDISMPTETime::GetSampleNumber() {
  Update();
  return sample_number;
}

void MIDISMPTETime::SetTime(uint8_t h, uint8_t m, uint8_t s, uint8_t f, uint8_t sf) {
  hours = h;
  minutes = m;
  seconds = s;
  frames = f;
  subframes = sf;
  sample_number_dirty = true;
}

void MIDISMPTETime::SampleToTime() {
  const double rate = kFrameRate[smpte_rate];
  const double sr = kSampleRate[sample_rate];
  const uint32_t f = kNominalFps[smpte_rate];
  // 64 bits: the frames skipped by drop frame may carry the count past 32 bits.
  uint64_t n = sample_number;
  if (kDropFrame[smpte_rate]) {
    // Minutes are counted at 48000 samples per second whatever the sample rate. Two frames' worth
    // of samples are added per minute except each tenth: at 10 minutes, m - m / 10 = 9, so 18
    // frames.
    const uint32_t m = sample_number / kSamplesPerMinute48k;
    n += static_cast<uint64_t>(sr / rate * 2.0 * static_cast<double>(m - m / 10));
  }
  // Position in hundredths of a frame, rounded half up.
  const uint64_t t = static_cast<uint64_t>(rate * static_cast<double>(n) * 100.0 / sr + 0.5);
  subframes = static_cast<uint8_t>(t % 100);
  frames = static_cast<uint8_t>((t / 100) % f);
  seconds = static_cast<uint8_t>((t / (f * 100)) % 60);
  minutes = static_cast<uint8_t>((t / (f * 6000)) % 60);
  // Hours wrap at 24.
  hours = static_cast<uint8_t>((t / (f * 360000)) % 24);
}

void MIDISMPTETime::TimeToSample() {
  const double sr = kSampleRate[sample_rate];
  const double spf = sr / kFrameRate[smpte_rate];
  double x = sr * hours * 3600.0 + sr * minutes * 60.0 + sr * seconds + spf * frames +
             spf * subframes * 0.01 + 0.5;
  if (kDropFrame[smpte_rate]) {
    // Here the minute count comes from the real sample rate, and two frames per minute, except
    // each tenth, are taken off again.
    const int64_t m = static_cast<int64_t>(x / (sr * 60.0));
    x -= spf * 2.0 * static_cast<double>(m - m / 10);
  }
  // Passing through int64 then uint32 keeps the low 32 bits.
  sample_number = static_cast<uint32_t>(static_cast<int64_t>(x));
}

void MIDISMPTETime::AddSamples(int64_t n) {
  Update();
  // A negative n wraps through unsigned arithmetic: adding -30 to 100 gives 70, and going below
  // zero wraps modulo 2^32.
  sample_number = static_cast<uint32_t>(static_cast<uint64_t>(sample_number) +
                                        static_cast<uint64_t>(n));
  SampleToTime();
}

void MIDISMPTETime::AddHours(int8_t h) {
  // 360 times the tenfold sample rate is 3600 seconds: at 48000 Hz, one hour is 172800000 samples.
  AddSamples(int64_t{h} * 360 * kSampleRate10[sample_rate]);
}

void MIDISMPTETime::AddMinutes(int8_t m) {
  AddSamples(int64_t{m} * 6 * kSampleRate10[sample_rate]);
}

void MIDISMPTETime::AddSeconds(int8_t s) {
  AddSamples(int64_t{s} * kSampleRate10[sample_rate] / 10);
}

void MIDISMPTETime::AddFrames(int8_t f) {
  // At 48000 Hz and 30 fps, one frame is 480000 * 10 / 3000 = 1600 samples.
  AddSamples(int64_t{f} * kSampleRate10[sample_rate] * 10 / kFrameRate100[smpte_rate]);
}

void MIDISMPTETime::AddSubFrames(int8_t sf) {
  // Each integer division truncates: at 44100 Hz and 30 fps, 441000 / 3000 = 147, then / 10 gives
  // 14 samples per subframe.
  AddSamples(int64_t{sf} * kSampleRate10[sample_rate] / kFrameRate100[smpte_rate] / 10);
}

void MIDISMPTETime::Add(MIDISMPTETime& other) {
  Update();
  other.Update();
  // The sum wraps modulo 2^32; Subtract below zero wraps the same way.
  sample_number += other.sample_number;
  SampleToTime();
}

void MIDISMPTETime::Subtract(MIDISMPTETime& other) {
  Update();
  other.Update();
  sample_number -= other.sample_number;
  SampleToTime();
}

// Both operands go through Update() first, hence the non-const references; the order is by sample
// number alone.
int MIDISMPTETime::Compare(MIDISMPTETime& a, MIDISMPTETime& b) {
  a.Update();
  b.Update();
  if (a.sample_number < b.sample_number) return -1;
  if (a.sample_number > b.sample_number) return 1;
  return 0;
}

}  // namespace tonvera
