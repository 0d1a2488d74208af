#pragma once
// The dialog object behind each of accordgen's three dialogs: its controls,
// its sequence of accords and settings, its player and press/release states,
// its voice rows and its working accord.

#include <cstdint>
#include <string>

#include "base/fixed_array.h"
#include "generator/accords/accord.h"
#include "generator/accords/accords_file.h"
#include "generator/accords/sequence_settings.h"
#include "generator/control_tables.h"
#include "generator/controls.h"

enum KeyState { Idle = 0, PressRequested = 1, Sounding = 2, ReleaseRequested = 3 };
enum PlayState { Stopped = 0, StartRequested = 1, Playing = 2 };

inline constexpr int kDialogCount = 3;
inline constexpr int kVoiceRowCount = 128;
inline constexpr int kProgramVersion = 306;  // shown as 3.06
inline constexpr const char16_t* kProductTitle = u"Ambitone Accords Generator";

// The control part of a dialog object.
struct ControlDialog {
  int dialogId = 0;
  int instanceIndex = 0;
  Window window;
  FixedArray<EditCtrl> edits;
  FixedArray<SpinEditCtrl> spins;
  FixedArray<TextCtrl> texts;
  FixedArray<CheckCtrl> checks;
  FixedArray<ButtonCtrl> buttons;
  FixedArray<ComboBoxCtrl> combos;
  FixedArray<TextSliderCtrl::Members> sliders;

  void show(bool on) const;
};

struct AccordDialog : ControlDialog {
  FixedArray<Accord> sequence;
  SequenceSettings settings;
  int accordCount = 0;
  int currentAccord = 0;
  PlayState playState = Stopped;
  KeyState keyState = Idle;
  int boundVoiceRows = 0;
  FixedArray<VoiceRow> voiceRows;
  Accord working{};

  AccordDialog();
  ~AccordDialog();
  AccordDialog(const AccordDialog&) = delete;
  AccordDialog& operator=(const AccordDialog&) = delete;

  // --- controls (binding, lookup) ---
  void bindControlTables(const ControlTable& table, bool withSpin);
  void bindVoiceRows(const VoiceRowIds* ids, int count);
  int findCheckIndex(int id) const;
  int findVoiceRowIndex(int id) const;
  // The wrapper of check box `id`; a dummy (state 0) when the table has none.
  CheckCtrl& check(int id);
  bool isChecked(int id) { return check(id).state == 1; }
  TextSliderCtrl::Members& slider(int index) { return sliders[index]; }
  ButtonCtrl& button(int index) { return buttons[index]; }
  ComboBoxCtrl& combo(int index) { return combos[index]; }

  // --- readers and displays ---
  void setCaption(const std::u16string& text);
  void setFileCaption(const std::u16string& name, const std::u16string& extension, bool loading);
  Accord readAccordFromControls();
  SequenceSettings readSequenceSettings();
  ManipulatorSettings manipulatorSettings();
  void showAccordInfo();
  void applyBigDuration();
  void switchVoices();
  bool cyclePan();
  bool stepVoiceGroup(int first, int count, int step);
  std::u16string commentText(int limit);
  void setCommentText(const std::u16string& text);

  // --- sounding, navigation, player ---
  void openMidiOut(int device);
  void fillInstrumentCombo(int program);
  void voiceNoteOn(int voice, int note, double pan, int velocity);
  void voiceNoteOff(int voice, int note);
  void requestSound(int type);
  void resound();
  void soundAccord();
  void showAccord(int k);
  void togglePlay();
  void rewind();
  void setAccordCount(int count);
  void onPlayTimer();
  // Current accord and Accord slider kept within the count after it shrank.
  void clampCurrentAccord();

  // --- Chordmill mode ---
  void convertAccords(bool convertSequence);
  bool generateFromAccord(Accord source);

  // --- sequence operations ---
  bool makeSequence(bool act);
  void pressSequence();
  void sortByDissonance();
  void sortSimilarMono();
  void sortSimilarHalves();
  void addInversePan();
  void deleteIdentical33();
  void deleteIdentical22();

  // --- files ---
  void saveCommand(SaveMode mode);
  bool saveAccords(const SequenceSettings& sequenceSettings, const Accord* accords, int count, SaveMode mode);
  bool loadAccords(bool notarion, const std::u16string& path);

  // --- dialog procedure ---
  void onInitDialog(int layout);
  // Returns 1 only for CLOSE in the main dialog.
  int onDialogMessage(const platform::ui::Message& message);
  void onCommand(int id, int code);
  void onScroll();

 private:
  void resetSequenceControls();
  void enableSequenceControls();
  void finishDeleteIdentical(int newCount);
  CheckCtrl missingCheck_{};
};

// The three dialog objects (main, results, auto-convert) and the current one.
AccordDialog& dialogObject(int index);
AccordDialog& currentDialog();
AccordDialog& mainDialog();
int currentDialogIndex();
void setCurrentDialog(int index);

// Builds the three objects; registers destroyDialogObjects to run at exit.
void initDialogObjects();
// Destroys the objects (windows included) 2, 1, 0; safe to call twice.
void destroyDialogObjects();

// Selects program in the instrument list of all three dialogs, then sends it.
void selectInstrumentEverywhere(int program);

// The "Voices Switch" flag and "Pan" counter shared by the three dialogs.
struct VoiceEditingState {
  int switchFlag = 0;
  int panCounter = 0;
};
extern VoiceEditingState voiceEditing;

// Velocity factor of the "Mute Sound" states.
double velocityFactor(int muteState);
