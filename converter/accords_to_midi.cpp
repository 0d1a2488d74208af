#include "converter/accords_to_midi.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "converter/console.h"
#include "converter/raw_array.h"
#include "converter/text_numbers.h"
#include "midi/midi_multitrack.h"
#include "midi/midi_utilities.h"
#include "platform/core/text_codec.h"

using tonvera::MIDITimedDataMsg;

namespace {

// Data bytes of a Standard MIDI File stay below 0x80.
uint8_t dataByte(int64_t value) { return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 127)); }

// The last clock a MIDI file holds; an event later than it cannot be stored.
constexpr int64_t kLastClock = UINT32_MAX;
// Any time past the last clock; times are held at it so that they add up without overflow.
constexpr int64_t kPastLastClock = kLastClock + 1;

// Ticks of one line; a length that is not a number, negative or infinite (no tempo) counts as
// 0, and one beyond 32 bits as kPastLastClock.
int64_t lineTicks(const AccordsDocument& document, const AccordLine& line, int32_t division) {
  const double x = line.duration / (document.Chain_Speed * line.tempo_bps) * division + 0.5;
  if (!(x >= 0.0) || std::isinf(x)) return 0;
  if (x >= 4294967296.0) return kPastLastClock;
  return static_cast<int64_t>(x);
}

int64_t addTicks(int64_t time, int64_t ticks) { return std::min(time + ticks, kPastLastClock); }

// True when the voice sends a note: it is no rest, nor a percussion key that is left out.
bool sendsNote(const AccordVoice& voice, int64_t key, bool ignorePercussion) {
  return !voice.silent && !(key < 0 && ignorePercussion);
}

struct Conversion {
  tonvera::MIDIMultiTrack* multitrack;
  int32_t trackCount;
  MIDITimedDataMsg ev;
  bool stored = true;  // false once a track could not take an event
  // One event at each distinct time of the music, after its tempo: the duration the sequencer
  // gives for it is the music's own (times and tempo are all that count), found without a walk
  // over every note.
  tonvera::MIDIMultiTrack timeline{1};
  uint32_t timelineEnd = 0;

  tonvera::MIDIEventTrack* trackOf(int channel) { return multitrack->tracks[std::min(channel + 1, trackCount - 1)]; }
  void mark(uint32_t time) {
    if (time <= timelineEnd) return;
    timelineEnd = time;
    MIDITimedDataMsg m;
    m.SetMetaEvent(tonvera::META_GENERIC_TEXT, uint8_t(0), uint8_t(0));
    m.SetTime(time);
    if (timeline.num_tracks < 1 || !timeline.tracks[0]->PutEvent(m)) stored = false;
  }
  void put(int channel) {
    mark(ev.GetTime());
    if (!trackOf(channel)->PutEvent(ev)) stored = false;
  }
  // `text` ends with a zero byte after its `length` bytes.
  void putText(int channel, uint32_t time, int type, const char* text, size_t length) {
    mark(time);
    // A track counts a text's bytes in 32 bits: a longer one cannot be stored.
    if (length > INT32_MAX || !trackOf(channel)->PutTextEvent(time, type, text, static_cast<int32_t>(length)))
      stored = false;
  }
  // The UTF-8 text of `units` as a text event; false when its memory is refused.
  [[nodiscard]] bool putWideText(int channel, uint32_t time, int type, const std::u16string& units) {
    RawArray<char> text;
    const size_t capacity = units.size() * platform::kUtf8BytesPerUnit + 1;
    size_t length = 0;
    if (!text.reserve(capacity) || !platform::encodeUtf8(units.data(), units.size(), text.data(), capacity, &length))
      return false;
    putText(channel, time, type, text.data(), length);
    return true;
  }
};

// The lyric of a line: its number and comment as the options join them; the same for every
// channel of the line. At most the 11 characters of a number, a blank and 15 UTF-16 units.
constexpr size_t kLyricBytes = 12 + kAccordCommentUnits * platform::kUtf8BytesPerUnit;
size_t lyricText(char (&text)[kLyricBytes], int32_t number, const AccordLine& line, bool anum, int32_t acomm) {
  char* p = text;
  if (anum) p = std::to_chars(p, text + kLyricBytes, number).ptr;
  const size_t commentLength = accordCommentLength(line);
  if (acomm == 1 || acomm == 2) {
    if (acomm == 1 && p != text) *p++ = ' ';
    size_t length = 0;
    platform::encodeUtf8(line.comment, commentLength, p, static_cast<size_t>(text + kLyricBytes - p), &length);
    p += length;
  }
  *p = 0;
  return static_cast<size_t>(p - text);
}

}  // namespace

int32_t divisionForTick(double tick_ms) {
  const double q = 1000.0 / tick_ms;
  if (q > 32767.0) return 32767;
  if (!(q >= 1.0)) return 1;
  return static_cast<int32_t>(q + 0.5);
}

namespace {

// The MIDI channel of each pan. A channel keeps the pan it was given last, so a voice goes to the
// melodic channel that has its pan already; a new pan takes a channel never used, else one not
// yet used in the line (percussion keeps channel 9, whose pan follows its voices).
class ChannelAllocator {
 public:
  void startLine() { busy_ = 1u << 9; }
  // Gives `channel` the pan from the start, as used.
  void preset(int channel, double pan) {
    pans_[channel] = pan;
    panned_ |= 1u << channel;
    assigned_ |= 1u << channel;
  }
  double pan(int channel) const { return pans_[channel]; }

  // The channel of a melodic voice of pan `p`; `newPan` when the channel takes the pan now and
  // `overflow` when every channel was busy in the line (channel 0 then takes it).
  int melodic(double p, bool& newPan, bool& overflow) {
    newPan = overflow = false;
    for (int ch = 0; ch < 16; ++ch)
      if (ch != 9 && (panned_ >> ch & 1) && pans_[ch] == p) return ch;
    int c = firstFree(assigned_ | busy_);
    if (c < 0) c = firstFree(busy_);
    if (c < 0) {
      overflow = true;
      c = 0;
    }
    busy_ |= 1u << c;
    pans_[c] = p;
    panned_ |= 1u << c;
    assigned_ |= 1u << c;
    newPan = true;
    return c;
  }
  // True when channel 9 takes the pan `p` now.
  bool percussion(double p) {
    if ((panned_ >> 9 & 1) && p == pans_[9]) return false;
    pans_[9] = p;
    panned_ |= 1u << 9;
    return true;
  }
  // True when the channel takes the program now.
  bool program(int channel, int32_t program) {
    if ((programmed_ >> channel & 1) && program == programs_[channel]) return false;
    programs_[channel] = program;
    programmed_ |= 1u << channel;
    return true;
  }

 private:
  static int firstFree(uint32_t used) {
    for (int ch = 0; ch < 16; ++ch)
      if (!(used >> ch & 1)) return ch;
    return -1;
  }

  // The pan and program each channel was given last, valid only where panned_ and programmed_
  // have its bit: any value, however odd, is one a file may ask for.
  double pans_[16] = {};
  int32_t programs_[16] = {};
  uint32_t panned_ = 0;
  uint32_t programmed_ = 0;
  uint32_t assigned_ = 0;
  uint32_t busy_ = 1u << 9;
};

// One conversion: the events of the start, then of each line in turn.
class LineConverter {
 public:
  LineConverter(tonvera::MIDIMultiTrack* multitrack, const AccordsDocument& document,
                const MidiConversionOptions& options)
      : document_(document),
        options_(options),
        conv_{multitrack, options.pan_digits != 0 ? 17 : 4, MIDITimedDataMsg()},
        division_(divisionForTick(options.tick_ms)),
        lyrics_(options.line_numbers || options.comment_mode != 0) {}

  // The tracks, the header texts, the tempo and, for three pans, their channels; false when
  // memory was refused.
  bool start() {
    if (!conv_.multitrack->ClearAndResize(conv_.trackCount)) return false;
    conv_.multitrack->clocks_per_beat = division_;
    if (options_.head && !conv_.putWideText(-1, 0, tonvera::META_SEQUENCER_SPECIFIC, document_.header_text))
      return false;
    if (!document_.Commentary.empty() && !conv_.putWideText(-1, 0, tonvera::META_TRACK_NAME, document_.Commentary))
      return false;
    conv_.ev.SetTempo(1000000);
    conv_.ev.SetTime(0);
    conv_.put(-1);
    if (conv_.timeline.num_tracks < 1 || !conv_.timeline.tracks[0]->PutEvent(conv_.ev)) return false;
    conv_.timeline.clocks_per_beat = division_;
    if (options_.pan_digits == 0) {
      static const char* const kNames[3] = {"Left", "Centre", "Right"};
      for (int c = 0; c < 3; ++c) {
        conv_.putText(c, 0, tonvera::META_TRACK_NAME, kNames[c], std::strlen(kNames[c]));
        channels_.preset(c, c - 1.0);
        conv_.ev.SetPan(static_cast<uint8_t>(c), channels_.pan(c));
        conv_.ev.SetTime(0);
        conv_.put(c);
      }
    }
    return conv_.stored;
  }

  // Line `index` of the document: its notes struck at the line's start and released at its end.
  // False once an event could not be stored or would fall past the last clock.
  bool putLine(int32_t index) {
    const AccordLine& line = document_.lines[index];
    const int64_t ticks = lineTicks(document_, line, division_);
    if (line.voice_count == 0) {
      time_ = addTicks(time_, ticks);
      lastWasPause_ = true;
      return conv_.stored;
    }
    if (!strike(line, index + 1)) return false;
    time_ = addTicks(time_, ticks);
    if (!release(line)) return false;
    lastWasPause_ = false;
    return conv_.stored;
  }

  // The end of the music: music ending in a pause keeps its length with a silent note-on. False
  // when an event was lost.
  bool finish() {
    if (lastWasPause_) {
      if (!fits(time_)) return false;
      conv_.ev.SetNoteOn(0, 0, 0);
      conv_.ev.SetTime(static_cast<uint32_t>(time_));
      conv_.put(0);
    }
    return conv_.stored;
  }

  // True when the conversion stopped because an event would fall past the last clock.
  bool tooLong() const { return tooLong_; }

  // False when memory ran out for the walk.
  bool durationSeconds(double* seconds) { return tonvera::GetMultiTrackDurationSeconds(&conv_.timeline, seconds); }

 private:
  // False (tooLong_ set) when an event falls at `time`, past the last clock.
  bool fits(int64_t time) {
    if (time > kLastClock) tooLong_ = true;
    return !tooLong_;
  }

  // False when a note would sound past the last clock.
  bool strike(const AccordLine& line, int32_t number) {
    // Read once: the events stored below could, for all the compiler knows, change them.
    const bool threePans = options_.pan_digits == 0;
    const bool ignorePercussion = options_.ignore_percussion;
    const int64_t transposition = document_.Transposition;
    const int32_t program = document_.Dont_Change_GM_Instrument ? document_.Instrument_Number : line.instrument;
    const uint32_t clock = static_cast<uint32_t>(std::min(time_, kLastClock));
    uint32_t lyricDone = 0;
    channels_.startLine();
    document_.unpackVoices(line, voices_);
    std::fill(sent_, sent_ + line.voice_count, false);
    for (int32_t k = 0; k < line.voice_count; ++k) {
      AccordVoice& voice = voices_[k];
      const int64_t key = transposition + voice.note;
      if (!sendsNote(voice, key, ignorePercussion)) continue;
      conv_.ev.SetTime(clock);
      if (!fits(time_)) return false;
      const double pan = threePans ? threePanPosition(voice.pan) : voice.pan;
      const int c = key < 0 ? strikePercussion(pan) : strikeMelodic(pan, program);
      voice.channel = static_cast<int16_t>(c);
      conv_.ev.SetNoteOn(static_cast<uint8_t>(c), dataByte(key < 0 ? -key : key), dataByte(line.volume));
      conv_.put(c);
      sent_[k] = true;
      if (lyrics_ && !(lyricDone >> c & 1)) {
        if (lyricDone == 0)
          lyricLength_ = lyricText(lyric_, number, line, options_.line_numbers, options_.comment_mode);
        lyricDone |= 1u << c;
        conv_.putText(c, clock, 5, lyric_, lyricLength_);
      }
    }
    return true;
  }

  static double threePanPosition(double p) { return p <= -0.5 ? -1.0 : (p >= 0.5 ? 1.0 : 0.0); }

  int strikePercussion(double p) {
    if (channels_.percussion(p)) {
      conv_.ev.SetPan(9, p);
      conv_.put(9);
    }
    return 9;
  }

  int strikeMelodic(double p, int32_t program) {
    bool newPan, overflow;
    const int c = channels_.melodic(p, newPan, overflow);
    if (overflow) consoleNarrow("\nMIDI warnings 1: all midi channels busy, Note Pan not right!\n\n");
    if (newPan) {
      conv_.ev.SetPan(static_cast<uint8_t>(c), p);
      conv_.put(c);
    }
    if (channels_.program(c, program)) {
      conv_.ev.SetProgramChange(static_cast<uint8_t>(c), dataByte(program));
      conv_.put(c);
    }
    return c;
  }

  // False when a note would end past the last clock.
  bool release(const AccordLine& line) {
    const uint32_t clock = static_cast<uint32_t>(std::min(time_, kLastClock));
    const int64_t transposition = document_.Transposition;
    for (int32_t k = 0; k < line.voice_count; ++k) {
      if (!sent_[k]) continue;
      if (!fits(time_)) return false;
      const AccordVoice& voice = voices_[k];
      const int64_t key = std::llabs(transposition + voice.note);
      conv_.ev.SetNoteOff(static_cast<uint8_t>(voice.channel), dataByte(key), dataByte(line.volume));
      conv_.ev.SetTime(clock);
      conv_.put(voice.channel);
    }
    return true;
  }

  const AccordsDocument& document_;
  const MidiConversionOptions& options_;
  Conversion conv_;
  int32_t division_;
  bool lyrics_;  // a lyric on each channel of a line
  ChannelAllocator channels_;
  int64_t time_ = 0;  // held at kPastLastClock once past the last clock
  bool tooLong_ = false;
  bool lastWasPause_ = false;
  bool sent_[kMaxAccordVoices];
  AccordVoice voices_[kMaxAccordVoices];
  char lyric_[kLyricBytes];
  size_t lyricLength_ = 0;
};

}  // namespace

AccordsToMidiResult DaccordsToMidi(tonvera::MIDIMultiTrack* multitrack, AccordsDocument& document,
                                   const MidiConversionOptions& options) {
  LineConverter converter(multitrack, document, options);
  const auto failure = [&converter] {
    return converter.tooLong() ? AccordsToMidiResult::TooLong : AccordsToMidiResult::OutOfMemory;
  };
  if (!converter.start()) return AccordsToMidiResult::OutOfMemory;
  for (int32_t pass = 0; pass < options.repeats; ++pass)
    for (int32_t j = 0; j < document.line_count; ++j)
      if (!converter.putLine(j)) return failure();
  // Music that lost an event is not reported as converted.
  if (!converter.finish()) return failure();
  // The line is put together without allocating: the seconds take at most 13 characters.
  static constexpr std::string_view kDuration = "Music duration in sec = ";
  double duration;
  if (!converter.durationSeconds(&duration)) return AccordsToMidiResult::OutOfMemory;
  const std::string seconds = textnum::general(duration);
  char text[kDuration.size() + 32];
  char* p = std::copy(kDuration.begin(), kDuration.end(), text);
  p = std::copy_n(seconds.data(), std::min<size_t>(seconds.size(), 30), p);
  *p++ = '\n';
  consoleNarrow(std::string_view(text, static_cast<size_t>(p - text)));
  return AccordsToMidiResult::Converted;
}

namespace {

// The last line that sends a note, -1 when none does.
int32_t lastSoundingLine(const AccordsDocument& document, bool ignorePercussion) {
  for (int32_t j = document.line_count - 1; j >= 0; --j) {
    const AccordLine& line = document.lines[j];
    for (int32_t k = 0; k < line.voice_count; ++k) {
      const AccordVoice voice = document.voiceAt(line, k);
      if (sendsNote(voice, int64_t{document.Transposition} + voice.note, ignorePercussion)) return j;
    }
  }
  return -1;
}

// The clock of the last event of the music at `division` clocks a beat (kPastLastClock when past
// the last clock), as the conversion puts its events: the note-offs of the last line that sends a
// note at its end in the last pass, and, when the music ends in a pause, the closing note-on at
// the end of it all. Lines that send nothing count by their length only.
int64_t lastEventClock(const AccordsDocument& document, const MidiConversionOptions& options, int32_t division,
                       int32_t lastSounding) {
  if (options.repeats <= 0 || document.line_count == 0) return 0;
  int64_t pass = 0, soundingEnd = 0;
  for (int32_t j = 0; j < document.line_count; ++j) {
    pass = addTicks(pass, lineTicks(document, document.lines[j], division));
    if (j == lastSounding) soundingEnd = pass;
  }
  const int64_t before =
      pass > 0 && options.repeats - 1 > kLastClock / pass ? kPastLastClock : pass * (options.repeats - 1);
  int64_t last = lastSounding >= 0 ? addTicks(before, soundingEnd) : 0;
  if (document.lines[document.line_count - 1].voice_count == 0) last = std::max(last, addTicks(before, pass));
  return last;
}

// A tick of six significant digits, as the refusal shows it: digits * 10^exponent, with digits
// from 100000 to 999999.
struct ShownTick {
  int64_t digits;
  int exponent;

  // The six digits nearest to `tick` (> 0).
  static ShownTick near(double tick) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, tick, std::chars_format::scientific, 5).ptr;
    ShownTick shown{text[0] - '0', 0};
    for (const char* p = text + 2; p < text + 7; ++p) shown.digits = shown.digits * 10 + (*p - '0');
    int exponent = 0;
    std::from_chars(text + 8 + (text[8] == '+'), end, exponent);
    shown.exponent = exponent - 5;
    return shown;
  }
  // The value that the shown text reads as.
  double value() const {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%llde%d", static_cast<long long>(digits), exponent);
    double tick = 0.0;
    std::from_chars(text, text + length, tick);
    return tick;
  }
  ShownTick next() const {
    return digits == 999999 ? ShownTick{100000, exponent + 1} : ShownTick{digits + 1, exponent};
  }
  ShownTick previous() const {
    return digits == 100000 ? ShownTick{999999, exponent - 1} : ShownTick{digits - 1, exponent};
  }
};

}  // namespace

double smallestFittingTick(const AccordsDocument& document, const MidiConversionOptions& options) {
  const int32_t lastSounding = lastSoundingLine(document, options.ignore_percussion);
  // The last event only comes later with more clocks a beat: the finest division that fits.
  const auto fits = [&](int32_t division) {
    return lastEventClock(document, options, division, lastSounding) <= kLastClock;
  };
  int32_t low = 1, high = divisionForTick(0.01);
  if (!fits(low)) return 0.0;
  while (low < high) {
    const int32_t mid = low + (high - low + 1) / 2;
    if (fits(mid))
      low = mid;
    else
      high = mid - 1;
  }
  if (low == divisionForTick(0.01)) return 0.01;
  // The ticks of that division or a coarser one are those above 1000 / (low + 0.5): the first of
  // six digits among them.
  const auto converts = [low](const ShownTick& tick) { return divisionForTick(tick.value()) <= low; };
  ShownTick tick = ShownTick::near(1000.0 / (low + 0.5));
  while (converts(tick.previous())) tick = tick.previous();
  while (!converts(tick)) tick = tick.next();
  return tick.value();
}
