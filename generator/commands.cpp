// Dialog initialisation, the command handler shared by the three dialogs, and
// the slider and timer handling.
#include "base/dual_string.h"
#include "base/message.h"
#include "base/precision_timer.h"
#include "base/product.h"
#include "base/shell.h"
#include "generator/accord_dialog.h"
#include "generator/control_ids.h"
#include "generator/midi_out.h"
#include "platform/ui/message_loop.h"

namespace {

// Indexes passed to dialogObject for the results dialog (layout 102) and the auto-convert dialog
// (layout 103).
constexpr int kResultsDialog = 1;
constexpr int kAutoConvertDialog = 2;

// Runs fn on each dialog in order 0, 1, 2 with that dialog current, then
// makes the original dialog current again.
template <typename Fn>
void forEachDialog(Fn fn) {
  // Restoring the saved index matters because later calls that act on the current dialog, such as
  // currentDialog() in loadAccords, would otherwise reach the last dialog that fn ran on.
  const int saved = currentDialogIndex();
  for (int i = 0; i < kDialogCount; ++i) {
    setCurrentDialog(i);
    fn(dialogObject(i));
  }
  setCurrentDialog(saved);
}

// Unlike forEachDialog, this leaves the current dialog unchanged. It is used after the device or
// instrument changes, which every dialog's sound depends on.
void resoundAll() {
  for (int i = 0; i < kDialogCount; ++i) dialogObject(i).resound();
}

void changeOutputDevice(AccordDialog& d) {
  // The old device is closed before the new one is opened, so if opening fails no output device is
  // left open and only the message reports the number. On success, the instrument chosen in d is
  // applied everywhere and all dialogs re-sound.
  const int device = d.combo(kDeviceComboIndex).getCurSel();
  midiOut.closeDeviceOut();
  if (OpenDeviceOut(device)) {
    selectInstrumentEverywhere(d.combo(kInstrumentComboIndex).getCurSel());
    resoundAll();
  } else {
    composeMessage(u"Error in MIDII.OpenDeviceOut(), device_number=", device, u'\n');
  }
}

}  // namespace

// Layout 0 (main) alone opens MIDI output device 0, binds all 15 voice rows and starts with three
// voices on: pitch 0 panned left, pitch 4 in the middle and pitch 7 panned right. It then builds
// the sequence from them. Other layouts get a caption such as "Dialog Box 2" and bind 6 rows. In
// both layouts the sequence controls start disabled, the same state resetSequenceControls leaves
// them in.
void AccordDialog::onInitDialog(int layout) {
  const ControlTable& table = controlTable(layout);
  if (layout == 0) {
    setCaption(u"");
    bindControlTables(table, true);
    openMidiOut(0);
    fillInstrumentCombo(1);
    slider(kAccordSliderIndex).enable(false);
    slider(kSeqSpeedSliderIndex).enable(false);
    check(ctl::kLoopSequence).enable(false);
    check(ctl::kDontChangeInstrument).enable(false);
    check(ctl::kAutoConvert).enable(false);
    applyBigDuration();
    bindVoiceRows(kVoiceRowIdTable, 15);
    voiceRows[0].set(0, -1);
    voiceRows[1].set(4, 0);
    voiceRows[2].set(7, 1);
    makeSequence(false);
  } else {
    DualString caption;
    caption << u"Dialog Box " << layout;
    setCaption(caption.wide());
    bindControlTables(table, false);
    fillInstrumentCombo(1);
    slider(kAccordSliderIndex).enable(false);
    slider(kSeqSpeedSliderIndex).enable(false);
    check(ctl::kLoopSequence).enable(false);
    check(ctl::kDontChangeInstrument).enable(false);
    applyBigDuration();
    bindVoiceRows(kVoiceRowIdTable, 6);
  }
}

int AccordDialog::onDialogMessage(const platform::ui::Message& message) {
  switch (message.type) {
    case platform::ui::kCommand:
      // Only in the main dialog do Cancel and Close end the message loop. In the other dialogs the
      // same ids reach onCommand, which only hides that dialog.
      if ((message.id == ctl::kCancel || message.id == ctl::kClose) && this == &mainDialog()) {
        platform::ui::postQuitMessage();
        return 1;
      }
      onCommand(message.id, message.code);
      return 0;
    case platform::ui::kTimer:
      onPlayTimer();
      drainMessages(window.handle(), platform::ui::kTimer);
      return 0;
    // Both scroll directions go to onScroll, which reads every slider itself instead of using the
    // control that sent the message.
    case platform::ui::kHScroll:
    case platform::ui::kVScroll:
      onScroll();
      return 0;
    default:
      return 0;
  }
}

void AccordDialog::onCommand(int id, int code) {
  using namespace ctl;
  AccordDialog& main = mainDialog();
  // Voice check ids run from 1061 to 1075. The row reads its box, this dialog re-sounds, and the
  // main dialog rebuilds its sequence, whichever dialog the click came from.
  if (id >= kVoiceCheck0 && id < kVoiceCheck0 + kVoiceRowIds) {
    const int row = findVoiceRowIndex(id);
    if (row < 0) return;
    voiceRows[row].readCheck();
    resound();
    main.makeSequence(false);
    return;
  }
  // The 15 group buttons are laid out as 5 groups of 3. For example, id 1131 gives offset 6, so
  // group 2 and which 0, which calls stepVoiceGroup(6, 3, +1); which 1 maps to 0 and which 2 maps
  // to -1.
  if (id >= kGroupFirstButton && id < kGroupFirstButton + 15) {
    const int group = (id - kGroupFirstButton) / 3;
    const int which = (id - kGroupFirstButton) % 3;
    if (stepVoiceGroup(group * 3, 3, which == 0 ? 1 : which == 1 ? 0 : -1)) resound();
    return;
  }
  switch (id) {
    case kCancel:
    case kClose:
      show(false);
      break;
    case kDeviceCombo:
      // The device combo acts only on kSelEndOk, while the instrument combo below acts on
      // kSelChange.
      if (code == platform::ui::kSelEndOk) changeOutputDevice(*this);
      break;
    case kInstrumentCombo:
      if (code == platform::ui::kSelChange) {
        selectInstrumentEverywhere(combo(kInstrumentComboIndex).getCurSel());
        resoundAll();
      }
      break;
    case kGenerateAccord:
      // State 1 requests a press; states 0 and 2 request a release.
      requestSound(check(kGenerateAccord).getCheck() == 1 ? PressRequested : ReleaseRequested);
      break;
    case kHelp:
      shellOpen(pathInProgramDirectory(DualString(u"help.txt")).c_str(), u"");
      break;
    case kWebSite:
      shellOpen(kProductWebPage, u"");
      break;
    case kDichoticOutput:
    case kSwapOutput:
    case kWithUnisonsAccord:
    case kLeftEar:
    case kMiddleEar:
    case kRightEar:
    case kOneOctave:
    case kNotesShow:
    case kShowSortedNotes:
    case kNoSound:
      // getCheck stores the new state in the wrapper, and for multi-caption boxes such as
      // kNotesShow it also swaps the caption, before resound runs.
      check(id).getCheck();
      resound();
      break;
    case kMuteSound: {
      // The mute state is copied into all three dialogs with text, so each one shows "Don't Mute",
      // "Mute Sound" or "Soundless" for states 0, 1 and 2.
      const int state = check(kMuteSound).getCheck();
      forEachDialog([state](AccordDialog& d) {
        d.check(kMuteSound).setCheck(state, true);
        d.resound();
      });
      break;
    }
    case kLoopSequence:
    case kDontChangeInstrument:
    case kSortMode:
    case kSaveWithManipulators:
      // These boxes only refresh their stored state here, with no re-sound.
      check(id).getCheck();
      break;
    case kEditSequence:
      if (check(kEditSequence).getCheck() == 1 && main.isChecked(kChordmillMode)) main.convertAccords(false);
      break;
    case kChordmillMode: {
      // The main dialog's auto-convert box is enabled only in chordmill mode. Turning the mode on
      // shows the results dialog, plus the auto-convert dialog when that box is checked; turning
      // it off hides both. Conversion gets true only when both the mode and auto-convert are on.
      const bool on = check(kChordmillMode).getCheck() == 1;
      const int saved = currentDialogIndex();
      main.check(kAutoConvert).enable(on);
      if (on) {
        dialogObject(kResultsDialog).show(true);
        if (main.isChecked(kAutoConvert)) dialogObject(kAutoConvertDialog).show(true);
      } else {
        dialogObject(kResultsDialog).show(false);
        dialogObject(kAutoConvertDialog).show(false);
      }
      setCurrentDialog(saved);
      main.convertAccords(on && main.isChecked(kAutoConvert));
      break;
    }
    case kAutoConvert: {
      const bool on = check(kAutoConvert).getCheck() == 1;
      const int saved = currentDialogIndex();
      dialogObject(kAutoConvertDialog).show(on);
      setCurrentDialog(saved);
      main.convertAccords(on);
      break;
    }
    case kMirrorAccords:
      check(id).getCheck();
      // Mirroring converts with false, while the unisons option below converts with true.
      main.convertAccords(false);
      break;
    case kWithUnisonsConverter:
      check(id).getCheck();
      main.convertAccords(true);
      break;
    case kVoicesSwitch:
      switchVoices();
      resound();
      break;
    case kPanCycle:
      if (cyclePan()) resound();
      break;
    case kAllZero:
      // Covers all 15 row positions with step 0, like pressing every group's "0" button.
      if (stepVoiceGroup(0, 15, 0)) resound();
      break;
    case kSaveAccord:
      saveCommand(SaveAccord);
      break;
    case kAppendAccord:
      saveCommand(AppendAccord);
      break;
    case kSaveSequence:
      saveCommand(SaveSequence);
      break;
    case kLoadAccords:
      // A non-Notarion load with an empty path, so loadAccords shows the open dialog.
      if (loadAccords(false, u"")) {
        resound();
        main.convertAccords(true);
        main.makeSequence(false);
      }
      break;
    case kPlaySeq:
      togglePlay();
      break;
    case kRewind:
      rewind();
      break;
    case kTextEditing:
      // The edit is read-only unless the box is in state 1.
      if (edits.count > 0) edits[0].setReadOnly(check(kTextEditing).getCheck() != 1);
      break;
    case kSortSimilar:
      // Uses the stored sort-mode state without reading the control; state 1 is captioned "Sort
      // Mode Mono".
      if (check(kSortMode).state == 1) {
        sortSimilarMono();
      } else {
        sortSimilarHalves();
      }
      break;
    case kAddInversePan:
      addInversePan();
      break;
    case kDelIdentic22:
      deleteIdentical22();
      break;
    case kDelIdentic33:
      deleteIdentical33();
      break;
    case kBigDuration:
      applyBigDuration();
      break;
    case kVoiceCountEdit:
      if (code == platform::ui::kEditChange) main.makeSequence(false);
      break;
    case kMakeSeq:
      main.makeSequence(true);
      break;
    case kPressSeq:
      pressSequence();
      break;
    case kSortSeqDiss:
      sortByDissonance();
      break;
    default:
      break;
  }
}

void AccordDialog::onScroll() {
  // changed gathers every value that affects the sound, so resound runs at most once per scroll
  // message. Pan and note changes count only for rows that are on.
  bool changed = false;
  for (int i = 0; i < boundVoiceRows; ++i) {
    VoiceRow& row = voiceRows[i];
    const int pan = row.panSlider.getPos();
    if (pan != row.pan) {
      row.pan = pan;
      row.panSlider.setPos(pan);
      row.updateLabel();
      if (row.on) changed = true;
    }
    // Taken before noteFromSlider, which can change the octave when the slider sits at -1 or 12.
    const std::int64_t before = row.pitch();
    if (row.noteFromSlider() != before && row.on) changed = true;
  }
  for (int index : {kSeqSpeedSliderIndex, kVolumeSliderIndex, kTranspositionSliderIndex, kStereoSliderIndex,
                    kShiftSliderIndex}) {
    TextSliderCtrl::Members& s = slider(index);
    const int before = s.slider.pos;
    if (s.readPos() != before) changed = true;
  }
  bool accordMoved = false;
  TextSliderCtrl::Members& accord = slider(kAccordSliderIndex);
  const int before = accord.slider.pos;
  if (accord.readPos() != before) {
    // The slider is 1-based and currentAccord is 0-based: slider position 3 selects accord 2.
    currentAccord = accord.slider.pos - 1;
    showAccord(currentAccord);
    changed = true;
    accordMoved = true;
  }
  // Duration and tempo are read only to refresh their labels and never trigger a re-sound.
  slider(kDurationSliderIndex).readPos();
  slider(kTempoSliderIndex).readPos();
  if (changed) resound();
  if (accordMoved) mainDialog().convertAccords(false);
}
