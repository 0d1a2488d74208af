// Sorting a run of accords by a key, and the keys the sequence commands sort
// by. Every sort is stable over 64-bit keys, so it is a strict weak order
// whatever the accords hold, and accords are moved as whole records only once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "generator/accords/accord.h"

// The storage of a sort of up to `capacity` accords, for a caller that takes
// it before it changes anything: a sort in it cannot fail for want of memory
// (the stable sort's own buffer is optional).
struct AccordSortSpace {
  explicit AccordSortSpace(int capacity);

  std::vector<int> order;
  std::vector<int64_t> keys;
  std::unique_ptr<Accord[]> scratch;
};

// Reorders accords[0..count) so that their keys ascend; accords of equal key
// keep their relative order. keys[i] belongs to accords[i] on entry.
void sortAccordsByKeys(Accord* accords, int count, const int64_t* keys);
// The same in a space of at least count accords.
void sortAccordsByKeys(Accord* accords, int count, const int64_t* keys, AccordSortSpace& space);

// Ascending by each accord's sortKey field.
void sortAccordsBySortKey(Accord* accords, int count);

// Ascending by notePatternKey; the second form in a space of at least count accords.
void sortAccordsByNotePattern(Accord* accords, int count);
void sortAccordsByNotePattern(Accord* accords, int count, AccordSortSpace& space);

// Distance of an accord from a reference over note slots 0..m-1, both with
// those slots sorted by pitch first: the sum of |pitch difference| (pans are
// not compared). Slots at or past an accord's own note count add nothing.
int64_t similarityKeyMono(const Accord& reference, const Accord& accord, int m);

// The same for two halves of three notes each (slots 0-2 and 3-5, each half
// sorted by pitch): the smaller of the distance from the reference and from
// the reference with its halves exchanged.
int64_t similarityKeyHalves(const Accord& reference, const Accord& accord);
