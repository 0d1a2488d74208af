#pragma once
// The keyboard program's objects and its dialog: the voice engine between the
// MIDI input and output, the accord generator and chain, and the dialog that
// shows and sets them. Everything here runs on the dialog thread except the
// input callback, which only calls into the engine.

#include <atomic>
#include <cstdint>
#include <string>

#include "keyboard/accord_generator.h"
#include "keyboard/voice_engine.h"
#include "platform/midi/midi_devices.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace keyboard {

// The program's own message: new display values are waiting in the engine.
inline constexpr std::uint32_t kDisplayMessage = platform::ui::kUser + 1;

inline constexpr const char16_t* kOutputFailure = u"Невозможно открыть устройство вывода";
inline constexpr const char16_t* kInputFailure = u"Невозможно открыть устройство ввода";

struct KeyboardApp {
  VoiceEngine engine;
  GeneratorState generator;
  PressSnapshot snapshot;
  AccordChain chain;
  bool editMode = false;
  bool chainMode = false;
  bool upDownsCreated = false;

  // Dialog thread only: the open devices.
  platform::midi::OutputHandle output = platform::midi::kNoHandle;
  platform::midi::InputHandle input = platform::midi::kNoHandle;

  // The dialog, stored once before the input opens; the input thread reads it
  // to post the display notification.
  std::atomic<std::uint32_t> dialogSerial{0};

  platform::ui::Window dialog() const { return platform::ui::Window(dialogSerial.load()); }
};

// Output and input (midi_io.cpp). A device below 0 takes the combo's selection.
bool openMidiOut(KeyboardApp& app, int device);
bool openMidiIn(KeyboardApp& app, int device);
// Only the swap of the engine's output happens under the engine lock; the
// reset, the 10 ms pause and the close follow outside it.
void closeMidiOut(KeyboardApp& app);
// Stops, resets and closes the input without holding the engine lock, so a
// callback in progress can finish; none runs after this returns.
void closeMidiIn(KeyboardApp& app);
void cachePatch(KeyboardApp& app);
// Selects the program in the instrument list, caches it and sends the program
// change on channels 0, 1 and 2.
void setProgram(KeyboardApp& app, int program);

// The dialog (keyboard_dialog.cpp).
platform::ui::Window createKeyboardDialog(KeyboardApp& app);
bool keyboardDialogProc(KeyboardApp& app, const platform::ui::Message& message);
void keyboardMessageBox(const char16_t* text);
// Press (1) or release (3) of the generated accord.
void requestAccordKey(KeyboardApp& app, int type);
void updatePanoramaRadio(KeyboardApp& app);
int readEditInt(KeyboardApp& app, int id);

// The display texts of the last placement, each as its static shows it.
struct DisplayTexts {
  std::u16string zero, left, middle, right, aver, max, total;
};
DisplayTexts formatDisplay(const DisplayValues& values);
// "3v1 accord notes: 0, 1, 2"
std::u16string accordLine(const GeneratorState& state);
// "Dissonance[interval] = 0[0], 22[1], ... 0[12], "
std::u16string indexedList(const char16_t* label, const std::int32_t* values, int count, bool withIndices);

// The message loop of the dialog with the hot keys, until the quit message. A
// message whose handling runs out of memory is reported and dropped, and the
// session goes on with the next one; the loop ends early only when not even the
// reserve can be had back.
void runMessageLoop(KeyboardApp& app, platform::ui::Window dialog);

// The entry point (keyboard_main.cpp): data files, dialog, caption, message
// loop with the hot keys; returns 0. Running out of memory at start-up is
// reported and ends the run; in a command it is reported and the session goes on.
int keyboardMain(KeyboardApp& app);
// The whole program: the memory reserve, the program-wide objects and
// keyboardMain, with a want of memory anywhere reported; returns 0.
int keyboardProgram();

}  // namespace keyboard
