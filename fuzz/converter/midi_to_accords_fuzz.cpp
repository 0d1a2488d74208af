// MIDI to accords on arbitrary bytes, as chordmill's MIDI job runs it: the bytes are read as a
// Standard MIDI File, the processing steps chosen by the input's last four bytes run, the music
// becomes an accords document, and the document is written to memory and to a file. Both are
// read back with chordmill's reader; they must give the same document, the one converted as far
// as the file can carry it, and writing it again must give the same text. Music of a bounded
// number of events is also converted by the reference walk kept with the converter's tests (the
// first, quadratic one), which must make the same document line for line.
//
// Option bytes (the last four, all zero for chordmill's defaults):
//   [0] bit 0 -col 1, bit 1 -colex 1, bit 2 -pause 0, bit 3 -clip, bit 4 -perc 1, bit 5 -trans 0,
//       bit 6 -anum 0
//   [1] the clip time: 0.05 s steps from 0.05 s
//   [2] bits 0-2 the accord time lag; bits 4-5 -acomm (0 gives 1, 1 gives 2, 2 gives 0, 3 gives 3)
//   [3] -pan (0 gives 2 digits), 0..17
// With AMBITONE_FUZZ_AMPLIFY set in the environment, bit 3 of [2] repeats the events of every
// track 8, 32, 128 or 512 times (bits 6-7) one after the other, so that a small input shows how
// the time grows with the music (a cliff); runs by hand only, since such inputs take long.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "converter/accords_document.h"
#include "converter/midi_to_accords.h"
#include "converter/text_numbers.h"
#include "fuzz/converter/conversion_fuzz_support.h"
#include "midi/midi_multitrack.h"
#include "midi/midi_sequencer.h"
#include "midi/midi_utilities.h"
#include "tests/converter/reference_walk.h"

using convfuzz::check;
using convfuzz::fail;
using tonvera::MIDIMultiTrack;

namespace {

constexpr int64_t kMaxEvents = 100000;
constexpr size_t kMaxVoices = 200000;
// The reference walk goes over every pending event again for each line, so its time grows with
// the square of the notes held; this many events, all held notes, take it about a second.
constexpr int64_t kMaxReferenceEvents = 1000;

std::string base;

// The written file lives in a folder of its own, made for one input and removed after it, so
// that a run ended by a timeout or a crash leaves at most that one folder behind.
struct Folder {
  std::string path;
  std::string file;
  Folder() {
    path = base + "/midi_to_accords_fuzz.XXXXXX";
    if (!::mkdtemp(path.data())) fail("no temporary folder");
    file = path + "/out.daccords";
  }
  ~Folder() {
    ::unlink(file.c_str());
    ::rmdir(path.c_str());
  }
};

// The temporary folder, in memory where the system has one.
void chooseBase() {
  const char* dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  base = dir;
}

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::vector<uint8_t> littleEndian(const std::u16string& text) {
  std::vector<uint8_t> bytes(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return bytes;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

bool isSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The next blank-separated word of `text` from `at` on (empty when none).
std::u16string nextWord(const std::u16string& text, size_t& at) {
  while (at < text.size() && isSpace(text[at])) ++at;
  const size_t begin = at;
  while (at < text.size() && !isSpace(text[at])) ++at;
  return text.substr(begin, at - begin);
}

// The comment a line gives back once written: the writer puts it after the voices (after the
// line number, or after a ';' in comment mode 2 without numbers), and the reader keeps the one
// word that follows a word beginning with ';', or else the first word.
std::u16string carriedComment(const AccordLine& line, int32_t number, bool add_number, int32_t mode) {
  std::u16string comment = convfuzz::commentOf(line);
  if (comment.empty() || (mode != 1 && mode != 2)) return u"";
  std::u16string tail;
  if (add_number) {
    std::string n;
    textnum::appendInt(n, number);
    tail = u" ;" + widen(n) + u" ";
  } else {
    tail = mode == 2 ? u" ;" : u" ";
  }
  tail += comment;
  size_t at = 0;
  std::u16string word = nextWord(tail, at);
  if (!word.empty() && word[0] == u';') word = nextWord(tail, at);
  return word.substr(0, kAccordCommentUnits - 1);
}

// The pan as the file carries it: written with `digits` decimals, read back as a number.
double carriedPan(double pan, int32_t digits) {
  std::u16string text;
  textnum::appendFixed(text, pan, digits, true);
  textnum::Scanner s{text.data(), text.data() + text.size()};
  double read = 0.0;
  check(s.readDouble(read), "a written pan does not read back");
  const double tolerance = std::max(0.5000001 * std::pow(10.0, -digits), 4e-16 * std::fabs(pan));
  check(std::fabs(read - pan) <= tolerance, "a pan moved by more than its last written digit", digits);
  return read;
}

// The converted document against the one read back: the same except where the file cannot carry
// a value (pans are rounded to their digits, comments keep one word, rests carry no note, the
// header lines exist only in the file).
void checkCarried(const AccordsDocument& made, const AccordsDocument& read, int32_t digits, bool add_number,
                  int32_t mode) {
  std::u16string commentary = made.Commentary;
  for (char16_t& c : commentary)
    if (c == u'\r' || c == u'\n' || c == 0) c = u' ';
  check(read.Commentary == commentary, "commentary not carried");
  check(read.Transposition == made.Transposition, "transposition not carried");
  check(read.Chain_Speed == made.Chain_Speed, "chain speed not carried");
  check(read.Dont_Change_GM_Instrument == made.Dont_Change_GM_Instrument &&
            read.Instrument_Number == made.Instrument_Number,
        "instrument settings not carried");
  check(read.line_count == made.line_count, "line count", made.line_count, read.line_count);
  for (int32_t i = 0; i < made.line_count; ++i) {
    const AccordLine& x = made.lines[i];
    const AccordLine& y = read.lines[i];
    check(x.instrument == y.instrument && x.duration == y.duration && x.tempo_bps == y.tempo_bps,
          "line numbers not carried", i);
    check(x.voice_count == y.voice_count, "voice count not carried", i, y.voice_count);
    check(x.voice_count == 0 || x.volume == y.volume, "volume not carried", i);
    check(convfuzz::commentOf(y) == carriedComment(x, i + 1, add_number, mode), "comment not carried", i);
    for (int32_t k = 0; k < x.voice_count; ++k) {
      const AccordVoice v = made.voiceAt(x, k);
      const AccordVoice w = read.voiceAt(y, k);
      check(v.silent == w.silent, "rest not carried", i, k);
      if (v.silent) continue;
      check(v.note == w.note, "note not carried", i, k);
      check(w.pan == carriedPan(v.pan, digits), "pan not carried", i, k);
    }
  }
}

// Walks the music in time order with a count of the sounding notes of each track, channel and
// key. With `crossRelease`, tells whether a release comes on a track where its key is not sounding
// while it sounds on another; otherwise fails when a note still sounds at the end.
bool walkNotes(MIDIMultiTrack& music, bool crossRelease) {
  std::vector<int32_t> sounding(static_cast<size_t>(music.num_tracks) * 16 * 128, 0);
  std::vector<int32_t> anyTrack(16 * 128, 0);
  tonvera::MIDISequencer walk(&music, nullptr);
  walk.deliver_beat_markers = false;
  walk.follow_track_states = false;
  check(walk.GoToZero(), "the walk of the music could not start");
  int32_t track = 0;
  tonvera::MIDITimedDataMsg ev;
  while (walk.GetNextEvent(&track, &ev)) {
    if (!ev.IsNoteOn() && !ev.IsNoteOff()) continue;
    const size_t key = static_cast<size_t>(ev.status & 0x0F) * 128 + (ev.byte1 & 0x7F);
    int32_t& own = sounding[static_cast<size_t>(track) * 16 * 128 + key];
    if (ev.IsNoteOn() && ev.byte2 > 0) {
      ++own;
      ++anyTrack[key];
    } else if (own > 0) {
      --own;
      --anyTrack[key];
    } else if (crossRelease && anyTrack[key] > 0) {
      return true;
    }
  }
  if (crossRelease) return false;
  for (size_t i = 0; i < sounding.size(); ++i)
    if (sounding[i] != 0) fail("a note sounding at the cut is not ended on its track", i / (16 * 128), i % (16 * 128));
  return false;
}

// After a cut, every note still sounding has its note-off on its own track. A release on a track
// where its key is not sounding, while it sounds on another track, may close either note; music
// with such a release is not checked.
void checkClipClosesNotes(MIDIMultiTrack& source, MIDIMultiTrack& clipped) {
  if (!walkNotes(source, true)) walkNotes(clipped, false);
}

using MultiTrackPtr = std::unique_ptr<MIDIMultiTrack>;

MultiTrackPtr newMultiTrack() { return std::make_unique<MIDIMultiTrack>(1, true); }

// Every track's events `times` times in a row, each copy after the last event of the one before,
// with one end-of-track at the end.
MultiTrackPtr repeatTracks(const MIDIMultiTrack& music, int32_t times) {
  MultiTrackPtr out = std::make_unique<MIDIMultiTrack>(music.num_tracks, true);
  out->clocks_per_beat = music.clocks_per_beat;
  for (int32_t t = 0; t < music.num_tracks; ++t) {
    const tonvera::MIDIEventTrack& from = *music.tracks[t];
    if (from.num_events == 0) continue;
    const uint64_t span = uint64_t{from.GetEventAddress(from.num_events - 1)->time} + 1;
    uint32_t end = 0;
    for (int32_t c = 0; c < times && span * c <= UINT32_MAX - span; ++c) {
      for (int32_t i = 0; i < from.num_events; ++i) {
        tonvera::MIDITimedDataMsg e = *from.GetEventAddress(i);
        if (e.IsEndOfTrack()) continue;
        e.time = static_cast<uint32_t>(e.time + span * c);
        end = e.time;
        check(out->tracks[t]->PutEvent(e), "repeated event not stored");
      }
    }
    tonvera::MIDITimedDataMsg eot;
    eot.SetEndOfTrack();
    eot.time = end;
    check(out->tracks[t]->PutEvent(eot), "repeated event not stored");
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  convfuzz::silenceConsole();
  chooseBase();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const convfuzz::Split in = convfuzz::splitOptions(data, size);
  const uint8_t* o = in.option;
  const bool collapse = o[0] & 1, expand = o[0] & 2, noStartPause = o[0] & 4, clip = o[0] & 8;
  const bool usePercussion = o[0] & 16, transpose = !(o[0] & 32), addNumber = !(o[0] & 64);
  const double clipSeconds = (o[1] + 1) / 20.0;
  static const double kLags[8] = {1.0, 0.0, 0.5, 2.0, 10.0, 100.0, 0.01, 33.3};
  const double lag = kLags[o[2] & 7];
  const int32_t commentMode = ((o[2] >> 4 & 3) + 1) % 4;
  const int32_t panDigits = (o[3] + 2) % 18;

  MultiTrackPtr multitrack = newMultiTrack();
  if (!convfuzz::readMidiBytes(in.data, in.size, *multitrack)) return 0;
  if (convfuzz::eventCount(*multitrack) > kMaxEvents) return 0;
  static const bool amplify = std::getenv("AMBITONE_FUZZ_AMPLIFY") != nullptr;
  if (amplify && (o[2] & 8)) {
    const int32_t times = 8 << (2 * (o[2] >> 6));
    if (convfuzz::eventCount(*multitrack) * times > kMaxEvents) return 0;
    multitrack = repeatTracks(*multitrack, times);
  }

  // The steps in the job's order; each builds a new multitrack.
  if (collapse || expand) {
    MultiTrackPtr next = newMultiTrack();
    check(expand ? tonvera::CollapseAndAssignTracks(multitrack.get(), next.get())
                 : tonvera::CollapseMultiTrack(multitrack.get(), next.get()),
          "collapse failed");
    multitrack = std::move(next);
  }
  if (noStartPause) {
    MultiTrackPtr next = newMultiTrack();
    check(tonvera::CompressStartPause(multitrack.get(), next.get(), usePercussion ? -1 : 9), "pause step failed");
    multitrack = std::move(next);
  }
  if (clip) {
    MultiTrackPtr next = newMultiTrack();
    check(tonvera::ClipMultiTrack(multitrack.get(), next.get(), clipSeconds), "clip failed");
    // The music goes on past the cut (by more than a rounding of its time): the cut was made.
    if (tonvera::GetMultiTrackDurationSeconds(multitrack.get()) > clipSeconds + 0.001)
      checkClipClosesNotes(*multitrack, *next);
    multitrack = std::move(next);
  }
  if (convfuzz::eventCount(*multitrack) > kMaxEvents) return 0;

  AccordsDocument made;
  const MidiToAccordsResult result = MidiToDaccords(made, multitrack.get(), !usePercussion, lag, noStartPause);
  // A line longer than its 32-bit duration refuses the whole music (the reference walk cuts it).
  if (result == MidiToAccordsResult::TooLong) return 0;
  check(result == MidiToAccordsResult::Converted, "conversion failed");
  if (convfuzz::eventCount(*multitrack) <= kMaxReferenceEvents) {
    AccordsDocument reference;
    check(referenceMidiToDaccords(reference, multitrack.get(), !usePercussion, lag, noStartPause),
          "reference conversion failed");
    convfuzz::checkSameDocument(reference, made, "the reference walk and the converter", true);
  }
  multitrack.reset();
  if (transpose) normalizeTransposition(made);
  check(made.line_count >= 1, "no line converted");
  // Held notes can fill many lines with the same voices; the text of such a document is large.
  if (made.voices.size() > kMaxVoices) return 0;

  std::u16string text;
  formatAccordsDocument(made, text, panDigits, addNumber, commentMode);
  const Folder folder;
  const std::string& fileName = folder.file;
  check(writeAccordsDocument(made, widen(fileName), panDigits, addNumber, commentMode), "accords file not written");
  check(fileBytes(fileName) == littleEndian(text), "the file differs from the text written to memory");

  AccordsDocument fromText, fromFile;
  check(parseAccordsUnits(fromText, text.data(), text.size()), "written text does not read", fromText.error_bits);
  check(readAccordsDocument(fromFile, widen(fileName)), "written file does not read", fromFile.error_bits);
  convfuzz::checkSameDocument(fromText, fromFile, "text and file read back");
  checkCarried(made, fromText, panDigits, addNumber, commentMode);

  // Written again, the document read back gives the same text. Where a comment lost words on
  // the way, the text is that of the converted document with the comments the file carried.
  std::u16string again;
  formatAccordsDocument(fromText, again, panDigits, addNumber, commentMode);
  bool commentsWhole = true;
  for (int32_t i = 0; i < made.line_count; ++i) {
    const std::u16string carried = convfuzz::commentOf(fromText.lines[i]);
    if (carried == convfuzz::commentOf(made.lines[i])) continue;
    commentsWhole = false;
    setAccordComment(made.lines[i], carried.data(), carried.size());
  }
  if (!commentsWhole) {
    text.clear();
    formatAccordsDocument(made, text, panDigits, addNumber, commentMode);
  }
  check(again == text, "the document read back writes other text");
  return 0;
}
