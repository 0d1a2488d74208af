// Saving and loading accords files and importing Notarion text accords from
// a dialog: the file dialogs, the remembered file name and the captions.
#include <string>

#include "base/dual_string.h"
#include "base/message.h"
#include "generator/accord_dialog.h"
#include "generator/accords/accords_file.h"
#include "generator/accords/notarion_import.h"
#include "generator/control_ids.h"
#include "generator/sequence_edit.h"
#include "platform/ui/file_dialog.h"

namespace {

// Display names and patterns are separated by embedded null characters; the literal's own
// terminating null ends the list after the last pattern.
constexpr const char16_t* kAccordsFilter = u"Accords Files\0*.daccords\0Any Files\0*.*\0";
constexpr const char16_t* kNotarionFilter = u"Notarion (.txt) Accords Files\0*.txt\0Any Files\0*.*\0";
// The terminator-counting form that EditCtrl::getText takes, where a limit of kMaxCommentLength +
// 1 keeps kMaxCommentLength characters.
constexpr int kCommentFetchLimit = kMaxCommentLength + 1;

// The text up to its last '.', searched in the whole path.
std::u16string withoutExtension(const std::u16string& path) {
  // A dot in a folder name also counts when the file has no extension: "C:\a.b\song" gives "C:\a".
  size_t dot = path.rfind(u'.');
  return dot == std::u16string::npos ? path : path.substr(0, dot);
}

// The file-name buffer of a file dialog, holding the offered name.
struct NameBuffer {
  char16_t chars[kFileNameChars] = {};
  explicit NameBuffer(const std::u16string& offered) {
    // Clipped to kFileNameChars - 1, so the zero-filled last character stays a terminator.
    std::u16string name = withoutExtension(offered).substr(0, kFileNameChars - 1);
    std::copy(name.begin(), name.end(), chars);
  }
};

}  // namespace

bool AccordDialog::saveAccords(const SequenceSettings& sequenceSettings, const Accord* accords, int count,
                               SaveMode mode) {
  // Indexed by mode; both sequence modes share one title.
  static const char16_t* const kTitles[4] = {u"Save Accord", u"Append Accord", u"Save Accords Sequence",
                                             u"Save Accords Sequence"};
  NameBuffer name(rememberedFileName);
  if (!saveFileDialog(window, nullptr, 0, kTitles[mode], name.chars, u"daccords", kAccordsFilter, nullptr,
                      accordsFolder.c_str(), false, mode != AppendAccord)) {
    return false;
  }
  const std::u16string path = name.chars;
  // The name is kept without extension; it titles the window and pre-fills the next file dialog.
  rememberedFileName = withoutExtension(path).substr(0, kFileNameChars - 1);
  setFileCaption(rememberedFileName, u"daccords", false);

  ManipulatorSettings manipulators = manipulatorSettings();
  const bool withManipulators = isChecked(ctl::kSaveWithManipulators);
  // Manipulator settings are written only while the box is checked; otherwise nullptr is passed.
  return saveAccordsFile(path, mode, sequenceSettings, commentText(kCommentFetchLimit), accords, count,
                         withManipulators ? &manipulators : nullptr);
}

void AccordDialog::saveCommand(SaveMode mode) {
  // Read from the controls. A single accord is saved as it stands, without needing a loaded
  // sequence.
  const SequenceSettings current = readSequenceSettings();
  Accord accord = readAccordFromControls();
  if (mode == SaveAccord || mode == AppendAccord) {
    saveAccords(current, &accord, 1, mode);
    return;
  }
  // Sequence saves need at least one accord and stopped playback; otherwise nothing happens and no
  // dialog opens.
  if (accordCount == 0 || playState != Stopped) return;
  // In edit mode the accord on the controls replaces the stored current accord before saving,
  // keeping its name. With "don't change instrument" set, the stored instrument is kept instead. A
  // currentAccord outside the sequence aborts the save.
  if (mode == SaveSequence && isChecked(ctl::kEditSequence)) {
    if (currentAccord < 0 || currentAccord >= accordCount) return;
    Accord& stored = sequence[currentAccord];
    if (current.dontChangeGmInstrument != 0) accord.instrument = stored.instrument;
    copyAccordKeepName(stored, accord);
  }
  saveAccords(current, sequence.data, accordCount, mode);
}

void AccordDialog::resetSequenceControls() {
  TextSliderCtrl::Members& accordSlider = slider(kAccordSliderIndex);
  accordSlider.slider.setRange(1, 1);
  accordSlider.setPos(1);
  slider(kSeqSpeedSliderIndex).setPos(10);
  slider(kAccordSliderIndex).enable(false);
  slider(kSeqSpeedSliderIndex).enable(false);
  check(ctl::kLoopSequence).enable(false);
  check(ctl::kDontChangeInstrument).enable(false);
  for (int index : {kPlayButtonIndex, kRewindButtonIndex, kSaveSequenceButtonIndex}) {
    button(index).enable(false);
    button(index).setState(0);
  }
}

bool AccordDialog::loadAccords(bool notarion, const std::u16string& givenPath) {
  // The sequence is emptied and its controls reset first, so a cancelled or failed load leaves an
  // empty sequence, not the old one.
  accordCount = 0;
  resetSequenceControls();

  // The given path is clipped to kMaxReadPathLength. Only an empty path opens a file dialog.
  std::u16string path = givenPath.substr(0, std::min<size_t>(givenPath.size(), kMaxReadPathLength));
  if (path.empty()) {
    NameBuffer name(rememberedFileName);
    const bool chosen =
        notarion ? openFileDialog(window, nullptr, 0, u"Notarion (text) Accords Open", name.chars, u"txt",
                                  kNotarionFilter, nullptr, notarionFolder.c_str(), false, true)
                 : openFileDialog(window, nullptr, 0, u"Accords Open", name.chars, u"daccords", kAccordsFilter,
                                  nullptr, accordsFolder.c_str(), false, true);
    if (!chosen) return false;
    path = name.chars;
  }

  // Settings are read into a copy and adopted only on success. count goes in as the capacity and
  // comes back as the number of accords read.
  SequenceSettings read = settings;
  int count = kSequenceCapacity;
  bool opened = false;
  bool cut = false;
  bool notesCut = false;
  bool ok;
  if (notarion) {
    // The last bound row's pitch is passed as the extra interval, or 0 when no row is bound.
    const int extraInterval = boundVoiceRows > 0 ? static_cast<int>(voiceRows[boundVoiceRows - 1].pitch()) : 0;
    ok = readNotarionText(path, extraInterval, read, sequence.data, count, &opened, &cut);
    // The caption is set once the file opened, even if reading it then fails.
    if (opened) setFileCaption(rememberedFileName, u"txt", true);
  } else {
    std::u16string comment;
    ok = readAccordsFile(path, read, comment, sequence.data, count, &opened, &cut, &notesCut);
    if (opened) setFileCaption(rememberedFileName, u"daccords", true);
    // The comment goes to the current dialog, which need not be this one.
    if (ok) currentDialog().setCommentText(comment);
  }
  if (!ok) return false;
  settings = read;
  setAccordCount(count);
  // A sequence holds no more accords, nor an accord more notes: what the file held past them is
  // not loaded, and a later save of the sequence would not hold it either.
  if (cut) {
    DualString text;
    text << u"Only the first " << kSequenceCapacity << u" accords were loaded from file";
    composeMessage(text.wide().c_str(), path.c_str(), u'\n');
  }
  if (notesCut) {
    DualString text;
    text << u"Only the first " << kMaxAccordNotes << u" notes of each accord were loaded from file";
    composeMessage(text.wide().c_str(), path.c_str(), u'\n');
  }
  return true;
}
