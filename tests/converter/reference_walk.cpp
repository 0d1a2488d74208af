// The converter's first MIDI-to-accords walk, kept unchanged as the reference the current one is
// compared with: every line scans, releases and drops the pending events again, so a note held
// for long makes it quadratic, but what it writes is what chordmill has always written.
#include "reference_walk.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "converter/console.h"
#include "converter/text_numbers.h"
#include "midi/midi_multitrack.h"
#include "midi/midi_sequencer.h"
#include "platform/core/text_codec.h"

using tonvera::MIDIMsg;
using tonvera::MIDITimedDataMsg;

namespace {

struct PendingEvent {
  tonvera::MIDIMsg msg;
  std::unique_ptr<std::u16string> text;
};

// Half away from zero, saturated to 32 bits.
int32_t roundHalfAway(double x) {
  double r = x >= 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
  return textnum::truncSaturating(r);
}

// The text of a meta event; CR, LF and NUL become blanks so that no text can break a line
// of the accords file.
std::u16string payloadText(const MIDITimedDataMsg& ev) {
  const tonvera::MIDISystemExclusive* p = ev.GetPayload();
  if (!p || p->length <= 0) return std::u16string();
  std::u16string text = platform::decodeUtf8(reinterpret_cast<const char*>(p->buf), static_cast<size_t>(p->length));
  for (char16_t& c : text)
    if (c == u'\r' || c == u'\n' || c == 0) c = u' ';
  return text;
}

bool isLyric(const MIDIMsg& ev) { return ev.IsTextEvent() && ev.byte1 == 5; }
bool isPan(const MIDIMsg& ev) { return ev.IsControlChange() && ev.byte1 == 10; }
int channelOf(const MIDIMsg& ev) { return ev.status & 0x0F; }

// A consumed event: every byte 0 and the no-operation service, as the library makes it.
void setNoOp(PendingEvent& e) {
  e.msg.Clear();
  e.msg.service = tonvera::SERVICE_NO_OPERATION;
  e.text.reset();
}
bool isNoOp(const PendingEvent& e) { return e.msg.service == tonvera::SERVICE_NO_OPERATION; }

}  // namespace

static void referenceAppendAccord(AccordsDocument& document, int32_t duration_ms, std::vector<PendingEvent>& pending,
                                  int32_t channel_programs[16], double channel_pans[16]) {
  int32_t programs[16];
  double pans[16];
  std::copy(channel_programs, channel_programs + 16, programs);
  std::copy(channel_pans, channel_pans + 16, pans);

  AccordLine line = makeEmptyAccordLine();
  line.duration = duration_ms;
  line.tempo_bps = 1000;
  // Written before it is read: one scratch line for all calls, not cleared for each.
  static thread_local AccordVoice voices[kMaxAccordVoices];
  int32_t count = 0;
  int64_t velocitySum = 0;
  int32_t noteOns = 0;
  int32_t loudest = 0;
  std::u16string comment;

  for (PendingEvent& e : pending) {
    const MIDIMsg& ev = e.msg;
    if (ev.IsUserAppMarker()) {
      setNoOp(e);
      break;
    }
    // A full line takes nothing more, but its group still ends at the marker: left in place,
    // the marker would end the next line early and shift every later group by one line.
    if (count == kMaxAccordVoices) continue;
    if (isLyric(ev)) {
      if (e.text) comment = std::move(*e.text);
      setNoOp(e);
      continue;
    }
    if (!ev.IsChannelMsg()) continue;
    const int c = channelOf(ev);
    if (ev.IsProgramChange()) {
      programs[c] = ev.byte1;
    } else if (isPan(ev)) {
      pans[c] = ev.GetPan();
    } else if (ev.IsNoteOn() && ev.byte2 > 0) {
      const int v = ev.byte2;
      velocitySum += v;
      ++noteOns;
      if (c == 9) {
        voices[count] = AccordVoice{.pan = pans[9], .note = -static_cast<int32_t>(ev.byte1)};
      } else {
        if (v > loudest) {
          line.instrument = programs[c];
          loudest = v;
        }
        voices[count] = AccordVoice{.pan = pans[c], .note = ev.byte1};
      }
      ++count;
    }
  }
  line.voice_count = count;
  setAccordComment(line, comment.data(), comment.size());
  line.volume = noteOns ? static_cast<int32_t>(velocitySum / noteOns) : 0;
  (void)document.appendLine(line, voices);

  if (duration_ms < 1) {
    std::string text = " accord number ";
    textnum::appendInt(text, document.line_count);
    text += "  dtms ";
    textnum::appendInt(text, duration_ms);
    consoleNarrow(text + "\n");
  }

  // Release pass, from the last event back: a note-off (or a note-on of velocity 0) releases
  // every earlier note event of its key and channel, a channel mode message every earlier
  // note event of its channel.
  std::bitset<16 * 128> releasedKeys;
  std::bitset<16> releasedChannels;
  for (size_t i = pending.size(); i-- > 0;) {
    PendingEvent& e = pending[i];
    const MIDIMsg& ev = e.msg;
    if (!ev.IsChannelMsg()) continue;
    const int c = channelOf(ev);
    if (ev.IsChannelModeMsg()) {
      releasedChannels.set(c);
      setNoOp(e);
      continue;
    }
    if (!ev.IsNoteOn() && !ev.IsNoteOff()) continue;
    const size_t key = static_cast<size_t>(c) * 128 + (ev.byte1 & 0x7F);
    if (ev.IsNoteOff() || ev.byte2 == 0) {
      releasedKeys.set(key);
      setNoOp(e);
    } else if (releasedChannels.test(c) || releasedKeys.test(key)) {
      setNoOp(e);
    }
  }
  // State pass: programs and pans up to the first sounding note-on are taken into the channel
  // state; later ones stay with the notes they follow.
  for (PendingEvent& e : pending) {
    const MIDIMsg& ev = e.msg;
    if (ev.IsNoteOn() && ev.byte2 > 0) break;
    if (ev.IsProgramChange()) {
      channel_programs[channelOf(ev)] = ev.byte1;
      setNoOp(e);
    } else if (isPan(ev)) {
      channel_pans[channelOf(ev)] = ev.GetPan();
      setNoOp(e);
    }
  }
  std::erase_if(pending, isNoOp);
}

bool referenceMidiToDaccords(AccordsDocument& document, tonvera::MIDIMultiTrack* multitrack, bool ignore_percussion,
                             double time_lag_ms, bool drop_start_pause) {
  document.lines.clear();
  document.voices.clear();
  document.line_count = 0;
  document.Transposition = 0;
  document.Chain_Speed = 1.0;
  document.Dont_Change_GM_Instrument = 0;
  document.Instrument_Number = 0;

  std::vector<PendingEvent> pending;
  pending.reserve(256);
  PendingEvent marker;
  marker.msg.SetUserAppMarker();
  int32_t programs[16] = {};
  double pans[16] = {};
  bool firstGroup = true;
  double groupStart = 0.0;
  double previousStart = 0.0;
  double exactTotal = 0.0;
  double roundedTotal = 0.0;
  // What the 32-bit line durations could not hold. It stays in the totals (the
  // remainder shows it) but out of the carry, which is only the rounding: a
  // line cut at the limit never lengthens a later line nor makes one up.
  double cutTotal = 0.0;
  const auto lineDuration = [&cutTotal](double x) {
    const double r = x >= 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    const int32_t duration = roundHalfAway(x);
    cutTotal += r - duration;
    return duration;
  };
  double t = 0.0;
  bool percussionSeen = false;

  tonvera::MIDISequencer sequencer(multitrack, nullptr);
  sequencer.deliver_beat_markers = false;  // only the events' times matter
  sequencer.follow_track_states = false;
  if (!sequencer.GoToZero()) return false;  // memory ran out: nothing walked
  int track = 0;
  MIDITimedDataMsg ev;
  while (sequencer.GetNextEvent(&track, &ev)) {
    if (ev.IsEndOfTrack() || ev.IsBeatMarker()) continue;
    t = sequencer.GetCurrentTimeMs();
    if (track == 0 && ev.IsTextEvent() && ev.byte1 == 3) {
      document.Commentary = payloadText(ev);
      continue;
    }
    if (isLyric(ev)) {
      pending.push_back(PendingEvent{ev, std::make_unique<std::u16string>(payloadText(ev))});
      continue;
    }
    if (!ev.IsChannelMsg()) continue;
    if (ignore_percussion && channelOf(ev) == 9) {
      if (ev.IsNoteOn() || ev.IsNoteOff()) percussionSeen = true;
      continue;
    }
    if (ev.IsProgramChange() || isPan(ev)) {
      pending.push_back(PendingEvent{ev, nullptr});
      continue;
    }
    if (!ev.IsChannelModeMsg() && !ev.IsNoteOn() && !ev.IsNoteOff()) continue;
    if (firstGroup) {
      if (t - previousStart > time_lag_ms) {
        pending.push_back(PendingEvent{marker.msg, nullptr});
        groupStart = t;
        firstGroup = false;
      }
    } else if (t - groupStart > time_lag_ms) {
      const double d = groupStart - previousStart;
      const int32_t duration = lineDuration(d + (exactTotal - roundedTotal - cutTotal));
      exactTotal += d;
      roundedTotal += duration;
      referenceAppendAccord(document, duration, pending, programs, pans);
      pending.push_back(PendingEvent{marker.msg, nullptr});
      previousStart = groupStart;
      groupStart = t;
    }
    pending.push_back(PendingEvent{ev, nullptr});
  }
  {
    const double d = groupStart - previousStart;
    const int32_t duration = lineDuration(d + exactTotal - roundedTotal - cutTotal);
    referenceAppendAccord(document, duration, pending, programs, pans);
    exactTotal += d;
    roundedTotal += duration;
    const double d2 = t - groupStart;
    const int32_t last = lineDuration(exactTotal - roundedTotal - cutTotal + d2);
    if (last > 0) referenceAppendAccord(document, last, pending, programs, pans);
    exactTotal += d2;
    roundedTotal += last;
  }
  if (drop_start_pause && document.line_count > 1 && document.lines[0].voice_count == 0) {
    const AccordLine& first = document.lines[0];
    const double length = 1000.0 * first.duration / (first.tempo_bps * document.Chain_Speed);
    exactTotal -= length;
    roundedTotal -= length;
    document.eraseLine(0);
  }
  if (percussionSeen) consoleNarrow("ignore_percussion_note = true\n");
  consoleNarrow("Music duration in sec = " + textnum::general(exactTotal * 0.001) + "  +remainder in msec " +
                textnum::general(roundedTotal - exactTotal) + "\n");
  return true;
}
