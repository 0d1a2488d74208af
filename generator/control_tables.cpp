/*
 * Defines the single control table used by all three dialog layouts, plus the voice-row id table.
 * Each block lists controls with their starting values, and a dialog's wrappers are filled from it
 * at initialisation. A control that a layout lacks stays absent, so its wrapper only keeps the
 * stored value. The order of kSliders, kButtons and kCombos must match the index enums in
 * control_tables.h, because code reaches entries by those indexes.
 */
#include "generator/control_tables.h"

#include "generator/control_ids.h"

namespace {

using namespace ctl;

// With no captions, CheckCtrl::init counts 0, so setCheck and getCheck never write text for these
// boxes.
#define NO_CAPTIONS {nullptr, nullptr, nullptr}

// Fields are id, starting state, captions, window and caption count. The three ears, big duration
// and dichotic output start checked. kSortMode counts 2 captions because its third is empty;
// kMuteSound counts 3.
const CheckCtrl kChecks[] = {
    {kGenerateAccord, 0, NO_CAPTIONS, {}, 0},
    {kLeftEar, 1, NO_CAPTIONS, {}, 0},
    {kMiddleEar, 1, NO_CAPTIONS, {}, 0},
    {kRightEar, 1, NO_CAPTIONS, {}, 0},
    {kLoopSequence, 0, NO_CAPTIONS, {}, 0},
    {kEditSequence, 0, NO_CAPTIONS, {}, 0},
    {kSaveWithManipulators, 0, NO_CAPTIONS, {}, 0},
    {kSortMode, 0, {u"Sort Mode 3+3", u"Sort Mode Mono", u""}, {}, 0},
    {kBigDuration, 1, NO_CAPTIONS, {}, 0},
    {kOneOctave, 0, NO_CAPTIONS, {}, 0},
    {kDontChangeInstrument, 0, NO_CAPTIONS, {}, 0},
    {kTextEditing, 0, NO_CAPTIONS, {}, 0},
    {kWithUnisonsAccord, 0, NO_CAPTIONS, {}, 0},
    {kDichoticOutput, 1, NO_CAPTIONS, {}, 0},
    {kSwapOutput, 0, NO_CAPTIONS, {}, 0},
    {kNotesShow, 0, {u"Original Notes", u"Zero Ground Notes", u""}, {}, 0},
    {kShowSortedNotes, 0, NO_CAPTIONS, {}, 0},
    {kMuteSound, 0, {u"Don't Mute", u"Mute Sound", u"Soundless"}, {}, 0},
    {kChordmillMode, 0, NO_CAPTIONS, {}, 0},
    {kAutoConvert, 0, NO_CAPTIONS, {}, 0},
    {kMirrorAccords, 0, NO_CAPTIONS, {}, 0},
    {kWithUnisonsConverter, 0, NO_CAPTIONS, {}, 0},
    {kNoSound, 0, NO_CAPTIONS, {}, 0},
};

#undef NO_CAPTIONS

// Only kMakeSeq starts enabled, and its empty captions clear the button text. Play Seq shows "Stop
// Seq" while its state is nonzero.
const ButtonCtrl kButtons[] = {
    {kPlaySeq, u"Play Seq", u"Stop Seq", 0, false, {}},
    {kRewind, u"Rewind", u"", 0, false, {}},
    {kSaveSequence, u"Save Accords Sequence", u"", 0, false, {}},
    {kMakeSeq, u"", u"", 0, true, {}},
    {kPressSeq, u"Press Seq Accs", u"", 0, false, {}},
    {kSortSeqDiss, u"Sort Seq Diss", u"", 0, false, {}},
};

const TextSliderEntry kSliders[] = {
    {1, 1, 1, 10, kAccordSlider, kAccordLabel, u"ACC ", 1, 1.0, 1},
    {1, 100, 1, 10, kSeqSpeedSlider, kSeqSpeedLabel, u"Seq Speed  ", 10, 0.1, 0},
    {1, 127, 1, 10, kVolumeSlider, kVolumeLabel, u"Volume    ", 100, 1.0, 0},
    {0, 120, 1, 12, kTranspositionSlider, kTranspositionLabel, u"Transposition  ", 60, 1.0, 0},
    {1, 1000, 1, 10, kDurationSlider, kDurationLabel, u"Duration   ", 1, 1.0, 0},
    {1, 1000, 1, 10, kTempoSlider, kTempoLabel, u"Temp (bps)  ", 1, 1.0, 0},
    {0, 100, 1, 10, kStereoSlider, kStereoLabel, u"Stereo ", 100, 0.01, 0},
    {-12, 12, 1, 12, kShiftSlider, kShiftLabel, u"Shift ", 0, 1.0, 0},
};

const ComboBoxCtrl kCombos[] = {
    {kInstrumentCombo, {}, 0},
    {kDeviceCombo, {}, 0},
};

// Starts read-only and enabled; kTextEditing toggles read-only.
const EditCtrl kEdits[] = {
    {kComment, true, true, {}},
};

// Voice count range 1..15, starting at 1, right-aligned, with the read-only edit kVoiceCountEdit
// as buddy.
const SpinEditCtrl kSpins[] = {
    {kVoiceCountSpin, 0, 1, 15, 1, kVoiceCountEdit, true, {}, {}},
};

// Fixed prefixes, to which TextCtrl::setText appends each value.
const TextCtrl kTexts[] = {
    {kLeftText, u"Left:    ", {}},
    {kMidText, u"Mid:    ", {}},
    {kRightText, u"Right:  ", {}},
    {kDissonanceText, u"Dichotic Diss  ", {}},
    {kUniqueText, u"Unique Notes  ", {}},
};

// Takes the count from the array type, so the counts in kTable follow any edit to the blocks.
template <typename T, int N>
constexpr int countOf(const T (&)[N]) {
  return N;
}

const ControlTable kTable = {
    kChecks, countOf(kChecks), kButtons, countOf(kButtons), kSliders, countOf(kSliders),
    kCombos, countOf(kCombos), kEdits,   countOf(kEdits),   kSpins,   countOf(kSpins),
    kTexts,  countOf(kTexts),
};

}  // namespace

// The three layouts share one set of blocks; what a layout lacks is absent there.
const ControlTable& controlTable(int) { return kTable; }

// ROW(3) gives {1064, 1024, 1044}, in VoiceRowIds order: check, note slider, pan slider.
const VoiceRowIds kVoiceRowIdTable[15] = {
#define ROW(i) {ctl::kVoiceCheck0 + (i), ctl::kVoiceNoteSlider0 + (i), ctl::kVoicePanSlider0 + (i)}
    ROW(0), ROW(1), ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6), ROW(7),
    ROW(8), ROW(9), ROW(10), ROW(11), ROW(12), ROW(13), ROW(14),
#undef ROW
};
