// Standard MIDI File reader on arbitrary bytes, storing into a multitrack; what
// it read is then walked with the sequencer and written back, so every stored
// event is one the rest of the library can take.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "midi/midi_file_read.h"
#include "midi/midi_file_write.h"
#include "midi/midi_sequencer.h"
#include "midi/midi_utilities.h"

namespace {

class BytesIn : public tonvera::MIDIFileReadStream {
 public:
  BytesIn(const uint8_t* d, size_t n) : data(d), size(n) {}
  void Rewind() override { pos = 0; }
  int ReadChar() override { return pos < size ? data[pos++] : -1; }
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

class NullOut : public tonvera::MIDIFileWriteStream {
 public:
  int Seek(long offset, int) override { return offset < 0 ? -1 : 0; }
  int WriteChar(int) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tonvera;
  BytesIn in(data, size);
  MIDIMultiTrack mt;
  MIDIFileReadMultiTrack loader(&mt);
  MIDIFileRead reader(&in, &loader, 8192);
  mt.ClearAndResize(reader.ReadHeaderOnly());
  reader.Parse();

  {
    MIDISequencer seq(&mt);
    (void)seq.GoToZero();  // a failed walk only ends the loop below early
    int track;
    MIDITimedDataMsg ev;
    char text[MSG_TEXT_BUFFER_SIZE];
    // The first items one at a time, beat markers among them (enough for
    // several measures and tempo or meter changes; the whole walks below cover
    // the rest), then positioning and a whole walk that steps over the beats.
    for (int n = 0; n < 1000 && seq.GetNextEvent(&track, &ev); ++n) ev.MsgToText(text);
    // The file may end before them; only that nothing breaks counts here.
    (void)seq.GoToMeasure(3, 1);
    (void)seq.GoToTimeMs(1500.0f);
    seq.GetMusicDurationSeconds();
  }
  {
    MIDIMultiTrack a, b, c;
    CompressStartPause(&mt, &a, 9);
    ClipMultiTrack(&a, &b, 2.5);
    CollapseAndAssignTracks(&b, &c);
    MultiTrackToText(&c);
    GetMultiTrackDurationSeconds(&mt);
  }

  NullOut out;
  MIDIFileWriteMultiTrack writer(&mt, &out);
  writer.Write(mt.GetNumTracksWithEvents(), mt.clocks_per_beat);
  return 0;
}
