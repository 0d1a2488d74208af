#include "midi/midi_utilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "midi/midi_file_read.h"
#include "midi/midi_file_write.h"
#include "midi/midi_sequencer.h"

namespace tonvera {

namespace {

// Bytes of a file that stays open for the reader's lifetime (not owned).
class OpenFileReadStream : public MIDIFileReadStream {
 public:
  explicit OpenFileReadStream(FILE* f) : file_(f) {}
  void Rewind() override { std::rewind(file_); }
  int ReadChar() override {
    // One reader per stream: the unlocked form keeps byte-wise reading fast.
    int c = getc_unlocked(file_);
    return c == EOF ? -1 : c;
  }

 private:
  FILE* file_;
};

// Opens a regular file for reading. A FIFO, device or directory is refused
// without blocking: O_NONBLOCK keeps the open of a FIFO with no writer from
// waiting, and is cleared once the file is known to be regular.
FILE* OpenRegularFile(const char* path) {
  if (!path || !*path) return nullptr;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "rb");
  if (!f) close(fd);
  return f;
}

}  // namespace

bool ReadMidiFile(const char* path, MIDIMultiTrack* multitrack) {
  if (!multitrack) return false;
  FILE* f = OpenRegularFile(path);
  if (!f) {
    multitrack->ClearAndResize(0);
    return false;
  }
  OpenFileReadStream stream(f);
  MIDIFileReadMultiTrack loader(multitrack);
  MIDIFileRead reader(&stream, &loader, 8192);
  // Tracks that cannot be made fail the read, however few events the file has.
  bool ok = multitrack->ClearAndResize(reader.ReadHeaderOnly()) && reader.Parse();
  std::fclose(f);
  return ok;
}

int32_t GetNumTracksToWrite(const MIDIMultiTrack* multitrack) {
  if (!multitrack || multitrack->num_tracks < 1) return 0;
  return std::max<int32_t>(multitrack->GetNumTracksWithEvents(), 1);
}

namespace {

// Writes the multitrack to an open file and closes it; false when any write,
// the flush, the sync to disk or the close failed.
bool WriteToFile(const MIDIMultiTrack* multitrack, FILE* f, bool use_running_status) {
  MIDIFileWriteStreamFile stream(f);
  MIDIFileWriteMultiTrack writer(multitrack, &stream);
  writer.writer.use_running_status = use_running_status;
  bool ok = writer.Write(GetNumTracksToWrite(multitrack), multitrack->clocks_per_beat);
  if (std::fflush(f) != 0 || std::ferror(f)) ok = false;
  if (ok && fsync(fileno(f)) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

}  // namespace

bool WriteMidiFile(const MIDIMultiTrack* multitrack, const char* path, bool use_running_status) {
  if (!multitrack || !path || !*path || GetNumTracksToWrite(multitrack) < 1) return false;
  std::string target = path;
  // A link is followed and its target replaced; anything but a regular file
  // (a pipe, a device, a folder) is refused, so nothing is ever written in place.
  struct stat st;
  bool exists = false;
  if (lstat(target.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      char* resolved = realpath(target.c_str(), nullptr);
      if (!resolved) return false;  // a dangling link: nothing is created through it
      target = resolved;
      std::free(resolved);
      if (stat(target.c_str(), &st) != 0) return false;
    }
    if (!S_ISREG(st.st_mode) || access(target.c_str(), W_OK) != 0) return false;
    exists = true;
  } else if (errno != ENOENT) {
    return false;
  }
  // The new file is written in full under a name of its own beside the target
  // and renamed over it only when complete; when no such file can be made the
  // write fails and an old file stays as it was.
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 200);
  std::string temp = folder + "/." + base + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    // The permissions a plain create would give.
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  FILE* f = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
  if (!f) {
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  bool ok = WriteToFile(multitrack, f, use_running_status);
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

namespace {
// Clears and resizes the destination to the source's tracks and copies its time base.
bool Prepare(MIDIMultiTrack* source, MIDIMultiTrack* destination, int32_t num_tracks) {
  if (!source || !destination || source == destination) return false;
  if (!destination->ClearAndResize(num_tracks)) return false;
  destination->clocks_per_beat = source->clocks_per_beat;
  return true;
}

// False when the track is missing or cannot take the event.
bool PutInto(MIDIMultiTrack* mt, int32_t track, const MIDITimedDataMsg& ev) {
  return track >= 0 && track < mt->num_tracks && mt->tracks[track] && mt->tracks[track]->PutEvent(ev);
}

// The notes sounding at the current point of a walk: for each channel and key
// the tracks of the note-ons not yet ended, so each can be closed on its own track.
class SoundingNotes {
 public:
  // False when memory ran out.
  bool Follow(int32_t track, const MIDITimedDataMsg& ev) {
    if (!ev.IsChannelMsg()) return true;
    const bool on = ev.IsNoteOn() && ev.byte2 > 0;
    if (!on && !ev.IsNoteOn() && !ev.IsNoteOff()) return true;
    std::vector<int32_t>& tracks = tracks_[ev.status & 0x0F][ev.byte1 & 0x7F];
    if (on) {
      try {
        tracks.push_back(track);
      } catch (const std::bad_alloc&) {
        return false;
      }
    } else if (!tracks.empty()) {
      tracks.pop_back();
    }
    return true;
  }

  // Appends a note-off at `time` for every sounding note, on the track and
  // channel of its note-on; an end-of-track already there moves behind them.
  bool CloseAll(MIDIMultiTrack* mt, uint32_t time) {
    for (int ch = 0; ch < 16; ++ch) {
      for (int key = 0; key < 128; ++key) {
        for (int32_t track : tracks_[ch][key]) {
          MIDITimedDataMsg off;
          off.SetNoteOff(static_cast<uint8_t>(ch), static_cast<uint8_t>(key), 0);
          off.time = time;
          if (!PutBeforeEndOfTrack(mt, track, off)) return false;
        }
        tracks_[ch][key].clear();
      }
    }
    return true;
  }

 private:
  static bool PutBeforeEndOfTrack(MIDIMultiTrack* mt, int32_t track, const MIDITimedDataMsg& ev) {
    if (track < 0 || track >= mt->num_tracks || !mt->tracks[track]) return false;
    MIDIEventTrack* t = mt->tracks[track];
    MIDITimedDataMsg* last = t->num_events > 0 ? t->GetEventAddress(t->num_events - 1) : nullptr;
    if (!last || !last->IsEndOfTrack()) return t->PutEvent(ev);
    MIDITimedDataMsg eot(*last);
    eot.time = std::max(eot.time, ev.time);
    return t->SetEvent(t->num_events - 1, ev) && t->PutEvent(eot);
  }

  std::vector<int32_t> tracks_[16][128];
};
}  // namespace

bool CompressStartPause(MIDIMultiTrack* source, MIDIMultiTrack* destination, int32_t ignore_channel) {
  if (!Prepare(source, destination, source ? source->num_tracks : 0)) return false;
  MIDISequencer seq(source);
  seq.deliver_beat_markers = false;  // the beats are not copied
  seq.follow_track_states = false;
  if (!seq.GoToTime(0)) return false;
  uint32_t t;
  if (!seq.GetNextEventTime(&t)) return true;
  uint32_t next = 0, previous = 0, shift = 0;
  bool before = true;
  int32_t track;
  MIDITimedDataMsg ev;
  while (seq.GetNextEvent(&track, &ev)) {
    if (ev.service != 0) continue;
    if (ignore_channel >= 0 && ev.IsChannelMsg() && (ev.status & 0x0F) == ignore_channel) continue;
    t = ev.time;
    if (before) {
      if (previous < t) ++next;
      ev.time = next;
      previous = t;
      if (ev.IsNoteOn() && ev.byte2 > 0) {
        shift = t - next;
        before = false;
      }
    } else {
      ev.time = t - shift;
    }
    if (!PutInto(destination, track, ev)) return false;
  }
  return !seq.Failed();
}

bool ClipMultiTrack(MIDIMultiTrack* source, MIDIMultiTrack* destination, double seconds) {
  if (!Prepare(source, destination, source ? source->num_tracks : 0)) return false;
  double limit = seconds * 1000.0;
  MIDISequencer seq(source);
  // The beats are stepped over; each event's time is still the one a walk
  // through every beat marker computes just before the event.
  seq.deliver_beat_markers = false;
  seq.follow_track_states = false;
  if (!seq.GoToTimeMs(0)) return false;
  double ms;
  seq.StepOverBeats();
  if (!seq.GetNextEventTimeMs(&ms)) return !seq.Failed();
  SoundingNotes sounding;
  int32_t track;
  MIDITimedDataMsg ev;
  while (seq.GetNextEvent(&track, &ev)) {
    if (ev.service == 0) {
      if (!PutInto(destination, track, ev) || !sounding.Follow(track, ev)) return false;
      // The music ends here: the notes still sounding end with it.
      if (ms >= limit) return sounding.CloseAll(destination, ev.time);
    }
    seq.StepOverBeats();
    if (!seq.GetNextEventTimeMs(&ms)) break;
  }
  return !seq.Failed();
}

bool CollapseMultiTrack(MIDIMultiTrack* source, MIDIMultiTrack* destination) {
  if (!Prepare(source, destination, 1)) return false;
  MIDISequencer seq(source);
  seq.deliver_beat_markers = false;
  seq.follow_track_states = false;
  if (!seq.GoToZero()) return false;
  uint32_t last = 0;
  int32_t track;
  MIDITimedDataMsg ev;
  while (seq.GetNextEvent(&track, &ev)) {
    last = ev.time;
    if (ev.service != 0 || ev.IsEndOfTrack()) continue;
    if (!PutInto(destination, 0, ev)) return false;
  }
  if (seq.Failed()) return false;
  MIDITimedDataMsg eot;
  eot.SetEndOfTrack();
  eot.time = last;
  return PutInto(destination, 0, eot);
}

bool CollapseAndAssignTracks(MIDIMultiTrack* source, MIDIMultiTrack* destination) {
  if (!CollapseMultiTrack(source, destination)) return false;
  if (destination->num_tracks < 1) return false;
  return destination->AssignEventsToTracks(destination->tracks[0]);
}

double GetMultiTrackDurationSeconds(MIDIMultiTrack* multitrack) {
  if (!multitrack) return 0;
  MIDISequencer seq(multitrack);
  seq.follow_track_states = false;
  return seq.GetMusicDurationSeconds();
}

void ShiftLastEvents(MIDIMultiTrack* multitrack, int32_t track, uint32_t delta) {
  if (!multitrack || track < 0 || track >= multitrack->num_tracks || !multitrack->tracks[track]) return;
  MIDIEventTrack* t = multitrack->tracks[track];
  if (delta == 0 || t->num_events == 0) return;
  uint32_t last = t->GetEventAddress(t->num_events - 1)->time;
  for (int32_t i = t->num_events - 1; i >= 0 && t->GetEventAddress(i)->time == last; --i)
    t->GetEventAddress(i)->time = last + delta;
}

bool AppendSilentNoteOn(MIDIMultiTrack* multitrack, int32_t track, uint32_t delta) {
  if (!multitrack || track < 0 || track >= multitrack->num_tracks || !multitrack->tracks[track]) return false;
  MIDIEventTrack* t = multitrack->tracks[track];
  uint32_t last = t->num_events > 0 ? t->GetEventAddress(t->num_events - 1)->time : 0;
  MIDITimedDataMsg m;
  m.SetNoteOn(0, 0, 0);
  m.time = last + delta;
  return t->PutEvent(m);
}

bool MultiTrackToText(MIDIMultiTrack* multitrack, std::string* out) {
  if (!out) return false;
  out->clear();
  if (!multitrack) return true;
  char line[256];
  MIDISequencer seq(multitrack);
  seq.deliver_beat_markers = false;  // not listed; clock and time are counted all the same
  seq.follow_track_states = false;
  try {
    std::snprintf(line, sizeof line, "Clocks per beat  %d\n\n", multitrack->clocks_per_beat);
    *out += line;
    seq.GoToZero();  // a failure shows in Failed below
    int32_t track;
    MIDITimedDataMsg ev;
    char text[MSG_TEXT_BUFFER_SIZE];
    while (seq.GetNextEvent(&track, &ev)) {
      if (ev.IsBeatMarker()) continue;
      std::snprintf(line, sizeof line, "Track %d  Midi tick %u  Time msec %g  MSG %s\n", track, seq.GetCurrentClock(),
                    static_cast<double>(seq.GetCurrentTimeMs()), ev.MsgToText(text));
      *out += line;
    }
    *out += '\n';
  } catch (const std::bad_alloc&) {
    out->clear();
    return false;
  }
  if (seq.Failed()) out->clear();
  return !seq.Failed();
}

std::string MultiTrackToText(MIDIMultiTrack* multitrack) {
  std::string out;
  MultiTrackToText(multitrack, &out);
  return out;
}

std::string EventToText(const MIDITimedDataMsg& event) {
  char text[MSG_TEXT_BUFFER_SIZE];
  char line[256];
  std::snprintf(line, sizeof line, " Midi tick %u  MSG %s ", event.time, event.MsgToText(text));
  return line;
}

}  // namespace tonvera
