#pragma once
// SMPTE time code positions kept together with the equivalent audio sample number.

#include <cstdint>

namespace tonvera {

// Frame rates, as indexes into the frame-rate table.
enum MIDISMPTERate {
  SMPTE_RATE_24 = 0,
  SMPTE_RATE_25 = 1,
  SMPTE_RATE_2997 = 2,
  SMPTE_RATE_2997DF = 3,  // drop frame
  SMPTE_RATE_30 = 4,
  SMPTE_RATE_30DF = 5,    // drop frame
};

// Sample rates, as indexes into the sample-rate table.
enum MIDISampleRate {
  SAMPLE_32000 = 0,
  SAMPLE_44056 = 1,  // 44100 / 1.001
  SAMPLE_44100 = 2,
  SAMPLE_47952 = 3,  // 48000 / 1.001
  SAMPLE_48000 = 4,
  SAMPLE_48048 = 5,  // 48000 * 1.001
};

// One position as hours, minutes, seconds, frames and hundredths of a frame, and as a
// sample number. The sample number is authoritative unless the time fields were written
// since it was computed (sample_number_dirty); then the time fields are.
class MIDISMPTETime {
 public:
  // Rate indexes outside 0..5 are taken as 0.
  MIDISMPTETime(int smpte_rate, int sample_rate);
  MIDISMPTETime(const MIDISMPTETime&) = default;
  MIDISMPTETime& operator=(const MIDISMPTETime&) = default;

  // Changing a rate keeps the sample number and recomputes nothing; false for an index
  // outside 0..5 (nothing changes).
  bool SetSMPTERate(int rate);
  bool SetSampleRate(int rate);
  int GetSMPTERate() const { return smpte_rate; }
  int GetSampleRate() const { return sample_rate; }

  // Sets the sample number as the authoritative position and fills the time fields.
  void SetSampleNumber(uint32_t n);
  // The sample number, recomputed from the time fields first when they were written.
  uint32_t GetSampleNumber();

  // Writing time fields makes them authoritative (sample_number_dirty).
  void SetTime(uint8_t h, uint8_t m, uint8_t s, uint8_t f = 0, uint8_t sf = 0);
  void SetHours(uint8_t v) { hours = v; sample_number_dirty = true; }
  void SetMinutes(uint8_t v) { minutes = v; sample_number_dirty = true; }
  void SetSeconds(uint8_t v) { seconds = v; sample_number_dirty = true; }
  void SetFrames(uint8_t v) { frames = v; sample_number_dirty = true; }
  void SetSubFrames(uint8_t v) { subframes = v; sample_number_dirty = true; }

  uint8_t GetHours() const { return hours; }
  uint8_t GetMinutes() const { return minutes; }
  uint8_t GetSeconds() const { return seconds; }
  uint8_t GetFrames() const { return frames; }
  uint8_t GetSubFrames() const { return subframes; }
  bool IsSampleNumberDirty() const { return sample_number_dirty; }

  void SampleToTime();
  void TimeToSample();

  void AddHours(int8_t h);
  void AddMinutes(int8_t m);
  void AddSeconds(int8_t s);
  void AddFrames(int8_t f);
  void AddSubFrames(int8_t sf);
  void Add(MIDISMPTETime& other);
  void Subtract(MIDISMPTETime& other);

  // -1, 0 or 1 as a's sample number is below, equal to or above b's.
  static int Compare(MIDISMPTETime& a, MIDISMPTETime& b);

 private:
  void Update() {
    if (sample_number_dirty) TimeToSample();
  }
  void AddSamples(int64_t n);

  int smpte_rate;
  int sample_rate;
  uint32_t sample_number = 0;
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t frames = 0;
  uint8_t subframes = 0;
  bool sample_number_dirty = false;
};

}  // namespace tonvera
