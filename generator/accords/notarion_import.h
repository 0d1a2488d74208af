// Import of Notarion text accords (".txt"): a first line with the tempo T,
// transposition A and instrument B, then one line per accord of five pitches
// and a length in sixteenths.
#pragma once

#include <cstddef>
#include <string>

#include "generator/accords/accord.h"
#include "generator/accords/sequence_settings.h"

// Reads the file at path into accords[0..count); count holds the capacity on
// entry and the number read on success. extraInterval, when not 0, doubles
// each accord: the five notes left and, that many semitones higher, right.
// Shows no message: false when the file cannot be read or has no data line.
// *opened (when given) tells whether the file was read (rememberedFileName
// then holds the path without extension). *cut (when given) tells whether the
// file holds data lines past the count read, which are left unread, with more
// than white space (or the marks read as blanks) on one of them.
bool readNotarionText(const std::u16string& path, int extraInterval, SequenceSettings& settings, Accord* accords,
                      int& count, bool* opened = nullptr, bool* cut = nullptr);

// The same on the file's bytes already in memory (rememberedFileName is left alone).
bool readNotarionBuffer(const void* bytes, std::size_t size, int extraInterval, SequenceSettings& settings,
                        Accord* accords, int& count, bool* cut = nullptr);

// Length of a line of D sixteenths at T beats per minute, in the accord's
// duration units: D * 60 / (T * 16) * 200 rounded half away from zero; 0 when
// that is not finite or does not fit 32 bits.
int notarionDuration(int d, int t);
