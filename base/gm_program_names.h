#pragma once
// The 128 General MIDI Level 1 program names, each preceded by its program
// number in three digits and a blank ("000 Acoustic Grand Piano"); index =
// program number, so an instrument list filled in order has index = program.
inline constexpr int kGmProgramCount = 128;
extern const char16_t* const GmProgramNames[kGmProgramCount];
