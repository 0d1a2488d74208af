// Chordmill mode: the shown accord, or every accord of the main sequence,
// turned into its balanced left/right arrangements by dichotic dissonance.
#include <algorithm>

#include "base/message.h"
#include "generator/accord_dialog.h"
#include "generator/arrangement_list.h"
#include "generator/control_ids.h"
#include "generator/sequence_edit.h"

namespace {

constexpr int kResultsDialog = 1;
constexpr int kAutoConvertDialog = 2;
constexpr int kCommentLimit = 1024;  // 1023 characters and a terminator

void showRefusal() { composeMessage("Accord's voices number greater than", ArrangementList::kMaxNotes, u'\n'); }

// Kept between conversions so that its storage is reused.
ArrangementList& arrangementList() {
  static ArrangementList list;
  return list;
}

}  // namespace

bool AccordDialog::generateFromAccord(Accord source) {
  ArrangementOptions options;
  options.withUnisonsAccord = isChecked(ctl::kWithUnisonsAccord);
  options.mirrorAccords = isChecked(ctl::kMirrorAccords);
  options.withUnisonsConverter = isChecked(ctl::kWithUnisonsConverter);
  ArrangementList& list = arrangementList();
  if (!list.build(source, options)) return false;

  AccordDialog& results = dialogObject(kResultsDialog);
  int r = std::min(list.size(), kSequenceCapacity);
  for (int k = 0; k < r; ++k) list.write(k, results.sequence[k]);
  if (r == 0) {
    r = 1;
    results.sequence[0].noteCount = 0;
  }
  results.settings = settings;
  results.setAccordCount(r);
  results.resound();
  return true;
}

void AccordDialog::convertAccords(bool convertSequence) {
  if (&currentDialog() != this || this != &mainDialog() || !isChecked(ctl::kChordmillMode)) return;

  if (!isChecked(ctl::kAutoConvert)) {
    Accord source;
    if (isChecked(ctl::kEditSequence)) {
      settings = readSequenceSettings();
      source = readAccordFromControls();
    } else {
      source = sequence[std::clamp(currentAccord, 0, kSequenceCapacity - 1)];
    }
    if (!generateFromAccord(source)) showRefusal();
    return;
  }
  if (!convertSequence) return;

  // The run handles no message until it ends, so the auto-convert dialog
  // cannot be used meanwhile.
  AccordDialog& autoConvert = dialogObject(kAutoConvertDialog);
  const AccordDialog& results = dialogObject(kResultsDialog);
  for (int i = 0; i < accordCount; ++i) {
    if (!generateFromAccord(sequence[i])) {
      showRefusal();
      return;
    }
    autoConvert.sequence[i] = results.sequence[0];
  }
  autoConvert.settings = settings;
  autoConvert.setAccordCount(accordCount);
  autoConvert.setCommentText(commentText(kCommentLimit));
}
