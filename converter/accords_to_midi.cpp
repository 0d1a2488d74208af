#include "converter/accords_to_midi.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

constexpr double kNoPan = 123.0;
constexpr int32_t kNoProgram = 12345;

// Data bytes of a Standard MIDI File stay below 0x80.
uint8_t dataByte(int64_t value) { return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 127)); }

// Ticks of one line; a length that is not a number, negative or beyond 32 bits counts as 0.
int64_t lineTicks(const AccordsDocument& document, const AccordLine& line, int32_t division) {
  const double x = line.duration / (document.Chain_Speed * line.tempo_bps) * division + 0.5;
  if (!(x >= 0.0) || x >= 4294967296.0) return 0;
  return static_cast<int64_t>(x);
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
    if (!trackOf(channel)->PutTextEvent(time, type, text, static_cast<int32_t>(length))) stored = false;
  }
  // The UTF-8 text of `units` as a text event; false when its memory is refused.
  [[nodiscard]] bool putWideText(int channel, uint32_t time, int type, const std::u16string& units) {
    RawArray<char> text;
    if (!text.reserve(units.size() * platform::kUtf8UnitsPerUnit + 1)) return false;
    const size_t length = platform::encodeUtf8(units.data(), units.size(), text.data());
    text[length] = 0;
    putText(channel, time, type, text.data(), length);
    return true;
  }
};

// Event times are 32-bit clocks; a longer piece piles up at the last clock instead of
// wrapping round to the start.
uint32_t clockOf(int64_t time) { return static_cast<uint32_t>(std::min<int64_t>(time, UINT32_MAX)); }

// The lyric of a line: its number and comment as the options join them; the same for every
// channel of the line. At most the 11 characters of a number, a blank and 15 UTF-16 units.
constexpr size_t kLyricBytes = 12 + kAccordCommentUnits * platform::kUtf8UnitsPerUnit;
size_t lyricText(char (&text)[kLyricBytes], int32_t number, const AccordLine& line, int32_t anum, int32_t acomm) {
  char* p = text;
  if (anum) p = std::to_chars(p, text + kLyricBytes, number).ptr;
  const size_t commentLength = accordCommentLength(line);
  if (acomm == 1 || acomm == 2) {
    if (acomm == 1 && p != text) *p++ = ' ';
    p += platform::encodeUtf8(line.comment, commentLength, p);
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

bool DaccordsToMidi(tonvera::MIDIMultiTrack* multitrack, AccordsDocument& document, double tick_ms, bool head,
                    int32_t rep, int32_t anum, int32_t acomm, int32_t pan_digits, bool ignore_percussion) {
  Conversion conv{multitrack, pan_digits != 0 ? 17 : 4, MIDITimedDataMsg()};
  if (!multitrack->ClearAndResize(conv.trackCount)) return false;
  const int32_t division = divisionForTick(tick_ms);
  multitrack->clocks_per_beat = division;

  if (head && !conv.putWideText(-1, 0, tonvera::META_SEQUENCER_SPECIFIC, document.header_text)) return false;
  if (!document.Commentary.empty() && !conv.putWideText(-1, 0, tonvera::META_TRACK_NAME, document.Commentary))
    return false;
  conv.ev.SetTempo(1000000);
  conv.ev.SetTime(0);
  conv.put(-1);
  if (conv.timeline.num_tracks < 1 || !conv.timeline.tracks[0]->PutEvent(conv.ev)) return false;
  conv.timeline.clocks_per_beat = division;

  double channelPans[16];
  int32_t channelPrograms[16];
  std::fill(channelPans, channelPans + 16, kNoPan);
  std::fill(channelPrograms, channelPrograms + 16, kNoProgram);
  uint32_t assigned = 0;
  if (pan_digits == 0) {
    static const char* const kNames[3] = {"Left", "Centre", "Right"};
    for (int c = 0; c < 3; ++c) {
      conv.putText(c, 0, tonvera::META_TRACK_NAME, kNames[c], std::strlen(kNames[c]));
      channelPans[c] = c - 1.0;
      conv.ev.SetPan(static_cast<uint8_t>(c), channelPans[c]);
      conv.ev.SetTime(0);
      conv.put(c);
    }
    assigned = 0x7;
  }

  int64_t time = 0;
  const bool lyrics = anum != 0 || acomm != 0;
  bool lastWasPause = false;
  bool sent[kMaxAccordVoices];
  char lyric[kLyricBytes];
  size_t lyricLength = 0;
  AccordVoice voices[kMaxAccordVoices];
  for (int32_t pass = 0; pass < rep && conv.stored; ++pass) {
    for (int32_t j = 0; j < document.line_count && conv.stored; ++j) {
      const AccordLine& line = document.lines[j];
      const int64_t ticks = lineTicks(document, line, division);
      if (line.voice_count == 0) {
        time += ticks;
        lastWasPause = true;
        continue;
      }
      uint32_t busy = 1u << 9;
      uint32_t lyricDone = 0;
      document.unpackVoices(line, voices);
      std::fill(sent, sent + std::max(line.voice_count, 0), false);
      for (int32_t k = 0; k < line.voice_count; ++k) {
        AccordVoice& voice = voices[k];
        if (voice.silent) continue;
        conv.ev.SetTime(clockOf(time));
        int64_t key = static_cast<int64_t>(document.Transposition) + voice.note;
        double p = voice.pan;
        if (pan_digits == 0) p = p <= -0.5 ? -1.0 : (p >= 0.5 ? 1.0 : 0.0);
        int c;
        if (key < 0) {
          if (ignore_percussion) continue;
          key = -key;
          c = 9;
          if (p != channelPans[9]) {
            channelPans[9] = p;
            conv.ev.SetPan(9, p);
            conv.put(9);
          }
        } else {
          c = -1;
          for (int ch = 0; ch < 16 && c < 0; ++ch)
            if (ch != 9 && channelPans[ch] == p) c = ch;
          if (c < 0) {
            for (int ch = 0; ch < 16 && c < 0; ++ch)
              if (!((assigned | busy) >> ch & 1)) c = ch;
            for (int ch = 0; ch < 16 && c < 0; ++ch)
              if (!(busy >> ch & 1)) c = ch;
            if (c < 0) {
              consoleNarrow("\nMIDI warnings 1: all midi channels busy, Note Pan not right!\n\n");
              c = 0;
            }
            busy |= 1u << c;
            channelPans[c] = p;
            conv.ev.SetPan(static_cast<uint8_t>(c), p);
            conv.put(c);
            assigned |= 1u << c;
          }
          const int32_t program = document.Dont_Change_GM_Instrument ? document.Instrument_Number : line.instrument;
          if (program != channelPrograms[c]) {
            channelPrograms[c] = program;
            conv.ev.SetProgramChange(static_cast<uint8_t>(c), dataByte(program));
            conv.put(c);
          }
        }
        voice.channel = c;
        conv.ev.SetNoteOn(static_cast<uint8_t>(c), dataByte(key), dataByte(line.volume));
        conv.put(c);
        sent[k] = true;
        if (lyrics && !(lyricDone >> c & 1)) {
          if (lyricDone == 0) lyricLength = lyricText(lyric, j + 1, line, anum, acomm);
          lyricDone |= 1u << c;
          conv.putText(c, clockOf(time), 5, lyric, lyricLength);
        }
      }
      time += ticks;
      for (int32_t k = 0; k < line.voice_count; ++k) {
        if (!sent[k]) continue;
        const AccordVoice& voice = voices[k];
        const int64_t key = std::llabs(static_cast<int64_t>(document.Transposition) + voice.note);
        conv.ev.SetNoteOff(static_cast<uint8_t>(voice.channel), dataByte(key), dataByte(line.volume));
        conv.ev.SetTime(clockOf(time));
        conv.put(voice.channel);
      }
      lastWasPause = false;
    }
  }
  if (lastWasPause) {
    conv.ev.SetNoteOn(0, 0, 0);
    conv.ev.SetTime(clockOf(time));
    conv.put(0);
  }
  // Music that lost an event is not reported as converted.
  if (!conv.stored) return false;
  // The line is put together without allocating: the seconds take at most 13 characters.
  static constexpr std::string_view kDuration = "Music duration in sec = ";
  const std::string seconds = textnum::general(tonvera::GetMultiTrackDurationSeconds(&conv.timeline));
  char text[kDuration.size() + 32];
  char* p = std::copy(kDuration.begin(), kDuration.end(), text);
  p = std::copy_n(seconds.data(), std::min<size_t>(seconds.size(), 30), p);
  *p++ = '\n';
  consoleNarrow(std::string_view(text, static_cast<size_t>(p - text)));
  return true;
}
