#include "midi/midi_utilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "midi/midi_file_read.h"
#include "midi/midi_file_write.h"
#include "midi/midi_memory.h"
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
// waiting, and is cleared once the file is known to be regular. Null with
// errno telling why (ENOMEM when the system or the C library had no memory).
FILE* OpenRegularFile(const char* path) {
  if (!path || !*path) {
    errno = ENOENT;
    return nullptr;
  }
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0 || fcntl(fd, F_SETFL, 0) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  FILE* f = error ? nullptr : fdopen(fd, "rb");
  if (!f) {
    if (!error) error = errno;
    close(fd);
    errno = error;
  }
  return f;
}

}  // namespace

bool ReadMidiFile(const char* path, MIDIMultiTrack* multitrack) {
  if (!multitrack) {
    errno = EINVAL;
    return false;
  }
  FILE* f = OpenRegularFile(path);
  if (!f) {
    const int error = errno;
    multitrack->ClearAndResize(0);
    errno = error;
    return false;
  }
  OpenFileReadStream stream(f);
  MIDIFileReadMultiTrack loader(multitrack);
  MIDIFileRead reader(&stream, &loader, 8192);
  // Tracks that cannot be made fail the read, however few events the file has.
  const bool made = multitrack->ClearAndResize(reader.ReadHeaderOnly());
  const bool ok = made && reader.Parse();
  const bool outOfMemory = !made || reader.out_of_memory || loader.out_of_memory;

  std::fclose(f);
  if (!ok) errno = outOfMemory ? ENOMEM : EINVAL;
  return ok;
}

int32_t GetNumTracksToWrite(const MIDIMultiTrack* multitrack) {
  if (!multitrack || multitrack->num_tracks < 1) return 0;
  return std::max<int32_t>(multitrack->GetNumTracksWithEvents(), 1);
}

bool WriteMidiFile(const MIDIMultiTrack* multitrack, const char* path, bool use_running_status) {
  const int32_t tracks = GetNumTracksToWrite(multitrack);
  if (!path || !*path || tracks < 1) {
    errno = EINVAL;
    return false;
  }
  MIDIFileWriteStreamReplacement stream;
  if (!stream.Open(path)) return false;
  MIDIFileWriteMultiTrack writer(multitrack, &stream);
  writer.writer.use_running_status = use_running_status;
  if (writer.Write(tracks, multitrack->clocks_per_beat)) return stream.Commit();
  // Refused memory is told apart from a failed write; a multitrack the writer refuses is EINVAL.
  int error = stream.Error() != 0 ? stream.Error() : EINVAL;
  if (writer.writer.MemoryRefused()) error = ENOMEM;
  stream.Abandon();
  errno = error;
  return false;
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

// The notes sounding at the current point of a walk, so that a note-off ends a note of its own
// track and the notes left at a cut are closed each on its own track.
//
// Every sounding note is a node in its channel and key's list, in the order struck, and on a
// stack of the nodes of its track, channel and key (newest on top), whose top a hash table
// finds. Each event then costs a bounded number of steps, however many notes are held.
class SoundingNotes {
 public:
  SoundingNotes() {
    std::fill(first_, first_ + kKeys, kNone);
    std::fill(last_, last_ + kKeys, kNone);
  }
  ~SoundingNotes() {
    MIDIFree(nodes_);
    MIDIFree(tops_);
  }
  SoundingNotes(const SoundingNotes&) = delete;
  SoundingNotes& operator=(const SoundingNotes&) = delete;

  // Takes a note-on (velocity above 0) or note-off (or note-on of velocity 0) into the list;
  // false when memory ran out.
  bool Follow(int32_t track, const MIDITimedDataMsg& ev) {
    if (!ev.IsChannelMsg()) return true;
    const bool on = ev.IsNoteOn() && ev.byte2 > 0;
    if (!on && !ev.IsNoteOn() && !ev.IsNoteOff()) return true;
    const int32_t key = (ev.status & 0x0F) << 7 | (ev.byte1 & 0x7F);
    if (on)
      Strike(track, key);
    else
      Release(track, key);
    return !failed_;
  }

  // Appends a note-off at `time` for every sounding note, on the track and
  // channel of its note-on; an end-of-track already there moves behind them.
  bool CloseAll(MIDIMultiTrack* mt, uint32_t time) {
    for (int32_t key = 0; key < kKeys; ++key) {
      for (int32_t n = first_[key]; n != kNone; n = nodes_[n].next) {
        MIDITimedDataMsg off;
        off.SetNoteOff(static_cast<uint8_t>(key >> 7), static_cast<uint8_t>(key & 0x7F), 0);
        off.time = time;
        if (!PutBeforeEndOfTrack(mt, nodes_[n].track, off)) return false;
      }
    }
    return true;
  }

 private:
  static constexpr int32_t kNone = -1;
  static constexpr int32_t kKeys = 16 * 128;  // channel << 7 | key

  struct Node {
    int32_t track;
    int32_t prev, next;  // in the channel and key's list; a free node's next is the next free one
    int32_t below;       // the node under it on its track's stack
  };
  // The top of the stack of one track, channel and key; id 0 marks an unused entry.
  struct Top {
    uint64_t id;
    int32_t node;
  };

  static uint64_t IdOf(int32_t track, int32_t key) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(track)) << 11 | static_cast<uint64_t>(key)) + 1;
  }

  void Strike(int32_t track, int32_t key) {
    Top* top = FindTop(IdOf(track, key), true);
    if (!top) return;
    if (free_ == kNone && !GrowNodes()) return;
    const int32_t n = free_;
    free_ = nodes_[n].next;
    nodes_[n] = Node{track, last_[key], kNone, top->node};
    if (last_[key] != kNone)
      nodes_[last_[key]].next = n;
    else
      first_[key] = n;
    last_[key] = n;
    top->node = n;
  }

  // Ends the newest note of this track, channel and key; when the track has none, the newest
  // of the channel and key on any track.
  void Release(int32_t track, int32_t key) {
    Top* top = FindTop(IdOf(track, key), false);
    int32_t n = top && top->node != kNone ? top->node : last_[key];
    if (n == kNone) return;
    Node& node = nodes_[n];
    if (node.track != track) top = FindTop(IdOf(node.track, key), false);  // the newest there too
    top->node = node.below;
    (node.prev != kNone ? nodes_[node.prev].next : first_[key]) = node.next;
    (node.next != kNone ? nodes_[node.next].prev : last_[key]) = node.prev;
    node.next = free_;
    free_ = n;
  }

  // The entry for id; with `add`, made when missing (null only when memory ran out).
  Top* FindTop(uint64_t id, bool add) {
    if (add && (used_ + 1) * 2 > capacity_ && !GrowTops()) return nullptr;
    if (capacity_ == 0) return nullptr;
    for (uint32_t i = Hash(id);; i = (i + 1) & (capacity_ - 1)) {
      if (tops_[i].id == id) return &tops_[i];
      if (tops_[i].id == 0) {
        if (!add) return nullptr;
        ++used_;
        tops_[i] = Top{id, kNone};
        return &tops_[i];
      }
    }
  }

  uint32_t Hash(uint64_t id) const {
    return static_cast<uint32_t>((id * 0x9E3779B97F4A7C15ull) >> 32) & (capacity_ - 1);
  }

  bool GrowTops() {
    const uint32_t capacity = capacity_ ? capacity_ * 2 : 64;
    if (capacity == 0 || capacity > (1u << 30)) return Fail();
    Top* tops = static_cast<Top*>(MIDIAllocate(sizeof(Top) * capacity));
    if (!tops) return Fail();
    std::fill(tops, tops + capacity, Top{0, kNone});
    Top* old = tops_;
    const uint32_t old_capacity = capacity_;
    tops_ = tops;
    capacity_ = capacity;
    for (uint32_t k = 0; k < old_capacity; ++k) {
      if (old[k].id == 0) continue;
      uint32_t i = Hash(old[k].id);
      while (tops_[i].id != 0) i = (i + 1) & (capacity_ - 1);
      tops_[i] = old[k];
    }
    MIDIFree(old);
    return true;
  }

  bool GrowNodes() {
    const int32_t size = num_nodes_ ? num_nodes_ * 2 : 64;
    if (size <= num_nodes_ || size > (1 << 28)) return Fail();
    Node* nodes = static_cast<Node*>(MIDIAllocate(sizeof(Node) * static_cast<size_t>(size)));
    if (!nodes) return Fail();
    if (num_nodes_ > 0) std::copy(nodes_, nodes_ + num_nodes_, nodes);
    for (int32_t n = num_nodes_; n < size; ++n) nodes[n].next = n + 1 < size ? n + 1 : kNone;
    MIDIFree(nodes_);
    nodes_ = nodes;
    free_ = num_nodes_;
    num_nodes_ = size;
    return true;
  }

  bool Fail() {
    failed_ = true;
    return false;
  }

  static bool PutBeforeEndOfTrack(MIDIMultiTrack* mt, int32_t track, const MIDITimedDataMsg& ev) {
    if (track < 0 || track >= mt->num_tracks || !mt->tracks[track]) return false;
    MIDIEventTrack* t = mt->tracks[track];
    MIDITimedDataMsg* last = t->num_events > 0 ? t->GetEventAddress(t->num_events - 1) : nullptr;
    if (!last || !last->IsEndOfTrack()) return t->PutEvent(ev);
    MIDITimedDataMsg eot(*last);
    eot.time = std::max(eot.time, ev.time);
    return t->SetEvent(t->num_events - 1, ev) && t->PutEvent(eot);
  }

  int32_t first_[kKeys];
  int32_t last_[kKeys];
  Node* nodes_ = nullptr;
  int32_t num_nodes_ = 0;
  int32_t free_ = kNone;
  Top* tops_ = nullptr;
  uint32_t capacity_ = 0;  // a power of two, or 0
  uint32_t used_ = 0;
  bool failed_ = false;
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

bool GetMultiTrackDurationSeconds(MIDIMultiTrack* multitrack, double* seconds) {
  *seconds = 0;
  if (!multitrack) return true;
  MIDISequencer seq(multitrack);
  seq.follow_track_states = false;
  *seconds = seq.GetMusicDurationSeconds();
  return !seq.Failed();
}

double GetMultiTrackDurationSeconds(MIDIMultiTrack* multitrack) {
  double seconds;
  GetMultiTrackDurationSeconds(multitrack, &seconds);
  return seconds;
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
    (void)seq.GoToZero();  // a failure shows in Failed below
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
