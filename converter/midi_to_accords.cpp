#include "converter/midi_to_accords.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "converter/console.h"
#include "converter/raw_array.h"
#include "converter/text_numbers.h"
#include "midi/midi_multitrack.h"
#include "midi/midi_sequencer.h"
#include "platform/core/text_codec.h"

using tonvera::MIDIMsg;
using tonvera::MIDITimedDataMsg;

namespace {

// Text bytes as a line's comment shows them: CR, LF and NUL become blanks so that no text can
// break a line of the accords file.
std::u16string commentText(const char* bytes, size_t length) {
  if (!bytes || length == 0) return std::u16string();
  std::u16string text = platform::decodeUtf8(bytes, length);
  for (char16_t& c : text)
    if (c == u'\r' || c == u'\n' || c == 0) c = u' ';
  return text;
}

std::u16string payloadText(const MIDITimedDataMsg& ev) {
  const tonvera::MIDISystemExclusive* p = ev.GetPayload();
  if (!p || p->length <= 0) return std::u16string();
  return commentText(reinterpret_cast<const char*>(p->buf), static_cast<size_t>(p->length));
}

bool isLyric(const MIDIMsg& ev) { return ev.IsTextEvent() && ev.byte1 == 5; }
bool isPan(const MIDIMsg& ev) { return ev.IsControlChange() && ev.byte1 == 10; }
int channelOf(const MIDIMsg& ev) { return ev.status & 0x0F; }

// The events of the walk that lines are made of, kept so that each is looked at a bounded number
// of times however long notes sound:
// - the sounding notes in the order struck, each also on a chain of its channel and key, with the
//   pan and program its channel had when it was struck (a later change belongs to later notes);
// - the releases (note-offs, note-ons of velocity 0, channel mode messages) since the last line;
//   a release ends the notes of its key (a mode message: of its channel) struck before it, once
//   the line that still shows them is made;
// - the lyrics not yet taken as a line's comment, with their text bytes;
// - the line mark: where the next line's events end (the events after it belong to the group that
//   is still being gathered).
// Each event gets a number in the order it arrived, which is all the order any test here needs.
class PendingNotes {
 public:
  static constexpr uint64_t kNoMark = UINT64_MAX;

  PendingNotes() {
    std::fill(std::begin(keyFirst_), std::end(keyFirst_), kNone);
    std::fill(std::begin(keyLast_), std::end(keyLast_), kNone);
  }

  // Channel state: applied at once, as the notes take it when struck.
  void setProgram(int channel, int32_t program) { programs_[channel] = program; }
  void setPan(int channel, double pan) { pans_[channel] = pan; }

  [[nodiscard]] bool strike(int channel, uint8_t key, uint8_t velocity);
  [[nodiscard]] bool release(int channel, int key) {
    return releases_.push_back(Release{next_++, static_cast<int16_t>(key), static_cast<uint8_t>(channel)});
  }
  [[nodiscard]] bool releaseChannel(int channel) { return release(channel, -1); }
  [[nodiscard]] bool lyric(const tonvera::MIDISystemExclusive* payload);
  void mark() { mark_ = next_++; }

  // Makes a line of `duration_ms` from the events before the line mark (all of them when there is
  // none), appends it to the document and ends the notes released since the last line.
  [[nodiscard]] bool appendAccord(AccordsDocument& document, int32_t duration_ms);

 private:
  static constexpr int32_t kNone = -1;
  struct Note {
    uint64_t order;
    double pan;
    int32_t program;
    int32_t previous, next;  // in the order struck
    int32_t keyNext;         // the next note of the same channel and key
    uint8_t channel, key, velocity;
  };
  struct Release {
    uint64_t order;
    int16_t key;  // -1: every key of the channel
    uint8_t channel;
  };
  struct Lyric {
    uint64_t order;
    size_t offset;  // of its bytes in lyricBytes_
    size_t length;
  };

  static int keyIndex(int channel, int key) { return channel * 128 + (key & 0x7F); }
  uint64_t gatherVoices(AccordLine& line);
  void takeComment(AccordLine& line, uint64_t end);
  void applyReleases();
  void endNotesBefore(int keySlot, uint64_t order);
  void dropTakenLyrics();

  RawArray<Note> notes_;  // a node pool; freed nodes are chained through `next`
  int32_t free_ = kNone;
  int32_t first_ = kNone, last_ = kNone;
  int32_t keyFirst_[16 * 128], keyLast_[16 * 128];
  int32_t channelNotes_[16] = {};
  RawArray<Release> releases_;
  RawArray<Lyric> lyrics_;
  size_t lyricsTaken_ = 0;  // lyrics_[0 .. lyricsTaken_) are used up
  RawArray<char> lyricBytes_;
  uint64_t next_ = 0;
  uint64_t mark_ = kNoMark;
  int32_t programs_[16] = {};
  double pans_[16] = {};
  AccordVoice voices_[kMaxAccordVoices];
};

bool PendingNotes::strike(int channel, uint8_t key, uint8_t velocity) {
  int32_t n = free_;
  if (n != kNone) {
    free_ = notes_[static_cast<size_t>(n)].next;
  } else {
    if (notes_.size() >= static_cast<size_t>(INT32_MAX) || !notes_.push_back(Note{})) return false;
    n = static_cast<int32_t>(notes_.size() - 1);
  }
  Note& note = notes_[static_cast<size_t>(n)];
  note = Note{.order = next_++,
              .pan = pans_[channel],
              .program = programs_[channel],
              .previous = last_,
              .next = kNone,
              .keyNext = kNone,
              .channel = static_cast<uint8_t>(channel),
              .key = key,
              .velocity = velocity};
  if (last_ != kNone)
    notes_[static_cast<size_t>(last_)].next = n;
  else
    first_ = n;
  last_ = n;
  const int k = keyIndex(channel, key);
  if (keyLast_[k] != kNone)
    notes_[static_cast<size_t>(keyLast_[k])].keyNext = n;
  else
    keyFirst_[k] = n;
  keyLast_[k] = n;
  ++channelNotes_[channel];
  return true;
}

bool PendingNotes::lyric(const tonvera::MIDISystemExclusive* payload) {
  const size_t length = payload && payload->length > 0 ? static_cast<size_t>(payload->length) : 0;
  const Lyric l{next_++, lyricBytes_.size(), length};
  return lyricBytes_.append(length ? reinterpret_cast<const char*>(payload->buf) : nullptr, length) && lyrics_.push_back(l);
}

// Ends the notes of one channel and key struck before `order`: the front of the key's chain.
void PendingNotes::endNotesBefore(int keySlot, uint64_t order) {
  int32_t n = keyFirst_[keySlot];
  while (n != kNone && notes_[static_cast<size_t>(n)].order < order) {
    Note& note = notes_[static_cast<size_t>(n)];
    const int32_t keyNext = note.keyNext;
    if (note.previous != kNone)
      notes_[static_cast<size_t>(note.previous)].next = note.next;
    else
      first_ = note.next;
    if (note.next != kNone)
      notes_[static_cast<size_t>(note.next)].previous = note.previous;
    else
      last_ = note.previous;
    --channelNotes_[note.channel];
    note.next = free_;
    free_ = n;
    n = keyNext;
  }
  keyFirst_[keySlot] = n;
  if (n == kNone) keyLast_[keySlot] = kNone;
}

// Forgets the lyrics used up, moving the rest to the front once they are the smaller part.
void PendingNotes::dropTakenLyrics() {
  if (lyricsTaken_ == lyrics_.size()) {
    lyrics_.clear();
    lyricBytes_.clear();
    lyricsTaken_ = 0;
    return;
  }
  if (lyricsTaken_ < 1024 || lyricsTaken_ * 2 < lyrics_.size()) return;
  const size_t bytes = lyrics_[lyricsTaken_].offset;
  lyrics_.dropFront(lyricsTaken_);
  lyricBytes_.dropFront(bytes);
  for (size_t i = 0; i < lyrics_.size(); ++i) lyrics_[i].offset -= bytes;
  lyricsTaken_ = 0;
}

// The voices of the next line: the notes struck before the line mark, in the order struck, at
// most a full line of them; also the instrument (the program of the first loudest melodic note)
// and the volume (the mean velocity). Returns where lyrics stop counting for this line: at the
// line mark, or at the note that fills the line (a lyric behind it waits for a line with room).
uint64_t PendingNotes::gatherVoices(AccordLine& line) {
  int32_t count = 0;
  int64_t velocitySum = 0;
  int32_t loudest = 0;
  uint64_t lyricsEnd = mark_;
  for (int32_t n = first_; n != kNone && count < kMaxAccordVoices;) {
    const Note& note = notes_[static_cast<size_t>(n)];
    if (note.order > mark_) break;
    velocitySum += note.velocity;
    if (note.channel == 9) {
      voices_[count] = AccordVoice{.pan = note.pan, .note = -static_cast<int32_t>(note.key)};
    } else {
      if (note.velocity > loudest) {
        line.instrument = note.program;
        loudest = note.velocity;
      }
      voices_[count] = AccordVoice{.pan = note.pan, .note = note.key};
    }
    if (++count == kMaxAccordVoices) lyricsEnd = std::min(lyricsEnd, note.order);
    n = note.next;
  }
  line.voice_count = count;
  line.volume = count ? static_cast<int32_t>(velocitySum / count) : 0;
  return lyricsEnd;
}

// Takes the lyrics that came before `end`; the last of them is the line's comment.
void PendingNotes::takeComment(AccordLine& line, uint64_t end) {
  size_t comment = SIZE_MAX;
  while (lyricsTaken_ < lyrics_.size() && lyrics_[lyricsTaken_].order < end) comment = lyricsTaken_++;
  if (comment != SIZE_MAX) {
    const Lyric& l = lyrics_[comment];
    const std::u16string text = commentText(lyricBytes_.data() + l.offset, l.length);
    setAccordComment(line, text.data(), text.size());
  }
  dropTakenLyrics();
}

// Ends the notes that the releases since the last line end.
void PendingNotes::applyReleases() {
  for (size_t i = 0; i < releases_.size(); ++i) {
    const Release& r = releases_[i];
    if (r.key >= 0) {
      endNotesBefore(keyIndex(r.channel, r.key), r.order);
    } else {
      for (int k = 0; k < 128 && channelNotes_[r.channel] > 0; ++k) endNotesBefore(keyIndex(r.channel, k), r.order);
    }
  }
  releases_.clear();
}

bool PendingNotes::appendAccord(AccordsDocument& document, int32_t duration_ms) {
  AccordLine line = makeEmptyAccordLine();
  line.duration = duration_ms;
  line.tempo_bps = 1000;
  takeComment(line, gatherVoices(line));
  mark_ = kNoMark;
  if (!document.appendLine(line, voices_)) return false;
  if (duration_ms < 1) {
    std::string text = " accord number ";
    textnum::appendInt(text, document.line_count);
    text += "  dtms ";
    textnum::appendInt(text, duration_ms);
    consoleNarrow(text + "\n");
  }
  applyReleases();
  return true;
}

// The durations of the lines in whole milliseconds. Each line rounds its exact length plus what
// the rounding of the lines before it carried, so that after every line the rounded total stays
// within half a millisecond of the exact one.
class LineDurations {
 public:
  // The next line, `d` ms long.
  int32_t next(double d) { return add(d, round(d + (exactTotal_ - roundedTotal_))); }
  // The line of the group the walk ended in: the same sum, taken from the left.
  int32_t endGroup(double d) { return add(d, round(d + exactTotal_ - roundedTotal_)); }
  // A line of `length` ms taken out again.
  void remove(double length) {
    exactTotal_ -= length;
    roundedTotal_ -= length;
  }
  double exactTotal() const { return exactTotal_; }
  double remainder() const { return roundedTotal_ - exactTotal_; }
  // True once a line was longer than a 32-bit duration holds; the music is then not converted.
  bool tooLong() const { return tooLong_; }

 private:
  int32_t add(double d, int32_t duration) {
    exactTotal_ += d;
    roundedTotal_ += duration;
    return duration;
  }
  // Half away from zero.
  int32_t round(double x) {
    const double r = x >= 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    if (!(r >= INT32_MIN && r <= INT32_MAX)) tooLong_ = true;
    return textnum::truncSaturating(r);
  }

  double exactTotal_ = 0.0;
  double roundedTotal_ = 0.0;
  bool tooLong_ = false;
};

// Groups the note events into lines: a group is the note events that begin within the lag of
// its first one, and a line, made when the group after next begins, lasts from its group's start
// to the next group's start.
class AccordsBuilder {
 public:
  AccordsBuilder(AccordsDocument& document, PendingNotes& pending, double time_lag_ms)
      : document_(document), pending_(pending), lag_(time_lag_ms) {}

  // Before a note event or channel mode message at `t` ms is kept: starts a group when it is
  // past the lag of the current one, making the line that is then complete.
  [[nodiscard]] bool beforeNoteEvent(double t) {
    if (firstGroup_) {
      if (t - previousStart_ > lag_) {
        pending_.mark();
        groupStart_ = t;
        firstGroup_ = false;
      }
      return true;
    }
    if (t - groupStart_ <= lag_) return true;
    const int32_t duration = durations_.next(groupStart_ - previousStart_);
    if (durations_.tooLong() || !pending_.appendAccord(document_, duration)) return false;
    pending_.mark();
    previousStart_ = groupStart_;
    groupStart_ = t;
    return true;
  }

  // After the last event, at `t` ms: the line of the last complete group, then one of the notes
  // still sounding when that lasts a millisecond or more.
  [[nodiscard]] bool finish(double t) {
    const int32_t duration = durations_.endGroup(groupStart_ - previousStart_);
    if (durations_.tooLong() || !pending_.appendAccord(document_, duration)) return false;
    const int32_t last = durations_.next(t - groupStart_);
    return !durations_.tooLong() && (last <= 0 || pending_.appendAccord(document_, last));
  }

  // Removes an empty first line (a leading silence) when there are others.
  void dropStartPause() {
    if (document_.line_count <= 1 || document_.lines[0].voice_count != 0) return;
    const AccordLine& first = document_.lines[0];
    durations_.remove(1000.0 * first.duration / (first.tempo_bps * document_.Chain_Speed));
    document_.eraseLine(0);
  }

  const LineDurations& durations() const { return durations_; }

 private:
  AccordsDocument& document_;
  PendingNotes& pending_;
  const double lag_;
  LineDurations durations_;
  bool firstGroup_ = true;
  double groupStart_ = 0.0;
  double previousStart_ = 0.0;
};

// What the walk found besides the lines.
struct WalkResult {
  double lastTime = 0.0;  // ms, of the last event that is neither an end of track nor a beat
  bool percussionSeen = false;
};

// Walks the multitrack in time order, passing every event the lines are made of to `pending`
// through `builder`; the track name of track 0 becomes the document's Commentary.
bool walkEvents(tonvera::MIDIMultiTrack* multitrack, AccordsDocument& document, PendingNotes& pending,
                AccordsBuilder& builder, bool ignore_percussion, WalkResult& result) {
  tonvera::MIDISequencer sequencer(multitrack, nullptr);
  sequencer.deliver_beat_markers = false;  // only the events' times matter
  sequencer.follow_track_states = false;
  if (!sequencer.GoToZero()) return false;
  int track = 0;
  MIDITimedDataMsg ev;
  while (sequencer.GetNextEvent(&track, &ev)) {
    if (ev.IsEndOfTrack() || ev.IsBeatMarker()) continue;
    const double t = sequencer.GetCurrentTimeMs();
    result.lastTime = t;
    if (track == 0 && ev.IsTextEvent() && ev.byte1 == 3) {
      document.Commentary = payloadText(ev);
      continue;
    }
    if (isLyric(ev)) {
      if (!pending.lyric(ev.GetPayload())) return false;
      continue;
    }
    if (!ev.IsChannelMsg()) continue;
    const int c = channelOf(ev);
    if (ignore_percussion && c == 9) {
      if (ev.IsNoteOn() || ev.IsNoteOff()) result.percussionSeen = true;
      continue;
    }
    if (ev.IsProgramChange()) {
      pending.setProgram(c, ev.byte1);
      continue;
    }
    if (isPan(ev)) {
      pending.setPan(c, ev.GetPan());
      continue;
    }
    if (!ev.IsChannelModeMsg() && !ev.IsNoteOn() && !ev.IsNoteOff()) continue;
    if (!builder.beforeNoteEvent(t)) return false;
    bool kept;
    if (ev.IsChannelModeMsg())
      kept = pending.releaseChannel(c);
    else if (ev.IsNoteOff() || ev.byte2 == 0)
      kept = pending.release(c, ev.byte1);
    else
      kept = pending.strike(c, ev.byte1, ev.byte2);
    if (!kept) return false;
  }
  return !sequencer.Failed();  // a walk that ran out of memory ended early
}

}  // namespace

MidiToAccordsResult MidiToDaccords(AccordsDocument& document, tonvera::MIDIMultiTrack* multitrack,
                                   bool ignore_percussion, double time_lag_ms, bool drop_start_pause) {
  document.lines.clear();
  document.voices.clear();
  document.line_count = 0;
  document.Transposition = 0;
  document.Chain_Speed = 1.0;
  document.Dont_Change_GM_Instrument = 0;
  document.Instrument_Number = 0;

  std::unique_ptr<PendingNotes> pending(new (std::nothrow) PendingNotes);
  if (!pending) return MidiToAccordsResult::OutOfMemory;
  AccordsBuilder builder(document, *pending, time_lag_ms);
  const auto failure = [&builder] {
    return builder.durations().tooLong() ? MidiToAccordsResult::TooLong : MidiToAccordsResult::OutOfMemory;
  };
  WalkResult walked;
  if (!walkEvents(multitrack, document, *pending, builder, ignore_percussion, walked)) return failure();
  if (!builder.finish(walked.lastTime)) return failure();
  if (drop_start_pause) builder.dropStartPause();
  if (walked.percussionSeen) consoleNarrow("ignore_percussion_note = true\n");
  const LineDurations& totals = builder.durations();
  consoleNarrow("Music duration in sec = " + textnum::general(totals.exactTotal() * 0.001) + "  +remainder in msec " +
                textnum::general(totals.remainder()) + "\n");
  return MidiToAccordsResult::Converted;
}

namespace {

// The stored voices of one line: empty for a line without voices, whose first index points at
// nothing in the pool.
struct LineVoices {
  const VoicePool::Packed* packed = nullptr;
  uint32_t first = 0;
  int32_t count = 0;
};

LineVoices voicesOf(const AccordsDocument& document, const AccordLine& line) {
  if (line.voice_count <= 0) return LineVoices{};
  return LineVoices{document.voices.packed(line.first_voice), line.first_voice, line.voice_count};
}

}  // namespace

void normalizeTransposition(AccordsDocument& document) {
  VoicePool& pool = document.voices;
  int32_t m = 128;
  for (int32_t i = 0; i < document.line_count; ++i) {
    const LineVoices v = voicesOf(document, document.lines[i]);
    for (int32_t k = 0; k < v.count; ++k) {
      if (v.packed[k].pan == VoicePool::kSilent) continue;
      const int32_t note = v.packed[k].pan == VoicePool::kWide ? pool.wide(v.first + k).note : v.packed[k].note;
      if (note >= 0) m = std::min(m, note);
    }
  }
  if (m == 128 || m <= 0) return;
  for (int32_t i = 0; i < document.line_count; ++i) {
    const LineVoices v = voicesOf(document, document.lines[i]);
    for (int32_t k = 0; k < v.count; ++k) {
      // A refusal is recorded in the document, which the job then reports and does not write.
      if (!pool.addToNote(v.first + static_cast<uint32_t>(k), -m)) return;
    }
  }
  document.Transposition += m;
}
