/*
 * Imports Notarion text accords. readNotarionText checks the path, reads the file into a buffer
 * and remembers its name; readNotarionBuffer turns the bytes into a UTF-16 string. The shared
 * parser then fills the settings from the first line and one accord from each later line, up to
 * the caller's capacity. notarionDuration converts each line's length into the accord's units.
 */
#include "generator/accords/notarion_import.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/dual_string.h"
#include "base/file_access.h"
#include "generator/accords/accords_file.h"
#include "generator/accords/accords_text.h"

int notarionDuration(int d, int t) {
  // Example: 4 sixteenths at tempo 120 give 4 * 60 / (120 * 16) * 200 = 25. The work is done in
  // double so the product cannot overflow int.
  const double value = static_cast<double>(d) * 60.0 / (static_cast<double>(t) * 16.0) * 200.0;
  // A tempo of 0 or a huge length gives no duration rather than an undefined
  // conversion.
  if (!std::isfinite(value)) return 0;
  const double rounded = std::round(value);  // half away from zero
  // A value outside the int32 range would make the cast undefined, so it also gives 0.
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return 0;
  return static_cast<int>(rounded);
}

namespace {

bool readNotarionUnits(std::u16string& text, int extraInterval, SequenceSettings& settings, Accord* accords, int& count,
                       bool* cut) {
  // A negative capacity counts as 0, which leaves no data line to read, so the call returns false.
  const int max = count > 0 ? count : 0;
  if (text.empty()) return false;
  // The first character is skipped unread; after it these marks are blanks.
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'.' || c == u',' || c == u'(' || c == u')') text[i] = u' ';
  }
  // The first line and max data lines are read; one line more tells whether any lie past them.
  const auto lines = splitLines(std::u16string_view(text).substr(1), static_cast<std::size_t>(max) + 2);
  // One piece is the first line. E.g. a capacity of 100 with three data lines gives 3, and a file
  // holding only the first line gives 0.
  const int dataLines = std::min(static_cast<int>(lines.size()) - 1, max);
  if (dataLines < 1) return false;

  DualString first{std::u16string(lines[0])};
  std::u16string word;
  int32_t t, a, b;
  // The words between the numbers are discarded, so only the positions of T, A and B matter.
  first >> word >> t >> word >> a >> word >> b;
  settings.transposition = a;
  settings.sequenceSpeed = 1.0;
  settings.dontChangeGmInstrument = 1;
  settings.instrumentNumber = b;

  for (int i = 0; i < dataLines; ++i) {
    DualString line{std::u16string(lines[static_cast<std::size_t>(i) + 1])};
    Accord& acc = accords[i];
    bool rest = true;
    for (int s = 0; s < 5; ++s) {
      int32_t p;
      line >> p;
      // A pitch of 0 puts 1 in the note's first field. A line whose five pitches are all 0 becomes
      // an accord with no notes and is never doubled.
      acc.notes[s] = AccordNote{p == 0 ? 1 : 0, p, extraInterval != 0 ? -1 : 0, 0, 0};
      rest = rest && p == 0;
    }
    acc.noteCount = rest ? 0 : 5;
    if (extraInterval != 0 && !rest) {
      acc.noteCount = 10;
      for (int s = 0; s < 5; ++s) {
        AccordNote upper = acc.notes[s];
        // The addition is done unsigned so a pitch near the int32 limit wraps instead of
        // overflowing. E.g. pitch 60 with extraInterval 12 gives 72 in slot s + 5, with pan 1.
        upper.pitch = static_cast<int32_t>(static_cast<uint32_t>(upper.pitch) + static_cast<uint32_t>(extraInterval));
        upper.pan = 1;
        acc.notes[s + 5] = upper;
      }
    }
    acc.instrument = b;
    acc.volume = 100;
    acc.tempo = 200;
    acc.sortKey = 0;
    std::fill(acc.name, acc.name + kAccordNameSize, u'\0');
    int32_t d;
    // The sixth number of the line is the length in sixteenths, converted at the first line's
    // tempo T.
    line >> d;
    acc.duration = notarionDuration(d, t);
  }
  count = dataLines;
  // Blank lines past the last data line read leave nothing unread.
  if (cut != nullptr)
    *cut = static_cast<int>(lines.size()) - 1 > max && wordsFrom(std::u16string_view(text).substr(1), lines.back());
  return true;
}

}  // namespace

bool readNotarionBuffer(const void* bytes, std::size_t size, int extraInterval, SequenceSettings& settings,
                        Accord* accords, int& count, bool* cut) {
  // Cleared first so that every early false return leaves *cut false.
  if (cut != nullptr) *cut = false;
  std::u16string text = unitsFromBytes(bytes, size);
  return readNotarionUnits(text, extraInterval, settings, accords, count, cut);
}

bool readNotarionText(const std::u16string& path, int extraInterval, SequenceSettings& settings, Accord* accords,
                      int& count, bool* opened, bool* cut) {
  if (opened != nullptr) *opened = false;
  if (cut != nullptr) *cut = false;
  if (path.empty() || path.size() > static_cast<std::size_t>(kMaxReadPathLength)) return false;
  FileBuffer file{DualString(path)};
  // A size of 0 or less counts as nothing read: the call returns false with *opened left false.
  if (file.size() <= 0) return false;
  if (opened != nullptr) *opened = true;
  // The name is remembered as soon as the bytes are in hand, even if parsing then finds no data
  // line and returns false.
  rememberFileName(path);
  return readNotarionBuffer(file.bytes(), static_cast<std::size_t>(file.size()), extraInterval, settings, accords,
                            count, cut);
}
