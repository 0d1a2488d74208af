// Small helpers to write accords in tests as lists of notes.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "generator/accords/accord.h"

struct N {
  int pitch;
  int pan = 0;
  bool muted = false;
};

inline N muted(int pitch = 0) { return N{pitch, 0, true}; }

inline Accord makeAccord(std::initializer_list<N> notes) {
  Accord a{};
  for (const N& n : notes) {
    AccordNote& slot = a.notes[a.noteCount++];
    slot.pitch = n.pitch;
    slot.pan = n.pan;
    slot.muted = n.muted ? 1 : 0;
  }
  return a;
}

// Unmuted pitches and pans as "60L 64M 67R" (muted slots "x"), for readable
// expectations.
inline std::string describe(const Accord& a) {
  std::string s;
  for (int i = 0; i < a.noteCount; ++i) {
    if (!s.empty()) s += ' ';
    const AccordNote& n = a.notes[i];
    if (n.muted) {
      s += 'x';
      continue;
    }
    s += std::to_string(n.pitch);
    s += n.pan < 0 ? (n.pan == -1 ? "L" : "L?") : n.pan == 0 ? "M" : (n.pan == 1 ? "R" : "R?");
  }
  return s;
}

inline std::vector<int> pitchesOf(const Accord& a) {
  std::vector<int> p;
  for (int i = 0; i < a.noteCount; ++i) p.push_back(a.notes[i].pitch);
  return p;
}
