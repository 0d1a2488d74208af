#include "midi/midi_utilities.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "midi/midi_file_read.h"
#include "midi/midi_file_write.h"
#include "midi/midi_sequencer.h"

namespace tonvera {

bool ReadMidiFile(const char* path, MIDIMultiTrack* multitrack) {
  if (!multitrack) return false;
  MIDIFileReadStreamFile stream(path);
  MIDIFileReadMultiTrack loader(multitrack);
  MIDIFileRead reader(&stream, &loader, 8192);
  multitrack->ClearAndResize(reader.ReadHeaderOnly());
  return reader.Parse();
}

namespace {

// Writes the multitrack to an open file; false when any write, the flush or the close failed.
bool WriteToFile(const MIDIMultiTrack* multitrack, FILE* f, bool use_running_status) {
  MIDIFileWriteStreamFile stream(f);
  MIDIFileWriteMultiTrack writer(multitrack, &stream);
  writer.writer.use_running_status = use_running_status;
  bool ok = writer.Write(multitrack->GetNumTracksWithEvents(), multitrack->clocks_per_beat);
  if (std::fflush(f) != 0 || std::ferror(f)) ok = false;
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

}  // namespace

bool WriteMidiFile(const MIDIMultiTrack* multitrack, const char* path, bool use_running_status) {
  if (!multitrack || !path || !*path) return false;
  // A link, a device or a pipe is written through in place; so is a file in a
  // folder where no temporary file can be made.
  struct stat st;
  bool in_place = lstat(path, &st) == 0 && !S_ISREG(st.st_mode);
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = in_place ? -1 : mkstemp(temp.data());
  if (fd < 0) {
    FILE* f = std::fopen(path, "wb");
    return f && WriteToFile(multitrack, f, use_running_status);
  }
  // The new file gets the permissions a plain create would give it.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    std::remove(temp.c_str());
    return false;
  }
  bool ok = WriteToFile(multitrack, f, use_running_status);
  if (ok && std::rename(temp.c_str(), path) != 0) ok = false;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

namespace {
// Clears and resizes the destination to the source's tracks and copies its time base.
bool Prepare(MIDIMultiTrack* source, MIDIMultiTrack* destination, int32_t num_tracks) {
  if (!source || !destination || source == destination) return false;
  destination->ClearAndResize(num_tracks);
  destination->clocks_per_beat = source->clocks_per_beat;
  return true;
}

void PutInto(MIDIMultiTrack* mt, int32_t track, const MIDITimedDataMsg& ev) {
  if (track >= 0 && track < mt->num_tracks && mt->tracks[track]) mt->tracks[track]->PutEvent(ev);
}
}  // namespace

void CompressStartPause(MIDIMultiTrack* source, MIDIMultiTrack* destination, int32_t ignore_channel) {
  if (!Prepare(source, destination, source ? source->num_tracks : 0)) return;
  MIDISequencer seq(source);
  seq.GoToTime(0);
  uint32_t t;
  if (!seq.GetNextEventTime(&t)) return;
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
    PutInto(destination, track, ev);
  }
}

void ClipMultiTrack(MIDIMultiTrack* source, MIDIMultiTrack* destination, double seconds) {
  if (!Prepare(source, destination, source ? source->num_tracks : 0)) return;
  double limit = seconds * 1000.0;
  MIDISequencer seq(source);
  seq.GoToTimeMs(0);
  double ms;
  if (!seq.GetNextEventTimeMs(&ms)) return;
  int32_t track;
  MIDITimedDataMsg ev;
  while (seq.GetNextEvent(&track, &ev)) {
    if (ev.service == 0) {
      PutInto(destination, track, ev);
      if (ms >= limit) break;
    }
    if (!seq.GetNextEventTimeMs(&ms)) break;
  }
}

void CollapseMultiTrack(MIDIMultiTrack* source, MIDIMultiTrack* destination) {
  if (!Prepare(source, destination, 1)) return;
  MIDISequencer seq(source);
  seq.GoToZero();
  uint32_t last = 0;
  int32_t track;
  MIDITimedDataMsg ev;
  while (seq.GetNextEvent(&track, &ev)) {
    last = ev.time;
    if (ev.service != 0 || ev.IsEndOfTrack()) continue;
    PutInto(destination, 0, ev);
  }
  MIDITimedDataMsg eot;
  eot.SetEndOfTrack();
  eot.time = last;
  PutInto(destination, 0, eot);
}

bool CollapseAndAssignTracks(MIDIMultiTrack* source, MIDIMultiTrack* destination) {
  CollapseMultiTrack(source, destination);
  if (!destination || destination == source || destination->num_tracks < 1) return false;
  return destination->AssignEventsToTracks(destination->tracks[0]);
}

double GetMultiTrackDurationSeconds(MIDIMultiTrack* multitrack) {
  if (!multitrack) return 0;
  MIDISequencer seq(multitrack);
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

std::string MultiTrackToText(MIDIMultiTrack* multitrack) {
  std::string out;
  if (!multitrack) return out;
  char line[256];
  std::snprintf(line, sizeof line, "Clocks per beat  %d\n\n", multitrack->clocks_per_beat);
  out += line;
  MIDISequencer seq(multitrack);
  seq.GoToZero();
  int32_t track;
  MIDITimedDataMsg ev;
  char text[MSG_TEXT_BUFFER_SIZE];
  while (seq.GetNextEvent(&track, &ev)) {
    if (ev.IsBeatMarker()) continue;
    std::snprintf(line, sizeof line, "Track %d  Midi tick %u  Time msec %g  MSG %s\n", track, seq.GetCurrentClock(),
                  static_cast<double>(seq.GetCurrentTimeMs()), ev.MsgToText(text));
    out += line;
  }
  out += '\n';
  return out;
}

std::string EventToText(const MIDITimedDataMsg& event) {
  char text[MSG_TEXT_BUFFER_SIZE];
  char line[256];
  std::snprintf(line, sizeof line, " Midi tick %u  MSG %s ", event.time, event.MsgToText(text));
  return line;
}

}  // namespace tonvera
