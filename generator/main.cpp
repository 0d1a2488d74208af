// accordgen: the accords generator.
#include "generator/accord_dialog.h"
#include "generator/app.h"
#include "generator/midi_out.h"

namespace {

// The program-wide objects exist before the entry point runs: the three
// dialog objects, then the exit handler that closes the MIDI output (exit
// handlers run in reverse, so the output closes before the dialogs go).
struct ProgramObjects {
  ProgramObjects() {
    initDialogObjects();
    registerMidiCloseAtExit();
  }
} programObjects;

}  // namespace

int main(int argc, char** argv) { return accordgenMain(argc, argv); }
