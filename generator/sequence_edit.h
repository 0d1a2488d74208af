#pragma once
// The sequence commands on a run of accords, apart from the dialog: each works
// in place on accords[0..count) and says what the dialog has to show next.
// Each takes the storage it needs before it changes anything, so that one
// that runs out of memory (std::bad_alloc) leaves the accords as they were,
// their scratch sort keys aside.

#include <cstdint>

#include "generator/accords/accord.h"

inline constexpr int kSequenceCapacity = 7000;

// The k-note subsets of accord a (compacted and sorted by pitch by the
// caller), each compacted and moved down so that its lowest note is 0, equal
// ones dropped (the first kept), written to out[0..). Returns their number;
// 0 when there are more than 30 notes or k is outside 1..noteCount. The
// caller has checked that choose(n, k) fits capacity.
int makeSubsets(const Accord& a, int k, Accord* out, int capacity);

// Removes the muted notes of every accord.
void pressAccords(Accord* accords, int count);

// Sorts by dichotic dissonance (+1 for an accord with notes) and drops the
// empty accords that lead the sorted run. Returns the new count; nothing
// changes (and count is returned) below 2 accords.
int sortByDissonance(Accord* accords, int count);

// Sort by closeness to accords[current]: over the first notes of accords[0]
// (mono) or as two halves of three notes. False when the bound is not met
// (fewer than 2 accords; the first accord has fewer than 2 notes, or not 6).
bool sortSimilarMono(Accord* accords, int count, int current);
bool sortSimilarHalves(Accord* accords, int count, int current);

// Follows every accord by its mirror image (pans negated); count doubles.
// False (nothing changed) for no accord or more than capacity / 2.
bool addInversePan(Accord* accords, int& count, int capacity);

// Removes repeated 6-note accords (halves of three) or 4-note accords
// (halves of two; 5-note accords lose their third note first), moves empty
// accords behind the rest and sorts what remains by note pattern when
// anything remains. Returns the new count.
int deleteIdentical33(Accord* accords, int count);
int deleteIdentical22(Accord* accords, int count);
