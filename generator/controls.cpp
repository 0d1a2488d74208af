/*
 * Implements the wrappers of controls.h. init binds a wrapper to a dialog window and writes its
 * stored value into the control, getters read the control back into the stored field, and setters
 * update both. Calls go through dialog.control(id); when that yields no control, most members skip
 * the write and keep or return the stored value. VoiceRow joins a check box, a note slider and a
 * pan slider into a pitch (note plus 12 × octave), a pan and an on state, and rewrites the box
 * caption whenever any of them changes. bind must run before init, because init writes row values
 * only for a bound row.
 */
#include "generator/controls.h"

#include <algorithm>

#include "base/dual_string.h"

namespace {

// A null pointer and an empty string both count as no caption.
bool emptyText(const char16_t* t) { return t == nullptr || t[0] == 0; }

}  // namespace

// --- CheckCtrl ---

void CheckCtrl::init(Window window) {
  dialog = window;
  // Counts the leading non-empty captions: {"Don't Mute", "Mute Sound", "Soundless"} gives 3,
  // {"Sort Mode 3+3", "Sort Mode Mono", ""} gives 2, and all null gives 0.
  captionCount = 3;
  for (int i = 0; i < 3; ++i) {
    if (emptyText(captions[i])) {
      captionCount = i;
      break;
    }
  }
  // Captions after the first empty one become "". The first empty one may stay null, which the
  // readers below turn into empty text.
  for (int i = captionCount + 1; i < 3; ++i) captions[i] = u"";
  setCheck(state, true);
}

void CheckCtrl::setCheck(int newState, bool withText) {
  // Out-of-range requests are pulled in, for example 5 becomes 2, keeping captions[state] inside
  // the array.
  state = std::clamp(newState, 0, 2);
  Control c = dialog.control(id);
  if (!c) return;
  c.setCheck(state);
  // With two or more captions, the text follows every state. With exactly one, text is written
  // only when withText is set, and states 1 and 2 then show empty text.
  if (captionCount >= 2 || (captionCount == 1 && withText)) {
    const char16_t* caption = captions[state];
    c.setText(caption == nullptr ? u"" : caption);
  }
}

int CheckCtrl::getCheck() {
  Control c = dialog.control(id);
  if (c) {
    state = c.check();
    if (captionCount >= 2) {
      const char16_t* caption = captions[state];
      c.setText(caption == nullptr ? u"" : caption);
    }
  }
  return state;
}

void CheckCtrl::enable(bool on) const { dialog.control(id).enable(on); }

// --- ButtonCtrl ---

void ButtonCtrl::init(Window window) {
  dialog = window;
  Control c = dialog.control(id);
  c.enable(enabled);
  // Any nonzero state selects caption1.
  const char16_t* caption = state != 0 ? caption1 : caption0;
  if (c) c.setText(caption == nullptr ? u"" : caption);
}

void ButtonCtrl::setState(int newState) {
  state = newState;
  Control c = dialog.control(id);
  const char16_t* caption = state != 0 ? caption1 : caption0;
  if (c) c.setText(caption == nullptr ? u"" : caption);
}

void ButtonCtrl::enable(bool on) {
  enabled = on;
  dialog.control(id).enable(on);
}

// --- EditCtrl ---

void EditCtrl::init(Window window) {
  dialog = window;
  Control c = dialog.control(id);
  c.setReadOnly(readOnly);
  c.enable(enabled);
}

void EditCtrl::setReadOnly(bool on) {
  readOnly = on;
  dialog.control(id).setReadOnly(on);
}

std::u16string EditCtrl::getText(int limit) const {
  std::u16string text = dialog.control(id).text();
  // A limit of 5 keeps at most 4 characters; a limit of 0 or below leaves the text whole.
  if (limit > 0 && static_cast<int>(text.size()) > limit - 1) text.resize(static_cast<size_t>(limit - 1));
  return text;
}

void EditCtrl::setText(const std::u16string& text) const { dialog.control(id).setText(text); }

// --- SpinEditCtrl ---

void SpinEditCtrl::init(Window window) {
  dialog = window;
  // The buddy edit is set up first, so it already exists with its read-only state when the up-down
  // that names it as buddy is created.
  buddy.id = buddyId;
  buddy.readOnly = buddyReadOnly;
  buddy.enabled = true;
  buddy.init(window);
  platform::ui::UpDownSpec spec{};
  spec.id = upDownId;
  spec.buddyId = buddyId;
  spec.lower = min;
  spec.upper = max;
  spec.pos = pos;
  spec.style = platform::ui::kStyleNoThousands |
               (alignLeft ? platform::ui::kStyleAlignLeft : platform::ui::kStyleAlignRight);
  spec.width = 40;
  spec.height = 40;
  platform::ui::createUpDown(window, spec);
}

int SpinEditCtrl::getPos() {
  Control c = dialog.control(upDownId);
  // An absent up-down reads as 0, which then clamps to min. A position of 20 with range 1..15
  // becomes 15 and is written back.
  pos = c ? c.pos() : 0;
  if (pos < min || pos > max) {
    pos = std::clamp(pos, min, max);
    c.setPos(pos);
  }
  return pos;
}

// --- ComboBoxCtrl ---

int ComboBoxCtrl::getCurSel() {
  Control c = dialog.control(id);
  if (c) curSel = c.curSel();
  return curSel;
}

void ComboBoxCtrl::setCurSel(int index) {
  curSel = index;
  dialog.control(id).setCurSel(index);
}

// --- TextCtrl ---

void TextCtrl::init(Window window) {
  dialog = window;
  dialog.control(id).setText(text == nullptr ? u"" : text);
}

void TextCtrl::setText(const std::u16string& value) const {
  Control c = dialog.control(id);
  if (!c) return;
  std::u16string whole = text == nullptr ? u"" : text;
  whole += value;
  c.setText(whole);
}

// --- SliderCtrl ---

void SliderCtrl::init(Window window) {
  dialog = window;
  Control c = control();
  c.setRange(min, max);
  c.setPos(pos);
  c.setLineSize(lineSize);
  c.setPageSize(pageSize);
}

int SliderCtrl::getPos() {
  Control c = control();
  if (c) pos = c.pos();
  return pos;
}

void SliderCtrl::setPos(int value) {
  Control c = control();
  if (c) {
    c.setPos(value);
    // With a control, the stored position is whatever the control reports after the write, so the
    // control's own limiting is adopted.
    pos = c.pos();
  } else {
    // std::max keeps the clamp bounds ordered even when max is below min.
    pos = std::clamp(value, min, std::max(min, max));
  }
}

void SliderCtrl::setRange(int minimum, int maximum) {
  // The bounds are stored even without a control, so a later setPos clamps to them. The position
  // itself is not moved.
  min = minimum;
  max = maximum;
  Control c = control();
  if (c) {
    c.setRange(minimum, maximum);
  }
}

void SliderCtrl::enable(bool on) const { control().enable(on); }

// --- TextSliderCtrl::Members ---

void TextSliderCtrl::Members::updateLabel() const {
  DualString value;
  // For the accord slider at 3 of 7 this gives "3 of 7", and TextCtrl::setText prefixes "ACC ".
  value << slider.pos * slider.scale;
  if (slider.showMax) value << u" of " << slider.max * slider.scale;
  label.setText(value.wide());
}

int TextSliderCtrl::Members::readPos() {
  Control c = slider.control();
  // The label is refreshed even when the position is unchanged.
  if (c) slider.pos = c.pos();
  updateLabel();
  return slider.pos;
}

void TextSliderCtrl::Members::enable(bool on) const {
  slider.enable(on);
  label.dialog.control(label.id).enable(on);
}

// --- VoiceRow ---

void VoiceRow::bind(Window window, int rowIndex, int checkControl, int noteControl, int panControl) {
  dialog = window;
  checkDialog = window;
  index = rowIndex;
  bound = true;
  // Rows 0–8 use channels 0–8; later rows skip one, so row 9 uses 10 and row 14 uses 15. The cap
  // is 15.
  channel = std::min(rowIndex + (rowIndex > 8 ? 1 : 0), 15);
  checkId = checkControl;
  noteSlider.id = noteControl;
  panSlider.id = panControl;
}

void VoiceRow::init() {
  checkState = 0;
  checkCaption = nullptr;
  initCheck();
  // The ends -1 and 12 lie outside 0..11 and step the octave in noteFromSlider. Pan uses -1..1.
  noteSlider = SliderCtrl{-1, 12, 1, 12, noteSlider.id, 0, 1.0, 0, dialog};
  noteSlider.init(dialog);
  panSlider = SliderCtrl{-1, 1, 1, 2, panSlider.id, 0, 1.0, 0, dialog};
  panSlider.init(dialog);
  // An unbound row's sliders stay at position 0.
  if (bound) {
    syncCheck();
    noteSlider.setPos(note);
    panSlider.setPos(pan);
  }
  updateLabel();
}

void VoiceRow::initCheck() {
  checkState = std::clamp(checkState, 0, 2);
  Control c = checkDialog.control(checkId);
  c.setCheck(checkState);
  if (c) c.setText(checkCaption == nullptr ? u"" : checkCaption);
}

void VoiceRow::syncCheck() {
  if (!bound) return;
  // The box follows on, never the other way round; readCheck is the path from box to on.
  checkState = on ? 1 : 0;
  checkDialog.control(checkId).setCheck(checkState);
}

void VoiceRow::updateLabel() {
  if (!bound) return;
  DualString caption;
  // Row 0 panned left at pitch 0 reads "-v1 note 0"; row 2 panned right at pitch 7 reads "+v3 note
  // 7".
  caption << (pan < 0 ? u"-" : pan == 0 ? u" " : u"+") << u"v" << index + 1 << u" note " << pitch();
  checkDialog.control(checkId).setText(caption.wide());
}

bool VoiceRow::readCheck() {
  if (bound) {
    Control c = checkDialog.control(checkId);
    // The indeterminate state 2 counts as unchecked.
    if (c) checkState = c.check();
    bool checked = checkState == 1;
    if (checked != on) {
      on = checked;
      syncCheck();
      updateLabel();
    }
  }
  return on;
}

std::int64_t VoiceRow::noteFromSlider() {
  if (!bound) return pitch();
  int v = noteSlider.getPos();
  int newNote = v, newOctave = octave;
  // At octave 0, dragging to -1 gives octave -1 and note 11, which is pitch -1. Dragging to 12
  // gives note 0 of the next octave. These steps keep the octave within -9..9.
  if (v == -1) {
    newOctave = std::max(octave - 1, -9);
    newNote = 11;
  } else if (v == 12) {
    newOctave = std::min(octave + 1, 9);
    newNote = 0;
  } else if (v == note) {
    return pitch();
  }
  // Near the 32-bit limits the new note may leave them: setPitch limits it,
  // and the slider shows the note that is kept.
  setPitch(newNote + 12 * std::int64_t{newOctave});
  return pitch();
}

void VoiceRow::setPitch(std::int64_t p) {
  p = std::clamp<std::int64_t>(p, INT32_MIN, INT32_MAX);
  // Floor division, so the note is always 0..11.
  std::int64_t q = p / 12;
  // For p = -13, C++ gives q = -1 and r = -1, which is adjusted to r = 11 and q = -2. That is note
  // 11 of octave -2, and -24 + 11 = -13.
  std::int64_t r = p % 12;
  if (r < 0) {
    r += 12;
    --q;
  }
  note = static_cast<int>(r);
  octave = static_cast<int>(q);
  // Moves the slider back from -1 or 12 onto the kept note.
  if (bound) noteSlider.setPos(note);
  updateLabel();
}

void VoiceRow::setPan(int newPan) {
  pan = newPan;
  if (bound) panSlider.setPos(pan);
  updateLabel();
}

void VoiceRow::set(int p, int newPan) {
  setPitch(p);
  setPan(newPan);
  setOn(true);
  updateLabel();
}

void VoiceRow::setOn(bool value) {
  on = value;
  if (bound) syncCheck();
}
