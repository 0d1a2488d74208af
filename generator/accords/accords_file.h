// The accords file (".daccords"): UTF-16LE with a byte-order mark, CR LF line
// ends, four header lines (signature and version, comment, settings, column
// titles) and one line per accord. Writing a sequence, one accord, appending;
// reading into a sequence. Failures are shown through the base message
// function with the file's path.
#pragma once

#include <cstddef>
#include <string>

#include "base/dual_string.h"
#include "generator/accords/accord.h"
#include "generator/accords/sequence_settings.h"

inline constexpr int kMaxSequenceAccords = 7000;  // per sequence and per file read
inline constexpr int kMaxCommentLength = 511;     // characters of the comment line
inline constexpr int kMaxReadPathLength = 323;    // characters of a path given to a reader

enum SaveMode { SaveAccord = 0, AppendAccord = 1, SaveSequence = 2, SaveSequenceAgain = 3 };

// Program-wide, shared by the three dialogs: the last chosen accords or
// Notarion file name without its extension (initially "accords_file"), and
// the initial folders of the open and save dialogs ("accords", "notarion").
extern std::u16string rememberedFileName;
extern std::u16string accordsFolder;
extern std::u16string notarionFolder;

// rememberedFileName := path without its extension (at most 255 characters).
void rememberFileName(const std::u16string& path);

// Lines 1 to 4; the comment is cut to kMaxCommentLength characters.
void formatAccordsHeader(const SequenceSettings& settings, const std::u16string& comment,
                         DualString& header);
// Appends the line of one accord, numbered `number` (1-based), with CR LF.
void formatAccordLine(const Accord& accord, int number, DualString& body);
// Header and the lines of accords[0..count). With manipulators (the "Save
// with Manipulators" case) each accord is written as a manipulated copy; the
// accords themselves never change.
void formatAccordsText(const SequenceSettings& settings, const std::u16string& comment,
                       const Accord* accords, int count, const ManipulatorSettings* manipulators,
                       DualString& header, DualString& body);

// Writes header and body as a new file, or, when append is set and the file
// exists, adds the body to its end (header and settings of the file stay).
// A new file replaces an old one only once it is completely written, so a
// failed save leaves the old file as it was; an append that fails leaves the
// file as it was. On failure shows "Error save file " with the path; false.
bool writeAccordsFile(const std::u16string& path, const DualString& header, const DualString& body,
                      bool append);

// formatAccordsText and writeAccordsFile in one: mode AppendAccord appends,
// every other mode writes a new file. Running out of memory on the way is a
// failed save like any other ("Error save file ", the old file kept).
bool saveAccordsFile(const std::u16string& path, SaveMode mode, const SequenceSettings& settings,
                     const std::u16string& comment, const Accord* accords, int count,
                     const ManipulatorSettings* manipulators);

// Reads an accords file into accords[0..count). count holds the most accords
// to read on entry (the capacity of accords) and the number read on success.
// Fills settings and comment (line 2, whole). Failures show "Error open file",
// "Unicode type or daccords header data error in file" or "Error data format
// in file" with the path and return false. *opened (when given) tells whether
// the file's bytes were read, i.e. whether rememberedFileName was updated.
// *cut (when given) tells whether the file holds accord lines past the count
// read, which are left unread, with more than white space on one of them.
// *notesCut (when given) tells whether an accord read came from a line of more
// than kMaxAccordNotes notes, of which only the first kMaxAccordNotes were read.
bool readAccordsFile(const std::u16string& path, SequenceSettings& settings, std::u16string& comment, Accord* accords,
                     int& count, bool* opened = nullptr, bool* cut = nullptr, bool* notesCut = nullptr);

// The same on a file's bytes already in memory; path names the file in the
// messages only, and rememberedFileName is left alone.
bool readAccordsBuffer(const void* bytes, std::size_t size, const std::u16string& path, SequenceSettings& settings,
                       std::u16string& comment, Accord* accords, int& count, bool* cut = nullptr,
                       bool* notesCut = nullptr);
