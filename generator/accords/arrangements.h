// Generators that turn one accord into many: the balanced left/right
// arrangements of its notes, every choice of k of its notes, and the bit-mask
// enumeration and binomial coefficient they rest on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "generator/accords/accord.h"

// A growable list of accords. Appending copies only the used slots of an
// accord, new storage is zero-filled lazily by the system rather than written
// record by record, and clear() keeps the storage: tens of thousands of
// records of 2.6 KB each are cheap to build and cheaper to rebuild.
class AccordList {
 public:
  AccordList() = default;
  AccordList(const AccordList&) = delete;
  AccordList& operator=(const AccordList&) = delete;
  AccordList(AccordList&&) = default;
  AccordList& operator=(AccordList&&) = default;

  int size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Accord* data() { return storage_.get(); }
  const Accord* data() const { return storage_.get(); }
  Accord& operator[](int i) { return storage_.get()[i]; }
  const Accord& operator[](int i) const { return storage_.get()[i]; }
  Accord* begin() { return data(); }
  Accord* end() { return data() + count_; }
  const Accord* begin() const { return data(); }
  const Accord* end() const { return data() + count_; }

  void clear() { count_ = 0; }
  // Room for n accords in all without growing again.
  void reserve(int n);
  // Appends a copy of accord and returns the new element.
  Accord& append(const Accord& accord);
  // Keeps the first n accords (n below size()).
  void truncate(int n);
  // Drops every accord whose flag is set (flags[i] for element i), keeping the
  // order of the rest; returns how many remain.
  int removeFlagged(const std::vector<char>& flags);

 private:
  struct Free {
    void operator()(Accord* p) const;
  };
  std::unique_ptr<Accord, Free> storage_;  // capacity_ records, zero until written
  int capacity_ = 0;
  int count_ = 0;
};

// When 1 <= k <= n <= 30: replaces masks with every value 0..2^n-1 that has
// exactly k one bits, ascending, and returns how many (choose(n, k)).
// Otherwise returns 0 and leaves masks as they were.
int bitMasksWithKBits(int n, int k, std::vector<int32_t>& masks);

// For each mask of bitMasksWithKBits(n, k) ascending: appends a copy of accord
// whose slot i (i < n) has pan +1 when bit i is set and -1 when it is clear.
// Returns the number appended.
int panSplits(int n, int k, Accord accord, AccordList& out);

// For each mask of bitMasksWithKBits(n, k) ascending: appends a copy of accord
// in which each slot i < n whose bit is clear is muted. Returns the number appended.
int noteSubsets(int n, int k, Accord accord, AccordList& out);

// Empties out and fills it with the balanced arrangements of the accord's
// sounding notes: n even, every choice of n/2 notes for the right ear, the
// others left, by ascending mask; n odd, for each note j in turn as the middle
// note (pan 0, standing last), every balanced split of the others. 0 or 1
// notes give the compacted accord itself. Returns the number of arrangements.
int dichoticArrangements(Accord accord, AccordList& out);

// choose(n, k) in unsigned 64-bit arithmetic; 0 when n <= 0, k <= 0 or k > n.
// Exact whenever no intermediate product exceeds 64 bits (every k for n <= 62).
uint64_t binomialExact(int n, int k);
