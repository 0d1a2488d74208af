// The sequence buttons of the main dialog: the dialog side of sequence_edit.
#include <string>

#include "base/dual_string.h"
#include "generator/accord_dialog.h"
#include "generator/accords/arrangements.h"
#include "generator/control_ids.h"
#include "generator/sequence_edit.h"

bool AccordDialog::makeSequence(bool act) {
  // The voice count comes from the first spin, or is 1 when there is none.
  const int k = spins.count > 0 ? spins[0].getPos() : 1;
  Accord a = readAccordFromControls();
  a.compact();
  a.sortNotesByPitch();
  const int n = a.noteCount;
  const uint64_t subsets = binomialExact(n, k);

  std::string count = std::to_string(subsets);
  DualString caption;
  caption << u"Make Seq of max  " << count.c_str() << u"  Accords with " << k << u" Voices of " << n;
  window.control(ctl::kMakeSeq).setText(caption.wide());

  // The caption is updated even when act is false, so it previews the count. No sequence is made
  // for zero subsets or more than kSequenceCapacity.
  if (!act || subsets == 0 || subsets > static_cast<uint64_t>(kSequenceCapacity)) return false;
  const int c = makeSubsets(a, k, sequence.data, kSequenceCapacity);
  // The settings are read only after a sequence is made.
  settings = readSequenceSettings();
  setAccordCount(c);
  return true;
}

void AccordDialog::pressSequence() {
  pressAccords(sequence.data, accordCount);
  showAccord(currentAccord);
}

void AccordDialog::sortByDissonance() {
  if (accordCount < 2) return;
  // The count can shrink, because empty accords are dropped.
  setAccordCount(::sortByDissonance(sequence.data, accordCount));
}

void AccordDialog::sortSimilarMono() {
  // After a sort the positions have changed, so the view goes to the first accord.
  if (!::sortSimilarMono(sequence.data, accordCount, currentAccord)) return;
  currentAccord = 0;
  showAccord(0);
}

void AccordDialog::sortSimilarHalves() {
  if (!::sortSimilarHalves(sequence.data, accordCount, currentAccord)) return;
  currentAccord = 0;
  showAccord(0);
}

void AccordDialog::addInversePan() {
  if (!::addInversePan(sequence.data, accordCount, kSequenceCapacity)) return;
  // The slider's range follows the doubled count.
  slider(kAccordSliderIndex).slider.setRange(1, accordCount);
}

void AccordDialog::finishDeleteIdentical(int newCount) {
  accordCount = newCount;
  // The index and the slider follow the smaller count, so that a later
  // command never reads past it.
  clampCurrentAccord();
  // The sequence is saved again only when an accord is left.
  if (accordCount > 0) saveCommand(SaveSequenceAgain);
}

void AccordDialog::deleteIdentical33() { finishDeleteIdentical(::deleteIdentical33(sequence.data, accordCount)); }

void AccordDialog::deleteIdentical22() { finishDeleteIdentical(::deleteIdentical22(sequence.data, accordCount)); }
