// Sounding the accord of a dialog, showing accords of its sequence, and the
// sequence player on the dialog's 10 ms window timer.
#include <algorithm>
#include <cmath>
#include <memory>

#include "base/gm_program_names.h"
#include "base/message.h"
#include "base/precision_timer.h"
#include "generator/accord_dialog.h"
#include "generator/sequence_edit.h"
#include "generator/control_ids.h"
#include "generator/midi_out.h"
#include "platform/midi/midi_devices.h"
#include "platform/ui/message_loop.h"

namespace {

// Shared by the three dialogs: built on the first tick of any of them.
std::unique_ptr<PrecisionTimer> playerTimer;
// Length in seconds of the accord the player is sounding. It is set from accordDuration at each
// press and compared with the shared timer's elapsed time on every tick, whichever dialog is
// playing.
double accordSeconds = 0.0;

constexpr int kPlayerTimerId = 1;
constexpr int kPlayerPeriodMs = 10;

int roundHalfAway(double v) {
  v = std::clamp(v, -2147483648.0, 2147483647.0);
  return v >= 0 ? static_cast<int>(v + 0.5) : static_cast<int>(v - 0.5);
}

int clampProgram(int program) { return std::clamp(program, 0, 127); }

// The channel of voice slot i: rows bound to controls use theirs; the first 15
// slots of a dialog with fewer bound rows use the same rule, so an accord
// shown in a 6-row dialog still sounds whole. Later slots have no channel.
int voiceChannel(const AccordDialog& d, int voice) {
  if (voice < 0 || voice >= kVoiceRowCount) return -1;
  const VoiceRow& row = d.voiceRows[voice];
  if (row.bound) return row.channel;
  // An unbound slot i takes channel i for 0..8 and i+1 for 9..14, so channel 9, the General MIDI
  // percussion channel, is skipped. For example, slot 9 sounds on 10 and slot 14 on 15.
  if (voice < 15) return std::min(voice + (voice > 8 ? 1 : 0), 15);
  return -1;
}

}  // namespace

// The program is clamped first, so every dialog's combo and the single program change agree. For
// example, 200 becomes 127 everywhere.
void selectInstrumentEverywhere(int program) {
  const int p = clampProgram(program);
  for (int i = 0; i < kDialogCount; ++i) dialogObject(i).combo(kInstrumentComboIndex).setCurSel(p);
  midiOut.setProgram(p);
}

// The list is cleared and refilled from the platform so combo indices match device numbers. A
// failed open is only reported, and the combo still selects the requested device.
void AccordDialog::openMidiOut(int device) {
  ComboBoxCtrl& devices = combo(kDeviceComboIndex);
  Control list = window.control(devices.id);
  list.resetContent();
  const int n = platform::midi::outputCount();
  for (int i = 0; i < n; ++i) list.addString(platform::midi::outputName(i));
  if (!OpenDeviceOut(device)) composeMessage(u"Error in MIDII.OpenDeviceOut(), device_number=", device, u'\n');
  devices.setCurSel(device);
}

void AccordDialog::fillInstrumentCombo(int program) {
  ComboBoxCtrl& instruments = combo(kInstrumentComboIndex);
  Control list = window.control(instruments.id);
  for (int p = 0; p < kGmProgramCount; ++p) list.addString(GmProgramNames[p]);
  instruments.setCurSel(program);
  midiOut.setProgram(program);
}

void AccordDialog::voiceNoteOn(int voice, int note, double pan, int velocity) {
  const int channel = voiceChannel(*this, voice);
  midiOut.setPan(channel, pan);
  midiOut.noteOn(channel, note, velocity);
}

void AccordDialog::voiceNoteOff(int voice, int note) { midiOut.noteOff(voiceChannel(*this, voice), note); }

// A press is taken only from Idle and a release only from Sounding, so repeated presses or
// releases do nothing.
void AccordDialog::requestSound(int type) {
  if (type == PressRequested && keyState == Idle) {
    keyState = PressRequested;
    soundAccord();
  } else if (type == ReleaseRequested && keyState == Sounding) {
    keyState = ReleaseRequested;
    soundAccord();
  }
}

void AccordDialog::resound() {
  if (keyState != Sounding) return;
  requestSound(ReleaseRequested);
  requestSound(PressRequested);
}

void AccordDialog::soundAccord() {
  if (keyState == PressRequested) {
    // The accord is read afresh into working, which the release later walks, so the release turns
    // off what this press turned on even if the controls change meanwhile.
    working = readAccordFromControls();
    working.applyManipulators(manipulatorSettings());
    const int transposition = slider(kTranspositionSliderIndex).slider.getPos();
    const bool silent = isChecked(ctl::kNoSound);
    const SliderCtrl& stereo = slider(kStereoSliderIndex).slider;
    const double factor = velocityFactor(check(ctl::kMuteSound).state);
    const int volume = slider(kVolumeSliderIndex).slider.getPos();
    for (int i = 0; i < working.noteCount; ++i) {
      AccordNote& note = working.notes[i];
      if (note.muted != 0) continue;
      // The sum is widened so it cannot overflow. A note pushed outside 0..127 is marked muted, so
      // neither the press nor the release sends it; for example, pitch 120 with transposition +12
      // gives 132 and is muted.
      const int64_t p = static_cast<int64_t>(note.pitch) + transposition;
      if (p < 0 || p > 127) {
        note.muted = 1;
        continue;
      }
      if (!silent) {
        // The pan is the stereo slider's scaled position times the note's pan. The velocity is the
        // volume times the mute factor, rounded; for example, volume 100 with factor 0.5 gives 50.
        const double pan = stereo.pos * stereo.scale * note.pan;
        voiceNoteOn(i, static_cast<int>(p), pan, roundHalfAway(volume * factor));
      }
      // The transposed pitch is kept for the note-off, even when silent, so moving the
      // transposition slider while the key is held cannot strand notes.
      note.soundedPitch = static_cast<int>(p);
    }
    // Sounding before the display is made, so that a display that runs out of memory still
    // leaves the notes to their release.
    keyState = Sounding;
    showAccordInfo();
  } else if (keyState == ReleaseRequested) {
    for (int i = 0; i < working.noteCount; ++i) {
      const AccordNote& note = working.notes[i];
      if (note.muted == 0) voiceNoteOff(i, note.soundedPitch);
    }
    keyState = Idle;
  }
}

// The index is kept within the sequence's capacity, not within accordCount. The slider is 1-based,
// so accord 0 shows as position 1.
void AccordDialog::showAccord(int k) {
  k = std::clamp(k, 0, kSequenceCapacity - 1);
  TextSliderCtrl::Members& accordSlider = slider(kAccordSliderIndex);
  accordSlider.setPos(k + 1);
  const Accord a = sequence[k];
  // The instrument switches only when it is not fixed, the accord has notes, and its clamped
  // program differs from the current selection, so an empty slot leaves it alone.
  if (!isChecked(ctl::kDontChangeInstrument) && a.noteCount > 0 &&
      clampProgram(a.instrument) != combo(kInstrumentComboIndex).getCurSel()) {
    selectInstrumentEverywhere(a.instrument);
  }
  slider(kTempoSliderIndex).setPos(a.tempo);
  slider(kDurationSliderIndex).setPos(a.duration);
  slider(kVolumeSliderIndex).setPos(a.volume);
  // Every row is cleared first, so rows past noteCount and rows of muted notes stay off.
  for (int i = 0; i < kVoiceRowCount; ++i) {
    VoiceRow& row = voiceRows[i];
    row.setOn(false);
    row.updateLabel();
    if (i < a.noteCount && a.notes[i].muted == 0) row.set(a.notes[i].pitch, a.notes[i].pan);
  }
}

void AccordDialog::enableSequenceControls() {
  for (int index : {kAccordSliderIndex, kSeqSpeedSliderIndex}) slider(index).enable(true);
  check(ctl::kLoopSequence).enable(true);
  check(ctl::kDontChangeInstrument).enable(true);
  for (int index : {kSaveSequenceButtonIndex, kPlayButtonIndex, kRewindButtonIndex, kPressButtonIndex,
                    kSortButtonIndex}) {
    button(index).enable(true);
  }
}

void AccordDialog::setAccordCount(int count) {
  accordCount = count;
  slider(kAccordSliderIndex).slider.setRange(1, std::max(count, 1));
  enableSequenceControls();
  slider(kTranspositionSliderIndex).setPos(settings.transposition);
  // The slider holds the speed in tenths, so 1.5 becomes position 15. A NaN speed is taken as 0.
  double speed = settings.sequenceSpeed / 0.1;
  if (std::isnan(speed)) speed = 0;
  slider(kSeqSpeedSliderIndex).setPos(roundHalfAway(speed));
  const bool fixedInstrument = settings.dontChangeGmInstrument != 0;
  check(ctl::kDontChangeInstrument).setCheck(fixedInstrument ? 1 : 0, false);
  if (fixedInstrument) selectInstrumentEverywhere(settings.instrumentNumber);
  rewind();
}

void AccordDialog::clampCurrentAccord() {
  const int last = std::max(accordCount, 1) - 1;
  if (currentAccord > last) currentAccord = last;
  if (currentAccord < 0) currentAccord = 0;
  TextSliderCtrl::Members& accordSlider = slider(kAccordSliderIndex);
  accordSlider.slider.setRange(1, std::max(accordCount, 1));
  accordSlider.setPos(currentAccord + 1);
}

void AccordDialog::togglePlay() {
  const PlayState old = playState;
  // Stopped goes to StartRequested. StartRequested and Playing both go to Stopped, which kills the
  // timer and releases any held accord.
  playState = old == Stopped ? StartRequested : Stopped;
  button(kPlayButtonIndex).setState(playState);
  if (playState == StartRequested) {
    platform::ui::setTimer(window, kPlayerTimerId, kPlayerPeriodMs);
  } else {
    platform::ui::killTimer(window, kPlayerTimerId);
    requestSound(ReleaseRequested);
  }
}

// A playing sequence is stopped and restarted around the reset, so the next tick starts accord 0
// through StartRequested instead of waiting out the old accord's time.
void AccordDialog::rewind() {
  const PlayState was = playState;
  if (was == Playing) togglePlay();
  currentAccord = 0;
  showAccord(0);
  if (was == Playing) togglePlay();
}

namespace {

// Gives the duration over speed times tempo. For example, duration 2, speed position 10 with scale
// 0.1, and tempo 1 give 2 seconds.
double accordDuration(AccordDialog& d) {
  const double duration = d.slider(kDurationSliderIndex).slider.pos;
  const SliderCtrl& speed = d.slider(kSeqSpeedSliderIndex).slider;
  const double tempo = d.slider(kTempoSliderIndex).slider.pos;
  return duration / (speed.pos * speed.scale * tempo);
}

}  // namespace

void AccordDialog::onPlayTimer() {
  if (!playerTimer) playerTimer = std::make_unique<PrecisionTimer>(1);
  if (playState == StartRequested) {
    if (accordCount <= 0) {
      // Nothing to play: stop at once rather than sound a stale slot.
      togglePlay();
      return;
    }
    requestSound(ReleaseRequested);
    showAccord(currentAccord);
    accordSeconds = accordDuration(*this);
    requestSound(PressRequested);
    playerTimer->restart();
    playState = Playing;
  } else if (playState == Playing) {
    // Ticks before the accord's time is up return at once, so the change comes on the first tick
    // after it.
    if (playerTimer->elapsed() < accordSeconds) return;
    requestSound(ReleaseRequested);
    ++currentAccord;
    if (currentAccord < accordCount) {
      showAccord(currentAccord);
      accordSeconds = accordDuration(*this);
      requestSound(PressRequested);
      playerTimer->restart();
    } else {
      // With looping checked, playState becomes Stopped, so rewind does not toggle, and togglePlay
      // then restarts from accord 0. Without looping, rewind stops and restarts play, and
      // togglePlay stops it again, leaving the first accord shown and the player stopped.
      if (isChecked(ctl::kLoopSequence)) playState = Stopped;
      rewind();
      togglePlay();
    }
  }
}
