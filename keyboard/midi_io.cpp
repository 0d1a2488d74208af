// MIDI output and input of the keyboard.

#include <cstdint>

#include "keyboard/control_ids.h"
#include "keyboard/keyboard_app.h"
#include "platform/core/clock.h"

namespace keyboard {

namespace {

namespace midi = platform::midi;

void sendToDevice(void* context, std::uint32_t message) {
  midi::sendShortMessage(static_cast<midi::OutputHandle>(reinterpret_cast<std::uintptr_t>(context)), message);
}

MidiSink sinkOf(midi::OutputHandle handle) {
  return {&sendToDevice, reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle))};
}

// The input callback, on the MIDI layer's thread: only the engine is touched.
void midiInCallback(std::uint32_t message, std::uint32_t /*timeMs*/, void* context) {
  static_cast<VoiceEngine*>(context)->handleInput(message);
}

int comboSelection(const KeyboardApp& app, int comboId) { return app.dialog().control(comboId).curSel(); }

}  // namespace

void cachePatch(KeyboardApp& app) {
  if (app.output == midi::kNoHandle) return;
  std::uint16_t patches[128] = {};
  int program = app.engine.program();
  if (program >= 0 && program < 128) patches[program] = 0xFFFF;  // every channel
  midi::cachePatches(app.output, 0, patches);
}

bool openMidiOut(KeyboardApp& app, int device) {
  app.output = midi::kNoHandle;
  if (device < 0) device = comboSelection(app, id::kOutputCombo);
  midi::OutputHandle handle = midi::kNoHandle;
  if (!midi::openOutput(device, handle)) {
    keyboardMessageBox(kOutputFailure);
    return false;
  }
  app.output = handle;
  cachePatch(app);
  app.engine.swapOutput(sinkOf(handle));
  return true;
}

bool openMidiIn(KeyboardApp& app, int device) {
  app.input = midi::kNoHandle;
  if (device < 0) device = comboSelection(app, id::kInputCombo);
  midi::InputHandle handle = midi::kNoHandle;
  if (!midi::openInput(device, &midiInCallback, &app.engine, handle)) {
    keyboardMessageBox(kInputFailure);
    return false;
  }
  // An input that cannot start (its thread refused) cannot be used: it fails as an open does.
  if (!midi::startInput(handle)) {
    midi::closeInput(handle);
    keyboardMessageBox(kInputFailure);
    return false;
  }
  app.input = handle;
  return true;
}

void closeMidiOut(KeyboardApp& app) {
  if (app.output == midi::kNoHandle) return;
  // After the swap no sender can reach the old handle any more.
  app.engine.swapOutput({});
  midi::resetOutput(app.output);
  platform::sleepMilliseconds(10);
  midi::closeOutput(app.output);
  app.output = midi::kNoHandle;
}

void closeMidiIn(KeyboardApp& app) {
  if (app.input == midi::kNoHandle) return;
  midi::stopInput(app.input);
  midi::resetInput(app.input);
  midi::closeInput(app.input);
  app.input = midi::kNoHandle;
}

void setProgram(KeyboardApp& app, int program) {
  if (program < 0 || program >= 128) return;
  app.dialog().control(id::kInstrumentCombo).setCurSel(program);
  app.engine.setProgram(program);
  cachePatch(app);
  app.engine.sendProgramChanges();
}

}  // namespace keyboard
