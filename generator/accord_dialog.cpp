/*
 * Keeps the three program-wide dialog objects in a fixed table and implements the AccordDialog
 * methods that bind control tables to a window and then read or display control state.
 * initDialogObjects must run before dialogObject, currentDialog or mainDialog, which dereference
 * their table slot with no null check. setCurrentDialog chooses the slot that currentDialog and
 * setFileCaption act on. Binding copies each control table into the dialog's FixedArrays and
 * initialises every entry against the dialog's window. The readers then find controls by slider,
 * combo or edit index or by check box id. The shared voiceEditing state is toggled or advanced by
 * whichever dialog runs switchVoices or cyclePan.
 */
#include "generator/accord_dialog.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "base/dual_string.h"
#include "generator/control_ids.h"
#include "generator/sequence_edit.h"

VoiceEditingState voiceEditing;

namespace {

// Never reset, so each AccordDialog ever built takes the next number: the first three get 0, 1, 2,
// and a rebuild after destroyDialogObjects continues from 3.
int instanceCounter = 0;
int currentIndex = 0;
// Slots stay null until initDialogObjects fills them; the accessors below dereference them
// unchecked.
AccordDialog* dialogs[kDialogCount] = {};
bool exitRegistered = false;

}  // namespace

// --- program-wide objects ---

void initDialogObjects() {
  // Fills only empty slots, so a repeated call builds no second set; the exit hook is registered
  // only once, through exitRegistered.
  for (int i = 0; i < kDialogCount; ++i) {
    if (dialogs[i] == nullptr) dialogs[i] = new AccordDialog();
  }
  if (!exitRegistered) {
    exitRegistered = true;
    std::atexit(destroyDialogObjects);
  }
}

void destroyDialogObjects() {
  // Deletes in the order 2, 1, 0 and nulls each slot, so a repeated call only deletes null
  // pointers, which does nothing.
  for (int i = kDialogCount - 1; i >= 0; --i) {
    delete dialogs[i];
    dialogs[i] = nullptr;
  }
}

AccordDialog& dialogObject(int index) { return *dialogs[index]; }
AccordDialog& currentDialog() { return *dialogs[currentIndex]; }
AccordDialog& mainDialog() { return *dialogs[0]; }
int currentDialogIndex() { return currentIndex; }
// No range check: index must be 0..kDialogCount-1, and that slot must be filled before
// currentDialog is called.
void setCurrentDialog(int index) { currentIndex = index; }

// State 1 gives 0.4 and state 2 gives 0.1; 0 and every other value give full velocity, 1.0.
double velocityFactor(int muteState) {
  switch (muteState) {
    case 1: return 0.4;
    case 2: return 0.1;
    default: return 1.0;
  }
}

// --- ControlDialog ---

void ControlDialog::show(bool on) const {
  if (window) window.show(on);
}

// --- AccordDialog: construction ---

AccordDialog::AccordDialog() {
  instanceIndex = instanceCounter++;
  sequence.resize(kSequenceCapacity, true);
  voiceRows.resize(kVoiceRowCount, false);
}

AccordDialog::~AccordDialog() {
  voiceRows.release();
  sequence.release();
  if (window) window.destroy();
}

// --- binding ---

namespace {

template <typename T>
void copyTable(FixedArray<T>& array, const T* entries, int count) {
  // Resizes to exactly count and copies entry by entry; the table must hold at least count
  // entries.
  array.resize(count, false);
  for (int i = 0; i < count; ++i) array[i] = entries[i];
}

}  // namespace

void AccordDialog::bindControlTables(const ControlTable& table, bool withSpin) {
  copyTable(checks, table.checks, table.checkCount);
  for (int i = 0; i < checks.count; ++i) checks[i].init(window);

  copyTable(buttons, table.buttons, table.buttonCount);
  for (int i = 0; i < buttons.count; ++i) buttons[i].init(window);

  sliders.resize(table.sliderCount, false);
  for (int i = 0; i < table.sliderCount; ++i) {
    const TextSliderEntry& e = table.sliders[i];
    TextSliderCtrl::Members& m = sliders[i];
    // Sliders are built from the table's fields rather than copied, with this window as owner;
    // updateLabel runs only after both the slider and its label are initialised.
    m.slider = SliderCtrl{e.min, e.max, e.lineSize, e.pageSize, e.sliderId, e.pos, e.scale, e.showMax, window};
    m.slider.init(window);
    m.label = TextCtrl{e.labelId, e.prefix, window};
    m.label.init(window);
    m.updateLabel();
  }

  copyTable(combos, table.combos, table.comboCount);
  // Combo boxes only get their dialog set; no init call is made for them.
  for (int i = 0; i < combos.count; ++i) combos[i].dialog = window;

  copyTable(edits, table.edits, table.editCount);
  for (int i = 0; i < edits.count; ++i) edits[i].init(window);

  // Without withSpin the spins array is neither resized nor initialised, so it keeps whatever it
  // held before.
  if (withSpin) {
    copyTable(spins, table.spins, table.spinCount);
    for (int i = 0; i < spins.count; ++i) spins[i].init(window);
  }

  copyTable(texts, table.texts, table.textCount);
  for (int i = 0; i < texts.count; ++i) texts[i].init(window);
}

void AccordDialog::bindVoiceRows(const VoiceRowIds* ids, int count) {
  // A count of 0 or less binds 15 rows; otherwise at most 15 (count 20 binds 15, count 4 binds 4).
  // ids must hold as many entries as are bound.
  boundVoiceRows = count > 0 ? std::min(count, 15) : 15;
  for (int i = 0; i < boundVoiceRows; ++i) {
    VoiceRow& row = voiceRows[i];
    row.bind(window, i, ids[i].check, ids[i].noteSlider, ids[i].panSlider);
    row.init();
  }
}

int AccordDialog::findCheckIndex(int id) const {
  for (int i = 0; i < checks.count; ++i) {
    if (checks[i].id == id) return i;
  }
  return -1;
}

int AccordDialog::findVoiceRowIndex(int id) const {
  // Only rows below boundVoiceRows that report themselves bound are searched.
  for (int i = 0; i < boundVoiceRows; ++i) {
    if (voiceRows[i].bound && voiceRows[i].checkId == id) return i;
  }
  return -1;
}

CheckCtrl& AccordDialog::check(int id) {
  int i = findCheckIndex(id);
  if (i >= 0) return checks[i];
  // A miss overwrites the one member dummy with state 0, so isChecked reads false; any write
  // through the returned reference is lost at the next miss.
  missingCheck_ = CheckCtrl{id, 0, {nullptr, nullptr, nullptr}, {}, 0};
  return missingCheck_;
}

// --- readers and displays ---

void AccordDialog::setCaption(const std::u16string& text) {
  if (!window) return;
  if (!text.empty()) {
    window.setCaption(text);
    return;
  }
  DualString caption;
  // With empty text the caption is the title plus the version scaled by 0.01, so 306 shows as
  // 3.06.
  caption << kProductTitle << u" Version " << kProgramVersion * 0.01;
  window.setCaption(caption.wide());
}

void AccordDialog::setFileCaption(const std::u16string& name, const std::u16string& extension, bool loading) {
  // Always writes to the current dialog, not this one: name "song", extension "acc" and loading
  // false give "Save file song.acc".
  AccordDialog& target = currentDialog();
  if (!target.window) return;
  std::u16string caption = loading ? u"Load file " : u"Save file ";
  caption += name;
  caption += u".";
  caption += extension;
  target.window.setCaption(caption);
}

Accord AccordDialog::readAccordFromControls() {
  Accord a{};
  a.instrument = combo(kInstrumentComboIndex).getCurSel();
  a.duration = slider(kDurationSliderIndex).slider.getPos();
  a.tempo = slider(kTempoSliderIndex).slider.getPos();
  a.volume = slider(kVolumeSliderIndex).slider.getPos();
  const int shift = slider(kShiftSliderIndex).slider.getPos();
  a.noteCount = 0;
  // All 128 rows are read, bound or not. noteCount becomes one past the last row that is on, so
  // rows 0 and 5 on give 6 slots, with slots 1 to 4 muted.
  for (int i = 0; i < kVoiceRowCount; ++i) {
    const VoiceRow& row = voiceRows[i];
    AccordNote& note = a.notes[i];
    if (row.on) {
      note.muted = 0;
      // A shifted pitch beyond the 32 bits of a note is limited to them.
      note.pitch = static_cast<int>(std::clamp<std::int64_t>(row.pitch() + shift, INT32_MIN, INT32_MAX));
      note.pan = row.pan;
      a.noteCount = i + 1;
    } else {
      note.muted = 1;
      note.pitch = 0;
      note.pan = 0;
    }
  }
  return a;
}

SequenceSettings AccordDialog::readSequenceSettings() {
  SequenceSettings s;
  s.transposition = slider(kTranspositionSliderIndex).slider.getPos();
  TextSliderCtrl::Members& speed = slider(kSeqSpeedSliderIndex);
  // Speed is the slider position multiplied by the slider's own scale.
  s.sequenceSpeed = speed.slider.getPos() * speed.slider.scale;
  // Only state 1 counts; any other state, including the dummy's 0, gives 0.
  s.dontChangeGmInstrument = check(ctl::kDontChangeInstrument).state == 1 ? 1 : 0;
  s.instrumentNumber = combo(kInstrumentComboIndex).getCurSel();
  return s;
}

ManipulatorSettings AccordDialog::manipulatorSettings() {
  ManipulatorSettings m;
  m.oneOctave = isChecked(ctl::kOneOctave);
  m.dichoticOutput = isChecked(ctl::kDichoticOutput);
  m.swapOutput = isChecked(ctl::kSwapOutput);
  m.leftEarOn = isChecked(ctl::kLeftEar);
  m.middleEarOn = isChecked(ctl::kMiddleEar);
  m.rightEarOn = isChecked(ctl::kRightEar);
  m.withUnisons = isChecked(ctl::kWithUnisonsAccord);
  m.showSortedNotes = isChecked(ctl::kShowSortedNotes);
  return m;
}

void AccordDialog::showAccordInfo() {
  int offset = 0;
  LowestNote low = working.lowestNote();
  // With Notes Show checked and a note sounding, pitches are shown relative to the lowest one:
  // lowest 48 gives offset -48, so 55 shows as 7.
  if (check(ctl::kNotesShow).state == 1 && low.index >= 0) offset = -low.pitch;
  int left[kMaxAccordNotes], middle[kMaxAccordNotes], right[kMaxAccordNotes];
  int nl = 0, nm = 0, nr = 0;
  working.splitByEar(left, nl, middle, nm, right, nr, offset);
  auto list = [](const int* pitches, int n) {
    DualString s;
    for (int i = 0; i < n; ++i) s << pitches[i] << u", ";
    return s.wide();
  };
  // With fewer than five text controls nothing is displayed. Text 3 gets " ?" appended when the
  // accord holds a unison.
  if (texts.count >= 5) {
    texts[0].setText(list(left, nl));
    texts[1].setText(list(middle, nm));
    texts[2].setText(list(right, nr));
    Accord probe = working;
    DualString diss;
    diss << working.dichoticDissonance();
    if (probe.findUnisons(false)) diss << u" ?";
    texts[3].setText(diss.wide());
    DualString unique;
    unique << working.countUniquePitches();
    texts[4].setText(unique.wide());
  }
}

void AccordDialog::applyBigDuration() {
  const bool big = check(ctl::kBigDuration).getCheck() == 1;
  TextSliderCtrl::Members& duration = slider(kDurationSliderIndex);
  // The range is 1..10000 when Big Duration is checked, else 1..1000. The current position is then
  // set again under the new range, and the label is refreshed.
  duration.slider.setRange(1, big ? 10000 : 1000);
  duration.slider.setPos(duration.slider.getPos());
  duration.updateLabel();
}

void AccordDialog::switchVoices() {
  for (int i = 0; i < kVoiceRowCount; ++i) {
    VoiceRow& row = voiceRows[i];
    // With the flag at 1, rows 0 to 5 go on, provided they are bound; every other row goes off.
    // With the flag at 0, every row goes off. The flag then flips, so successive calls alternate.
    row.setOn(voiceEditing.switchFlag == 1 && i < 6 && i < boundVoiceRows);
    row.updateLabel();
  }
  voiceEditing.switchFlag = voiceEditing.switchFlag == 0 ? 1 : 0;
}

bool AccordDialog::cyclePan() {
  // panCounter cycles 0, 1, 2, so successive calls set pans -1, 0, +1. The return tells whether
  // any bound row is on.
  const int pan = voiceEditing.panCounter - 1;
  bool anyOn = false;
  for (int i = 0; i < boundVoiceRows; ++i) {
    VoiceRow& row = voiceRows[i];
    row.setPan(pan);
    anyOn = anyOn || row.on;
  }
  voiceEditing.panCounter = (voiceEditing.panCounter + 1) % 3;
  return anyOn;
}

bool AccordDialog::stepVoiceGroup(int first, int count, int step) {
  // The group is cut at the last bound row: first 4 and count 6 with 8 rows bound gives rows 4..7.
  // Nothing is left when first lies past the bound rows.
  const int last = std::min(first + count - 1, boundVoiceRows - 1);
  if (last < first) return false;
  bool anyOn = false;
  for (int i = first; i <= last; ++i) {
    VoiceRow& row = voiceRows[i];
    const std::int64_t p = row.pitch();
    // Only the sign of step counts: 0 resets the pitch to 0, and any negative or positive step
    // moves it by exactly one.
    row.setPitch(step == 0 ? 0 : step < 0 ? p - 1 : p + 1);
    anyOn = anyOn || row.on;
  }
  return anyOn;
}

std::u16string AccordDialog::commentText(int limit) {
  // Empty when no edit control is bound; otherwise the first edit's text, with limit passed on.
  if (edits.count == 0) return u"";
  return edits[0].getText(limit);
}

void AccordDialog::setCommentText(const std::u16string& text) {
  if (edits.count > 0) edits[0].setText(text);
}
