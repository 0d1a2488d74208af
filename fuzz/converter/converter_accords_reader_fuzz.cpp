#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "converter/accords_document.h"
#include "converter/accords_to_midi.h"
#include "midi/midi_multitrack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AccordsDocument document;
  if (!parseAccordsBytes(document, data, size)) return 0;
  std::u16string text;
  formatAccordsDocument(document, text, 2, true, 1);
  // A document that was read converts to MIDI; keep the work bounded for long inputs.
  if (document.line_count <= 2000) {
    static std::FILE* quiet = std::freopen("/dev/null", "w", stdout);  // the conversion's console lines
    (void)quiet;
    tonvera::MIDIMultiTrack multitrack(1, true);
    DaccordsToMidi(&multitrack, document, {.head = true, .line_numbers = true, .comment_mode = 1});
  }
  return 0;
}
