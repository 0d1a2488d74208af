#pragma once
// The balanced left/right arrangements of one accord, keyed by dichotic
// dissonance, sorted and filtered as Chordmill mode lists them.
//
// An arrangement is kept in compact form (its middle note and the mask of
// notes sent to the right ear) instead of a whole accord record: a 15-note
// accord has 51,480 of them, and only the ones that are stored are ever
// written out as accords.

#include <cstdint>
#include <vector>

#include "generator/accords/accord.h"

struct ArrangementOptions {
  bool withUnisonsAccord = false;      // keep repeated pitches of the source
  bool mirrorAccords = false;          // list both of two mirror images
  bool withUnisonsConverter = false;   // keep arrangements with a one-ear unison
};

class ArrangementList {
 public:
  static constexpr int kMaxNotes = 15;

  // Builds the list for source (never changed). False when the accord has more
  // than kMaxNotes notes once compacted (and, without unisons, thinned); the
  // list is then empty.
  bool build(const Accord& source, const ArrangementOptions& options);

  // Arrangements built before any filter ran.
  int generatedCount() const { return generated_; }
  // Arrangements kept, least dissonant first.
  int size() const { return static_cast<int>(sorted_.size()); }
  int key(int k) const { return keys_[sorted_[k]]; }

  // Writes arrangement k as a whole accord: the compacted source with the
  // arrangement's note order and pans, sortKey set to its dissonance.
  void write(int k, Accord& out) const;

 private:
  struct Entry {
    int middle;     // note of the base sounding in both ears, -1 for none
    uint32_t mask;  // bit i set: slot i (of the notes without the middle) right
  };
  struct NoteForm {
    int pitch;
    int pan;
    int source;  // slot of the note in base_
  };

  // The (pitch, pan) slots of an arrangement in generation note order.
  int form(const Entry& e, NoteForm* out) const;
  static void canonicalOrder(NoteForm* notes, int count);

  // Dichotic dissonance of an arrangement from the weights between base notes.
  int dissonance(const Entry& e) const;
  // Mirror filter when no pitch repeats: the mirror image of an arrangement is
  // the one with the same middle note and the complementary mask.
  void dropMirrorPartners(std::vector<char>& removed) const;
  void dropMirrorForms(std::vector<char>& removed) const;

  Accord base_{};
  int n_ = 0;
  int generated_ = 0;
  bool canonical_ = false;
  uint32_t weights_[kMaxNotes][kMaxNotes] = {};
  std::vector<Entry> entries_;   // generation order
  std::vector<int32_t> keys_;    // by generation order
  std::vector<int> sorted_;      // generation orders, least dissonant first
  std::vector<int> rank_;        // mask -> its rank among the masks of one middle note
};
