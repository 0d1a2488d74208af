// The keyboard dialog (layout 101): initialisation, commands and the texts it shows.

#include <cstdint>
#include <new>
#include <string>

#include "base/dissonance.h"
#include "base/dual_string.h"
#include "base/gm_program_names.h"
#include "base/product.h"
#include "keyboard/control_ids.h"
#include "keyboard/keyboard_app.h"
#include "keyboard/weights.h"
#include "platform/core/desktop_open.h"
#include "platform/ui/message_box.h"

namespace keyboard {

namespace {

namespace ui = platform::ui;
using ui::ControlKind;

// Short names for the styles the table uses: push-like check boxes, the first radio of each group,
// and number-only edits.
constexpr std::uint32_t kPush = ui::kStylePushLike;
constexpr std::uint32_t kGroup = ui::kStyleGroup;
constexpr std::uint32_t kNumber = ui::kStyleNumber;

// Labels and frames have ids of their own above the program's controls.
const ui::ControlSpec kControls[] = {
    {ControlKind::StaticText, 3001, u"MIDI  Output Device", 10, 13, 160, 20, 0},
    {ControlKind::ComboBox, id::kOutputCombo, nullptr, 170, 10, 240, 24, 0},
    {ControlKind::StaticText, 3002, u"MIDI  Input Device", 10, 43, 160, 20, 0},
    {ControlKind::ComboBox, id::kInputCombo, nullptr, 170, 40, 240, 24, 0},
    {ControlKind::StaticText, 3003, u"General Midi Instrument", 10, 73, 160, 20, 0},
    {ControlKind::ComboBox, id::kInstrumentCombo, nullptr, 170, 70, 240, 24, 0},
    {ControlKind::StaticText, 3004, u"Max num voices", 10, 103, 110, 20, 0},
    {ControlKind::ComboBox, id::kMaxVoicesCombo, nullptr, 120, 100, 60, 24, 0},
    {ControlKind::StaticText, 3005, u"Transposition", 230, 103, 100, 20, 0},
    {ControlKind::ComboBox, id::kTranspositionCombo, nullptr, 340, 100, 70, 24, 0},
    {ControlKind::CheckBox, id::kAutoRePress, u"Auto rePress keys", 10, 132, 170, 26, kPush},
    {ControlKind::CheckBox, id::kSwapSpeakers, u"Swap left/right speakers", 230, 134, 180, 22, 0},

    {ControlKind::GroupBox, 3006, u"Panorame position`s number", 10, 166, 400, 52, 0},
    {ControlKind::RadioButton, id::kOnePoint, u"1 Point", 20, 188, 120, 22, kGroup},
    {ControlKind::RadioButton, id::kTwoPoints, u"2 Points", 150, 188, 120, 22, 0},
    {ControlKind::RadioButton, id::kThreePoints, u"3 Points", 280, 188, 120, 22, 0},
    {ControlKind::GroupBox, 3007, u"Voices panorame sort mode", 10, 222, 400, 52, 0},
    {ControlKind::RadioButton, id::kDontSort, u"Don`t sort", 20, 244, 120, 22, kGroup},
    {ControlKind::RadioButton, id::kIncreaseSort, u"Increase sort", 150, 244, 120, 22, 0},
    {ControlKind::RadioButton, id::kDecreaseSort, u"Decrease sort", 280, 244, 120, 22, 0},
    {ControlKind::GroupBox, 3008, u"Dissonances analysis mode:", 10, 278, 400, 52, 0},
    {ControlKind::RadioButton, id::kAverageMode, u"Average of all dissonances", 20, 300, 190, 22, kGroup},
    {ControlKind::RadioButton, id::kMaximumMode, u"Maximum of all dissonances", 210, 300, 195, 22, 0},

    {ControlKind::GroupBox, 3009, u"Dissonance thresholds", 10, 334, 400, 98, 0},
    {ControlKind::StaticText, 3010, u"All dissonance thresholds", 20, 355, 180, 20, 0},
    {ControlKind::ComboBox, id::kAllThresholdsCombo, nullptr, 200, 352, 60, 24, 0},
    {ControlKind::StaticText, 3011, u"Dissonance thresholds for 2...6 voices:", 20, 380, 300, 20, 0},
    {ControlKind::StaticText, 3012, u"2v", 20, 405, 22, 20, 0},
    {ControlKind::ComboBox, id::kThreshold2Combo, nullptr, 42, 402, 46, 24, 0},
    {ControlKind::StaticText, 3013, u"3v", 98, 405, 22, 20, 0},
    {ControlKind::ComboBox, id::kThreshold3Combo, nullptr, 120, 402, 46, 24, 0},
    {ControlKind::StaticText, 3014, u"4v", 176, 405, 22, 20, 0},
    {ControlKind::ComboBox, id::kThreshold4Combo, nullptr, 198, 402, 46, 24, ui::kStyleDisabled},
    {ControlKind::StaticText, 3015, u"5v", 254, 405, 22, 20, 0},
    {ControlKind::ComboBox, id::kThreshold5Combo, nullptr, 276, 402, 46, 24, ui::kStyleDisabled},
    {ControlKind::StaticText, 3016, u"6v", 332, 405, 22, 20, 0},
    {ControlKind::ComboBox, id::kThreshold6Combo, nullptr, 354, 402, 46, 24, ui::kStyleDisabled},

    {ControlKind::GroupBox, 3017, u"Dichotic placement", 420, 6, 370, 186, 0},
    {ControlKind::StaticText, id::kZeroText, u"Midi number of zero note = ", 430, 26, 350, 20, 0},
    {ControlKind::StaticText, id::kLeftNotes, u"Left:     ", 430, 49, 350, 20, 0},
    {ControlKind::StaticText, id::kMiddleNotes, u"Mid:     ", 430, 72, 350, 20, 0},
    {ControlKind::StaticText, id::kRightNotes, u"Right:  ", 430, 95, 350, 20, 0},
    {ControlKind::StaticText, id::kAverText, u"Aver: ", 430, 118, 350, 20, 0},
    {ControlKind::StaticText, id::kMaxText, u"Max: ", 430, 141, 350, 20, 0},
    {ControlKind::StaticText, id::kTotalText, u"Dichotic total dissonan\u0441e = ", 430, 164, 350, 20, 0},

    {ControlKind::GroupBox, 3018, u"Accord generator", 420, 196, 370, 236, 0},
    {ControlKind::StaticText, 3019, u"Midi number of zero note", 430, 219, 200, 20, 0},
    {ControlKind::Edit, id::kZeroNoteEdit, u"60", 680, 216, 100, 24, kNumber},
    {ControlKind::StaticText, 3020, u"Number of voices", 430, 246, 200, 20, 0},
    {ControlKind::Edit, id::kVoicesEdit, u"3", 680, 243, 100, 24, kNumber},
    {ControlKind::StaticText, 3021, u"Max accord's interval", 430, 273, 200, 20, 0},
    {ControlKind::Edit, id::kMaxIntervalEdit, u"11", 680, 270, 100, 24, kNumber},
    {ControlKind::StaticText, 3022, u"Accord's number", 430, 300, 200, 20, 0},
    {ControlKind::Edit, id::kAccordNumberEdit, u"1", 680, 297, 100, 24, kNumber},
    {ControlKind::StaticText, 3023, u"Index in accords chain", 430, 327, 200, 20, 0},
    {ControlKind::Edit, id::kChainIndexEdit, u"1", 680, 324, 100, 24, kNumber},
    {ControlKind::CheckBox, id::kChainMode, u"Number in accords chain", 430, 353, 180, 26, kPush},
    {ControlKind::StaticText, id::kMaxAccordNumber, u"Max accord's number", 430, 385, 350, 20, 0},
    {ControlKind::StaticText, id::kAccordNotes, u"Accord notes:", 430, 407, 350, 20, 0},

    {ControlKind::Edit, id::kWeightsEdit, nullptr, 10, 440, 780, 24, ui::kStyleReadOnly},
    {ControlKind::CheckBox, id::kGenerateAccord, u"Generate accord (or press Insert)", 10, 476, 240, 32, kPush},
    {ControlKind::CheckBox, id::kEditMode, u"Edit accord generator data", 260, 476, 210, 32, kPush},
    {ControlKind::PushButton, id::kHelp, u"HELP", 520, 476, 80, 32, 0},
    {ControlKind::PushButton, id::kWebSite, u"WEB SITE", 610, 476, 90, 32, 0},
    {ControlKind::PushButton, id::kClose, u"CLOSE", 710, 476, 80, 32, 0},
};

// The control count comes from the array's size, so rows can be added to kControls without
// touching it.
const ui::DialogLayout kLayout = {u"Ambitone Keyboard", 800, 520, kControls,
                                  static_cast<int>(sizeof kControls / sizeof kControls[0])};

ui::Control control(const KeyboardApp& app, int controlId) { return app.dialog().control(controlId); }

// The optional label goes before the number, so the label "n = " and 5 give "n = 5".
void setLabelNumber(KeyboardApp& app, int controlId, std::int32_t value, const char16_t* label = nullptr) {
  DualString text;
  if (label) text << label;
  text << value;
  control(app, controlId).setText(text.wide());
}

// A 64-bit variant for counts such as the binomial in showMaxAccordNumber, which can exceed the
// int range.
void setLabelNumber64(KeyboardApp& app, int controlId, std::int64_t value, const char16_t* label) {
  DualString text;
  text << label << value;
  control(app, controlId).setText(text.wide());
}

// The list holds first..last and the selection is the value's offset. For example, transposition
// -24..24 with value 0 selects index 24, and the command handler adds the offset back.
void fillRangeCombo(KeyboardApp& app, int controlId, int first, int last, int value) {
  ui::Control combo = control(app, controlId);
  for (int v = first; v <= last; ++v) {
    DualString text;
    text << static_cast<std::int32_t>(v);
    combo.addString(text.wide());
  }
  combo.setCurSel(value - first);
}

// Shows C(maxInterval, voices-1), the count of accords whose top interval is at most maxInterval.
// For example, interval 11 and 3 voices give 55, and a single voice gives 0.
void showMaxAccordNumber(KeyboardApp& app) {
  setLabelNumber64(app, id::kMaxAccordNumber, binomial(app.generator.maxInterval, app.generator.voices - 1),
                   u"Max accord's number = ");
}

void showAccordNotes(KeyboardApp& app) { control(app, id::kAccordNotes).setText(accordLine(app.generator)); }

// Releases and presses again so a held key sounds the generator's current accord at once. The
// press regenerates the notes from the state.
void rePressWhenSounding(KeyboardApp& app) {
  if (app.generator.keyState != Sounding) return;
  requestAccordKey(app, ReleaseRequested);
  requestAccordKey(app, PressRequested);
}

// The engine hands the values over once; when nothing new is waiting, the statics keep their
// texts.
void showDisplay(KeyboardApp& app) {
  DisplayValues values = app.engine.takeDisplay();
  if (!values.valid) return;
  DisplayTexts texts = formatDisplay(values);
  control(app, id::kZeroText).setText(texts.zero);
  control(app, id::kLeftNotes).setText(texts.left);
  control(app, id::kMiddleNotes).setText(texts.middle);
  control(app, id::kRightNotes).setText(texts.right);
  control(app, id::kAverText).setText(texts.aver);
  control(app, id::kMaxText).setText(texts.max);
  control(app, id::kTotalText).setText(texts.total);
}

// The accord of the chain entry the index edit names. An index outside
// 1..count (or an empty chain) changes nothing.
void chainStep(KeyboardApp& app) {
  int index = readEditInt(app, id::kChainIndexEdit);
  if (index < 1 || index > app.chain.count) return;
  // Voices are set before the number, so the accord is generated with the chain's voice count and
  // the shown maximum matches it.
  app.generator.voices = limitVoices(app.chain.voices);
  setLabelNumber(app, id::kVoicesEdit, app.generator.voices);
  showMaxAccordNumber(app);
  // The edit is 1-based, so index 1 names numbers[0].
  app.generator.accordNumber = app.chain.numbers[index - 1];
  setLabelNumber(app, id::kAccordNumberEdit, app.generator.accordNumber);
  generateAccord(app.generator);
  rePressWhenSounding(app);  // before the line, as for a typed accord number
  showAccordNotes(app);
}

void setThresholdCombos(KeyboardApp& app, int selection) {
  static constexpr int kCombos[] = {id::kThreshold2Combo, id::kThreshold3Combo, id::kThreshold4Combo,
                                    id::kThreshold5Combo, id::kThreshold6Combo};
  for (int i = 0; i < 5; ++i) {
    app.engine.setThreshold(i + 2, selection);
    control(app, kCombos[i]).setCurSel(selection);
  }
}

bool isChecked(const KeyboardApp& app, int controlId) { return control(app, controlId).check() != 0; }

void initKeyboardDialog(KeyboardApp& app) {
  namespace midi = platform::midi;
  // Both device lists are filled before the last device of each is opened, so the selection set
  // after opening names an existing entry.
  ui::Control outputs = control(app, id::kOutputCombo);
  for (int d = 0; d < midi::outputCount(); ++d) outputs.addString(midi::outputName(d));
  ui::Control inputs = control(app, id::kInputCombo);
  for (int d = 0; d < midi::inputCount(); ++d) inputs.addString(midi::inputName(d));

  const EngineSettings settings = app.engine.settings();
  // Max voices offers only 2 and 3, and the all-thresholds combo starts at the 3-voice threshold.
  fillRangeCombo(app, id::kMaxVoicesCombo, 2, 3, settings.maxVoices);
  fillRangeCombo(app, id::kTranspositionCombo, -24, 24, settings.transposition);
  fillRangeCombo(app, id::kAllThresholdsCombo, 0, 30, settings.thresholds[3]);
  fillRangeCombo(app, id::kThreshold2Combo, 0, 30, settings.thresholds[2]);
  fillRangeCombo(app, id::kThreshold3Combo, 0, 30, settings.thresholds[3]);
  fillRangeCombo(app, id::kThreshold4Combo, 0, 30, settings.thresholds[4]);
  fillRangeCombo(app, id::kThreshold5Combo, 0, 30, settings.thresholds[5]);
  fillRangeCombo(app, id::kThreshold6Combo, 0, 30, settings.thresholds[6]);

  control(app, id::kWeightsEdit)
      .setText(indexedList(u"Dissonance[interval] = ", DissonanceTable.weights, kWeightCount, true));

  // The engine's panorama, sort and analysis defaults are set here, and each radio group is
  // checked to match them.
  app.engine.setPanoramaPoints(kThreePoints);
  updatePanoramaRadio(app);
  app.engine.setSortMode(Increase);
  ui::checkRadioButton(app.dialog(), id::kDontSort, id::kDecreaseSort, id::kIncreaseSort);
  app.engine.setAnalysisMode(Maximum);
  ui::checkRadioButton(app.dialog(), id::kAverageMode, id::kMaximumMode, id::kMaximumMode);

  // The instrument list is filled before setProgram selects the engine's program in it, which
  // happens after the output is open.
  ui::Control instruments = control(app, id::kInstrumentCombo);
  for (int p = 0; p < kGmProgramCount; ++p) instruments.addString(GmProgramNames[p]);

  const int lastInput = midi::inputCount() - 1;
  openMidiIn(app, lastInput);
  inputs.setCurSel(lastInput);
  const int lastOutput = midi::outputCount() - 1;
  openMidiOut(app, lastOutput);
  outputs.setCurSel(lastOutput);

  setProgram(app, app.engine.program());

  app.engine.setAutoRePress(false);
  app.engine.setSwapSpeakers(false);
  app.editMode = false;
  app.chainMode = false;
  // Every check box starts unchecked, matching the engine flags and mode flags just reset.
  for (int box : {id::kAutoRePress, id::kSwapSpeakers, id::kEditMode, id::kChainMode})
    control(app, box).setCheck(0);

  GeneratorState& g = app.generator;
  const int zeroNote = g.zeroNote, voices = g.voices, maxInterval = g.maxInterval, number = g.accordNumber;
  setLabelNumber(app, id::kZeroNoteEdit, zeroNote);
  setLabelNumber(app, id::kVoicesEdit, voices);
  setLabelNumber(app, id::kMaxIntervalEdit, maxInterval);
  setLabelNumber(app, id::kAccordNumberEdit, number);

  // The up-downs are created only once, even if the dialog is initialised again. The voices range
  // 1..6 matches limitVoices and the zero note range 0..127 matches MIDI notes.
  if (!app.upDownsCreated) {
    app.upDownsCreated = true;
    const std::uint32_t style = ui::kStyleAlignLeft | ui::kStyleNoThousands;
    ui::createUpDown(app.dialog(), {id::kAccordNumberUpDown, id::kAccordNumberEdit, 1, 32767, g.accordNumber, style});
    ui::createUpDown(app.dialog(), {id::kVoicesUpDown, id::kVoicesEdit, 1, 6, g.voices, style});
    ui::createUpDown(app.dialog(), {id::kZeroNoteUpDown, id::kZeroNoteEdit, 0, 127, g.zeroNote, style});
    ui::createUpDown(app.dialog(),
                     {id::kMaxIntervalUpDown, id::kMaxIntervalEdit, 1, 127, g.maxInterval, ui::kStyleAlignLeft});
    // The chain index runs from 1 to the chain's count, so the chain must be read before the
    // dialog is made.
    ui::createUpDown(app.dialog(), {id::kChainIndexUpDown, id::kChainIndexEdit, 1, app.chain.count, 1, style});
  }

  // The first accord is generated here so the notes line matches the edits from the start.
  generateAccord(app.generator);
  showAccordNotes(app);
}

// The display notification of the input thread: one post until the dialog
// has taken the values. A post refused for want of memory is not made (the
// input thread has no one to report to); the next placement posts again.
bool postDisplay(void* context) {
  auto* app = static_cast<KeyboardApp*>(context);
  try {
    ui::postMessage(app->dialog(), kDisplayMessage);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

// Shown without an owner window, with only an OK button.
void keyboardMessageBox(const char16_t* text) { ui::messageBox(ui::Window(), text, u"MBox", platform::MB_OK); }

int readEditInt(KeyboardApp& app, int controlId) {
  std::u16string text = control(app, controlId).text();
  // Text longer than 1024 characters is cut before parsing, and only the leading number is read.
  if (text.size() > 1024) text.resize(1024);
  DualString rest(text);
  std::int32_t value = 0;
  rest >> value;
  return value;
}

void updatePanoramaRadio(KeyboardApp& app) {
  int points = app.engine.settings().panoramaPoints;
  // Any point count other than 1 or 2 checks the three-point radio.
  int checked = points == 1 ? id::kOnePoint : points == 2 ? id::kTwoPoints : id::kThreePoints;
  ui::checkRadioButton(app.dialog(), id::kOnePoint, id::kThreePoints, checked);
}

void requestAccordKey(KeyboardApp& app, int type) {
  // The result is dropped: a refused request leaves the key state as it was.
  keyboard::requestAccordKey(app.generator, app.snapshot, app.engine, type);
}

ui::Window createKeyboardDialog(KeyboardApp& app) {
  // The notifier is installed before the dialog exists. The input only opens during
  // initialisation, after the serial has been stored.
  app.engine.setNotifier({&postDisplay, &app});
  return ui::createDialog(kLayout, [&app](const ui::Message& m) { return keyboardDialogProc(app, m); });
}

bool keyboardDialogProc(KeyboardApp& app, const ui::Message& m) {
  if (m.type == ui::kInitDialog) {
    // Stored once, before the input can call back.
    app.dialogSerial.store(m.window.serial());
    initKeyboardDialog(app);
    return true;
  }
  if (m.type == kDisplayMessage) {
    showDisplay(app);
    return true;
  }
  if (m.type != ui::kCommand) return false;

  // Most combos act on a confirmed selection and edits on a text change. Other notification codes
  // of the same control pass through.
  const bool selEndOk = m.code == ui::kSelEndOk;
  const bool editChange = m.code == ui::kEditChange;
  GeneratorState& g = app.generator;
  switch (m.id) {
    case id::kCancel:
    case id::kClose:
      // The input closes first, so no input callback is still running into the engine when the
      // output closes.
      closeMidiIn(app);
      closeMidiOut(app);
      ui::postQuitMessage();
      return true;
    case id::kOutputCombo:
      if (selEndOk) {
        // The old output closes before the newly selected device opens; the combo index serves as
        // the device number.
        closeMidiOut(app);
        openMidiOut(app, control(app, id::kOutputCombo).curSel());
      }
      return false;
    case id::kInputCombo:
      if (selEndOk) {
        closeMidiIn(app);
        openMidiIn(app, control(app, id::kInputCombo).curSel());
      }
      return false;
    case id::kInstrumentCombo:
      // The instrument follows every selection change, not only a confirmed one.
      if (m.code == ui::kSelChange) setProgram(app, control(app, id::kInstrumentCombo).curSel());
      return false;
    case id::kMaxVoicesCombo:
      // The max voices list starts at 2 and the transposition list at -24, so the offsets are
      // added back. Index 0 gives 2 voices, and index 24 gives no transposition.
      if (selEndOk) app.engine.setMaxVoices(control(app, m.id).curSel() + 2);
      return false;
    case id::kTranspositionCombo:
      if (selEndOk) app.engine.setTransposition(control(app, m.id).curSel() - 24);
      return false;
    case id::kAllThresholdsCombo:
      if (selEndOk) setThresholdCombos(app, control(app, m.id).curSel());
      return false;
    case id::kThreshold2Combo:
    case id::kThreshold3Combo:
    case id::kThreshold4Combo:
    case id::kThreshold5Combo:
    case id::kThreshold6Combo:
      if (selEndOk) {
        // Thresholds 2 and 3 have separate ids; 4..6 follow from consecutive ids, so
        // kThreshold6Combo gives 6.
        int index = m.id == id::kThreshold2Combo   ? 2
                    : m.id == id::kThreshold3Combo ? 3
                                                   : m.id - id::kThreshold4Combo + 4;
        app.engine.setThreshold(index, control(app, m.id).curSel());
      }
      return false;
    case id::kAutoRePress:
      app.engine.setAutoRePress(isChecked(app, m.id));
      return true;
    case id::kOnePoint:
    case id::kTwoPoints:
    case id::kThreePoints:
      // The point count is the radio's place in its group, 1..3.
      app.engine.setPanoramaPoints(m.id - id::kOnePoint + 1);
      return true;
    case id::kDontSort:
      app.engine.setSortMode(DontSort);
      return true;
    case id::kIncreaseSort:
      app.engine.setSortMode(Increase);
      return true;
    case id::kDecreaseSort:
      app.engine.setSortMode(Decrease);
      return true;
    case id::kAverageMode:
      app.engine.setAnalysisMode(Average);
      return true;
    case id::kMaximumMode:
      app.engine.setAnalysisMode(Maximum);
      return true;
    case id::kZeroNoteEdit:
      // The zero note is reread only on a text change, but any notification re-presses a held key
      // so the accord moves with it.
      if (editChange) g.zeroNote = readEditInt(app, m.id);
      rePressWhenSounding(app);
      return false;
    case id::kVoicesEdit:
      if (editChange) {
        // For example, typing 9 gives 6 voices: the edit is rewritten to 6 and this call returns,
        // and the rewrite's own notification then generates the accord.
        const int typed = readEditInt(app, m.id);
        g.voices = limitVoices(typed);
        // A number outside 1..6 is replaced by the one used; its nested change
        // notification shows the accord. An emptied edit is left to be typed into.
        if (typed != g.voices && !control(app, m.id).text().empty()) {
          setLabelNumber(app, m.id, g.voices);
          return false;
        }
      }
      // Any other notification of this edit also regenerates the accord and refreshes both lines.
      generateAccord(g);
      showAccordNotes(app);
      showMaxAccordNumber(app);
      return false;
    case id::kMaxIntervalEdit:
      if (editChange) {
        // The max interval is not limited and changes only the shown maximum number, not the
        // accord.
        g.maxInterval = readEditInt(app, m.id);
        showMaxAccordNumber(app);
      }
      return false;
    case id::kAccordNumberEdit:
      if (editChange) g.accordNumber = readEditInt(app, m.id);
      // The accord is regenerated on any notification, even when the number was not reread.
      generateAccord(g);
      // The new accord sounds before its line is made: a line that runs out of
      // memory leaves the held key sounding the accord the generator holds.
      rePressWhenSounding(app);
      showAccordNotes(app);
      return false;
    case id::kChainIndexEdit:
      // Outside chain mode the index edit only holds its text; entering chain mode reads it.
      if (editChange && app.chainMode) chainStep(app);
      return true;
    case id::kGenerateAccord:
      // The push-like box presses while checked and releases when unchecked; a request in the
      // wrong key state is ignored.
      requestAccordKey(app, isChecked(app, m.id) ? PressRequested : ReleaseRequested);
      return true;
    case id::kEditMode:
      app.editMode = isChecked(app, m.id);
      return true;
    case id::kSwapSpeakers:
      app.engine.setSwapSpeakers(isChecked(app, m.id));
      return true;
    case id::kHelp:
      platform::openWithDesktop(u"help.txt", u"");
      return false;
    case id::kWebSite:
      platform::openWithDesktop(kProductWebPage, u"");
      return false;
    case id::kChainMode:
      app.chainMode = isChecked(app, m.id);
      // Turning chain mode on loads the accord at the current index at once.
      if (app.chainMode) chainStep(app);
      return true;
    default:
      return false;
  }
}

// ---- texts ----

namespace {

// Notes are shown relative to the zero note, so zero 60 with notes 64 and 67 gives "4, 7" after
// the label.
std::u16string noteList(const char16_t* label, const int* notes, int count, int zero) {
  DualString text;
  text << label;
  for (int i = 0; i < count; ++i) {
    if (i) text << u", ";
    text << static_cast<std::int32_t>(notes[i] - zero);
  }
  return text.wide();
}

std::u16string labelled(const char16_t* label, std::int32_t value) {
  DualString text;
  text << label << value;
  return text.wide();
}

}  // namespace

// Each text repeats the label its static was created with, so the statics keep their captions when
// values arrive.
DisplayTexts formatDisplay(const DisplayValues& v) {
  DisplayTexts t;
  t.zero = labelled(u"Midi number of zero note = ", v.zero);
  t.left = noteList(u"Left:     ", v.left, v.leftCount, v.zero);
  t.middle = noteList(u"Mid:     ", v.middle, v.middleCount, v.zero);
  t.right = noteList(u"Right:  ", v.right, v.rightCount, v.zero);
  t.aver = labelled(u"Aver: ", v.aver);
  t.max = labelled(u"Max: ", v.max);
  t.total = labelled(u"Dichotic total dissonan\u0441e = ", v.total);
  return t;
}

std::u16string accordLine(const GeneratorState& state) {
  DualString text;
  text << static_cast<std::int32_t>(state.voices) << u'v' << static_cast<std::int32_t>(state.accordNumber)
       << u" accord notes: ";
  // The voices figure is printed as stored, but the note count is limited to 1..6, so the notes
  // array is never read past its end.
  const int voices = limitVoices(state.voices);
  for (int i = 0; i < voices; ++i) {
    if (i) text << u", ";
    text << static_cast<std::int32_t>(state.notes[i]);
  }
  return text.wide();
}

std::u16string indexedList(const char16_t* label, const std::int32_t* values, int count, bool withIndices) {
  DualString text;
  text << label;
  for (int i = 0; i < count; ++i) {
    if (i) text << u", ";
    text << values[i];
    // With indices, each value is followed by its index in brackets, and the whole list ends in a
    // space, giving "0[0], 22[1] ".
    if (withIndices) text << u'[' << static_cast<std::int32_t>(i) << u']';
  }
  text << u' ';
  return text.wide();
}

}  // namespace keyboard
