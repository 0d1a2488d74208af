#include "generator/accords/accords_file.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string_view>

#include "base/dual_string.h"
#include "base/file_access.h"
#include "base/message.h"
#include "base/shell.h"
#include "generator/accords/accords_text.h"

std::u16string rememberedFileName = u"accords_file";
std::u16string accordsFolder = u"accords";
std::u16string notarionFolder = u"notarion";

void rememberFileName(const std::u16string& path) {
  char16_t buffer[256];
  stripExtension(buffer, path.c_str(), 256);
  rememberedFileName = buffer;
}

namespace {

constexpr char16_t kSignature[] = u"Dichotic_Accords_File_Format_Version";
constexpr std::u16string_view kSignatureView = kSignature;

// The file's UTF-16LE code units (a trailing odd byte is no unit). A zero unit
// is no end of the text: it reads as a blank, so no accord after it is lost.
std::u16string fileUnits(const void* bytes, std::size_t size) {
  std::u16string text = unitsFromBytes(bytes, size);
  const auto* b = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = text.size(); i < size / 2; ++i) {
    const char16_t u = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    text.push_back(u == 0 ? u' ' : u);
  }
  return text;
}

void showFileMessage(const char16_t* text, const std::u16string& path) {
  composeMessage(text, path.c_str(), u'\n');
}

// At most `limit` code units, without splitting a surrogate pair.
std::u16string_view cutUnits(std::u16string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  if (limit > 0 && text[limit - 1] >= 0xD800 && text[limit - 1] <= 0xDBFF) --limit;
  return text.substr(0, limit);
}

void setName(Accord& a, std::u16string_view word) {
  std::fill(a.name, a.name + kAccordNameSize, u'\0');
  word = cutUnits(word, kAccordNameSize - 1);
  std::copy(word.begin(), word.end(), a.name);
}

// One accord line, read with the token rules of DualString. True when the line
// gives more notes than an accord holds, so that only the first of them are read.
bool readAccordLine(std::u16string_view lineText, Accord& a) {
  DualString line{std::u16string(lineText)};
  int32_t instrument, duration, tempo, noteCount;
  line >> instrument >> duration >> tempo >> noteCount;
  a.instrument = instrument;
  a.duration = duration;
  a.tempo = tempo;
  a.noteCount = std::clamp(noteCount, 0, kMaxAccordNotes);
  a.sortKey = 0;
  a.volume = 0;
  if (a.noteCount > 0) {
    int32_t volume;
    line >> volume;
    a.volume = volume;
    std::u16string word;
    for (int i = 0; i < a.noteCount; ++i) {
      AccordNote& note = a.notes[i];
      note = AccordNote{};
      line >> word;
      if (word == u"X") {
        note.muted = 1;
        continue;
      }
      DualString pitchWord{word};
      int32_t pitch, pan;
      pitchWord >> pitch;
      line >> pan;
      note.pitch = pitch;
      note.pan = pan;
    }
  }
  std::u16string word;
  line >> word;
  if (!word.empty() && word[0] == u';') line >> word;
  setName(a, word);
  return noteCount > kMaxAccordNotes;
}

}  // namespace

void formatAccordsHeader(const SequenceSettings& settings, const std::u16string& comment,
                         DualString& header) {
  header << u'\xFEFF' << kSignature << u' ' << int32_t{0} << u"  Commentary:" << u"\r\n";
  header << std::u16string(cutUnits(comment, kMaxCommentLength)) << u"\r\n";
  header << u"Transposition " << settings.transposition << u"  Sequence_Speed " << settings.sequenceSpeed
         << u"  Dont_Change_GM_Instr " << settings.dontChangeGmInstrument << u"  Instrument_Number "
         << settings.instrumentNumber << u"\r\n";
  header << u"Instrum\tDurat-n\tTempBPS\tVoices\tVolume\tnote pan\r\n";
}

void formatAccordLine(const Accord& a, int number, DualString& body) {
  body << a.instrument << u'\t' << a.duration << u'\t' << a.tempo << u'\t' << a.noteCount;
  if (a.noteCount != 0) {
    body << u'\t' << a.volume << u'\t';
    const int slots = std::clamp(a.noteCount, 0, kMaxAccordNotes);
    for (int i = 0; i < slots; ++i) {
      const AccordNote& note = a.notes[i];
      if (note.muted != 0) {
        body << u" X";
        continue;
      }
      body << (note.pitch < 10 ? u"   " : u"  ") << note.pitch << u' ';
      if (note.pan >= 0) body << u'+';
      body << note.pan;
    }
  }
  body << u" ;" << int32_t{number};
  std::u16string_view name(a.name, std::find(a.name, a.name + kAccordNameSize - 1, u'\0') - a.name);
  if (!name.empty()) body << u' ' << std::u16string(name);
  body << u"\r\n";
}

void formatAccordsText(const SequenceSettings& settings, const std::u16string& comment,
                       const Accord* accords, int count, const ManipulatorSettings* manipulators,
                       DualString& header, DualString& body) {
  formatAccordsHeader(settings, comment, header);
  for (int i = 0; i < count; ++i) {
    if (manipulators == nullptr) {
      formatAccordLine(accords[i], i + 1, body);
      continue;
    }
    Accord copy = accords[i];
    copy.applyManipulators(*manipulators);
    formatAccordLine(copy, i + 1, body);
  }
}

bool writeAccordsFile(const std::u16string& path, const DualString& header, const DualString& body,
                      bool append) {
  std::string bytes;
  if (append && fileExists(path.c_str())) {
    FileBuffer old{DualString(path)};
    if (old.size() == 0) {
      // Empty, or too large to be read whole: the lines are added at its end
      // in place, so such a file is never rewritten from what could not be read.
      const std::string lines = bytesFromUnits(body.wide());
      if (lines.size() > static_cast<std::size_t>(INT32_MAX) ||
          !appendFileBytes(path.c_str(), lines.data(), static_cast<int32_t>(lines.size()))) {
        showFileMessage(u"Error save file ", path);
        return false;
      }
      return true;
    }
    // The old text and the new lines are written together as a replacement,
    // so a failed append leaves the old file exactly as it was. A trailing
    // odd byte is no part of the text: the lines go after the last whole code
    // unit, and a last line without CR LF gets one first.
    const std::size_t even = static_cast<std::size_t>(old.size()) & ~std::size_t{1};
    bytes.assign(old.bytes(), even);
    const bool endsWithCrLf = even >= 4 && bytes.compare(even - 4, 4, std::string("\r\0\n\0", 4)) == 0;
    if (even > 0 && !endsWithCrLf) bytes.append("\r\0\n\0", 4);
    bytes += bytesFromUnits(body.wide());
  } else {
    bytes = bytesFromUnits(header.wide());
    bytes += bytesFromUnits(body.wide());
  }
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX) ||
      !writeFileBytes(path.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()), true)) {
    showFileMessage(u"Error save file ", path);
    return false;
  }
  return true;
}

bool saveAccordsFile(const std::u16string& path, SaveMode mode, const SequenceSettings& settings,
                     const std::u16string& comment, const Accord* accords, int count,
                     const ManipulatorSettings* manipulators) {
  // The text of a long sequence takes megabytes, and its bytes as many again. A save that runs
  // out of memory for them fails as a failed write does: nothing is written, the old file stays,
  // and what was built is released before the message is made.
  try {
    DualString header, body;
    formatAccordsText(settings, comment, accords, count, manipulators, header, body);
    return writeAccordsFile(path, header, body, mode == AppendAccord);
  } catch (const std::bad_alloc&) {
  }
  showFileMessage(u"Error save file ", path);
  return false;
}

bool readAccordsBuffer(const void* bytes, std::size_t size, const std::u16string& path, SequenceSettings& settings,
                       std::u16string& comment, Accord* accords, int& count, bool* cut, bool* notesCut) {
  if (cut != nullptr) *cut = false;
  if (notesCut != nullptr) *notesCut = false;
  const int max = std::max(count, 0);
  const std::u16string units = fileUnits(bytes, size);
  const std::u16string_view all(units);
  if (all.size() < 1 + kSignatureView.size() || all[0] != u'\xFEFF' ||
      all.substr(1, kSignatureView.size()) != kSignatureView) {
    showFileMessage(u"Unicode type or daccords header data error in file", path);
    return false;
  }
  // The four header lines and max accord lines are read; one line more tells whether any lie past them.
  const std::vector<std::u16string_view> lines = splitLines(all.substr(1), static_cast<std::size_t>(max) + 5);
  const int accordLines = std::min(static_cast<int>(lines.size()) - 4, max);

  DualString first{std::u16string(lines[0])};
  std::u16string word;
  int32_t version;
  first >> word >> version;
  if (word != kSignatureView || version != 0 || accordLines < 1) {
    showFileMessage(u"Error data format in file", path);
    return false;
  }
  comment.assign(lines[1]);
  DualString third{std::u16string(lines[2])};
  third >> word >> settings.transposition >> word >> settings.sequenceSpeed >> word >>
      settings.dontChangeGmInstrument >> word >> settings.instrumentNumber;
  bool anyNotesCut = false;
  for (int i = 0; i < accordLines; ++i) {
    if (readAccordLine(lines[static_cast<std::size_t>(i) + 4], accords[i])) anyNotesCut = true;
  }
  count = accordLines;
  if (notesCut != nullptr) *notesCut = anyNotesCut;
  // Blank lines past the last accord read leave nothing unread.
  if (cut != nullptr) *cut = static_cast<int>(lines.size()) - 4 > max && wordsFrom(all.substr(1), lines.back());
  return true;
}

bool readAccordsFile(const std::u16string& path, SequenceSettings& settings, std::u16string& comment, Accord* accords,
                     int& count, bool* opened, bool* cut, bool* notesCut) {
  if (cut != nullptr) *cut = false;
  if (notesCut != nullptr) *notesCut = false;
  if (opened != nullptr) *opened = false;
  // A path the dialogs could not have produced is refused whole, never cut
  // down to the name of some other file.
  if (path.empty() || path.size() > static_cast<std::size_t>(kMaxReadPathLength)) {
    showFileMessage(u"Error open file", path);
    return false;
  }
  FileBuffer file{DualString(path)};
  if (file.size() <= 0) {
    showFileMessage(u"Error open file", path);
    return false;
  }
  if (opened != nullptr) *opened = true;
  rememberFileName(path);
  return readAccordsBuffer(file.bytes(), static_cast<std::size_t>(file.size()), path, settings, comment, accords, count,
                           cut, notesCut);
}
