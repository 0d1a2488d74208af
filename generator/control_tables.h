#pragma once
// The descriptor tables from which each dialog's control wrappers are filled
// when it is initialised: one block per layout and control kind.

#include "generator/controls.h"

struct ControlTable {
  const CheckCtrl* checks;
  int checkCount;
  const ButtonCtrl* buttons;
  int buttonCount;
  const TextSliderEntry* sliders;
  int sliderCount;
  const ComboBoxCtrl* combos;
  int comboCount;
  const EditCtrl* edits;
  int editCount;
  const SpinEditCtrl* spins;
  int spinCount;
  const TextCtrl* texts;
  int textCount;
};

// Layout index 0 (main, 101), 1 (results, 102), 2 (auto-convert, 103).
const ControlTable& controlTable(int layout);

// Voice row i uses these three controls.
struct VoiceRowIds {
  int check;
  int noteSlider;
  int panSlider;
};
extern const VoiceRowIds kVoiceRowIdTable[15];

// Indexes of the text sliders in their table (and in a dialog's array).
enum SliderIndex {
  kAccordSliderIndex = 0,
  kSeqSpeedSliderIndex = 1,
  kVolumeSliderIndex = 2,
  kTranspositionSliderIndex = 3,
  kDurationSliderIndex = 4,
  kTempoSliderIndex = 5,
  kStereoSliderIndex = 6,
  kShiftSliderIndex = 7,
};

// Indexes of the buttons and combo boxes in their tables.
enum ButtonIndex {
  kPlayButtonIndex = 0,
  kRewindButtonIndex = 1,
  kSaveSequenceButtonIndex = 2,
  kMakeSeqButtonIndex = 3,
  kPressButtonIndex = 4,
  kSortButtonIndex = 5,
};
enum ComboIndex { kInstrumentComboIndex = 0, kDeviceComboIndex = 1 };
