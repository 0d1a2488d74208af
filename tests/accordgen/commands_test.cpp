// The voice-row editing, sequence and file commands and the hot keys of the
// dialogs.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/dual_string.h"
#include "generator/accords/accords_file.h"
#include "generator/app.h"
#include "generator/control_ids.h"
#include "platform/ui/headless.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_loop.h"
#include "tests/accordgen/dialog_fixture.h"

namespace ui = platform::ui;

namespace {

void key(std::uint32_t type, int code, bool repeat = false) {
  ui::Message m;
  m.window = currentDialog().window;
  m.type = type;
  m.id = code;
  m.repeat = repeat;
  handleHotKeys(m);
  ui::headless::pump();
}

std::vector<std::string> voiceCaptions(int dialog, int rows) {
  std::vector<std::string> out;
  for (int i = 0; i < rows; ++i) out.push_back(toNarrow(dialogObject(dialog).window.control(ctl::kVoiceCheck0 + i).text()));
  return out;
}

std::string withoutExtension(const std::string& path) { return path.substr(0, path.rfind('.')); }

// Writes the text as UTF-16LE, as Notarion saves it.
void writeUtf16(const std::string& path, const std::u16string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  for (char16_t c : text) {
    fputc(c & 0xFF, f);
    fputc(c >> 8, f);
  }
  fclose(f);
}

}  // namespace

TEST_F(DialogTest, StartsWithTheTriadAndTheSequenceControlsOff) {
  EXPECT_EQ(toNarrow(mainDialog().window.caption()), "Ambitone Accords Generator Version 3.06");
  EXPECT_EQ(toNarrow(dialogObject(1).window.caption()), "Dialog Box 1");
  EXPECT_EQ(toNarrow(dialogObject(2).window.caption()), "Dialog Box 2");
  EXPECT_TRUE(mainDialog().window.visible());
  EXPECT_FALSE(dialogObject(1).window.visible());
  EXPECT_EQ(voiceCaptions(0, 4), (std::vector<std::string>{"-v1 note 0", " v2 note 4", "+v3 note 7", " v4 note 0"}));
  EXPECT_EQ(control(ctl::kVoiceCheck0 + 2).check(), 1);
  EXPECT_EQ(control(ctl::kVoiceCheck0 + 3).check(), 0);
  EXPECT_EQ(text(ctl::kTranspositionLabel), "Transposition  60");
  EXPECT_EQ(text(ctl::kVolumeLabel), "Volume    100");
  EXPECT_EQ(text(ctl::kAccordLabel), "ACC 1 of 1");
  EXPECT_EQ(text(ctl::kSeqSpeedLabel), "Seq Speed  1");
  EXPECT_EQ(text(ctl::kMakeSeq), "Make Seq of max  3  Accords with 1 Voices of 3");
  EXPECT_EQ(text(ctl::kSortMode), "Sort Mode 3+3");
  EXPECT_EQ(text(ctl::kMuteSound), "Don't Mute");
  EXPECT_EQ(text(ctl::kNotesShow), "Original Notes");
  for (int id : {ctl::kAccordSlider, ctl::kSeqSpeedSlider, ctl::kPlaySeq, ctl::kRewind, ctl::kSaveSequence,
                 ctl::kPressSeq, ctl::kSortSeqDiss, ctl::kLoopSequence, ctl::kDontChangeInstrument, ctl::kAutoConvert}) {
    EXPECT_FALSE(control(id).enabled()) << id;
  }
  EXPECT_EQ(control(ctl::kInstrumentCombo).curSel(), 1);
  EXPECT_EQ(control(ctl::kInstrumentCombo).count(), 128);
  EXPECT_EQ(toNarrow(control(ctl::kInstrumentCombo).itemText(0)), "000 Acoustic Grand Piano");
  EXPECT_EQ(voiceCaptions(1, 7).back(), "");  // the results dialog binds six rows
}

TEST_F(DialogTest, VoiceRowEditing) {
  // "Pan" three times: left, middle, right.
  const char* signs[3] = {"-", " ", "+"};
  for (int press = 0; press < 3; ++press) {
    click(ctl::kPanCycle);
    for (const std::string& caption : voiceCaptions(0, 15)) EXPECT_EQ(caption.substr(0, 1), signs[press]);
  }
  // "All 0": every bound row at pitch 0.
  click(ctl::kGroupFirstButton + 3);  // "+1" of group 2
  EXPECT_EQ(voiceCaptions(0, 4)[3], "+v4 note 1");
  click(ctl::kAllZero);
  for (const std::string& caption : voiceCaptions(0, 15)) EXPECT_EQ(caption.substr(caption.size() - 7), " note 0");
  // "-1" below note 0 goes into the octave below.
  click(ctl::kGroupFirstButton + 2);
  EXPECT_EQ(voiceCaptions(0, 1)[0], "+v1 note -1");
  EXPECT_EQ(control(ctl::kVoiceNoteSlider0).pos(), 11);

  // "Voices Switch": every row off, then the first six on; the flag is shared.
  click(ctl::kVoicesSwitch);
  EXPECT_EQ(control(ctl::kVoiceCheck0).check(), 0);
  dialogObject(1).show(true);
  click(ctl::kVoicesSwitch, 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(control(ctl::kVoiceCheck0 + i, 1).check(), 1);
  click(ctl::kVoicesSwitch);
  EXPECT_EQ(control(ctl::kVoiceCheck0).check(), 0);
}

TEST_F(DialogTest, NoteSliderWrapsIntoTheNextOctave) {
  slide(ctl::kVoiceNoteSlider0, -1);
  EXPECT_EQ(control(ctl::kVoiceNoteSlider0).pos(), 11);
  EXPECT_EQ(voiceCaptions(0, 1)[0], "-v1 note -1");
  slide(ctl::kVoiceNoteSlider0 + 1, 12);
  EXPECT_EQ(voiceCaptions(0, 2)[1], " v2 note 12");
  EXPECT_EQ(control(ctl::kVoiceNoteSlider0 + 1).pos(), 0);
}

// Pitches at the ends of the 32-bit range, as a file may hold them: shown,
// edited, shifted and sounded without overflow (the sanitizer build aborts on
// any); the rows keep within the range an accord note holds.
TEST_F(DialogTest, FilePitchesAtThe32BitLimits) {
  load(writeAccords("limits.daccords", {accord({{INT32_MIN, -1}, {INT32_MAX, 1}, {0, 0}})}));
  EXPECT_EQ(voiceCaptions(0, 3), (std::vector<std::string>{"-v1 note -2147483648", "+v2 note 2147483647", " v3 note 0"}));
  EXPECT_EQ(control(ctl::kVoiceNoteSlider0).pos(), 4);  // -2147483648 = 4 + 12 * -178956971

  // Only the note within 0..127 after the transposition 60 sounds and shows.
  midi();
  click(ctl::kGenerateAccord);
  EXPECT_EQ(midi(), (std::vector<std::string>{"B2 0A 40", "92 3C 64"}));
  EXPECT_EQ(text(ctl::kLeftText), "Left:    ");
  EXPECT_EQ(text(ctl::kMidText), "Mid:    0, ");
  EXPECT_EQ(text(ctl::kRightText), "Right:  ");

  // The shift is added in 64 bits and the pitch sent on limited to the range.
  slide(ctl::kShiftSlider, 12);
  EXPECT_EQ(midi(), (std::vector<std::string>{"82 3C 00", "B2 0A 40", "92 48 64"}));
  EXPECT_EQ(text(ctl::kMidText), "Mid:    12, ");
  slide(ctl::kShiftSlider, -12);
  EXPECT_EQ(text(ctl::kMidText), "Mid:    -12, ");
  slide(ctl::kShiftSlider, 0);
  click(ctl::kGenerateAccord);

  // "+1" and "-1" stop at the ends; a note slider step that would leave the
  // range keeps the row at its end.
  click(ctl::kGroupFirstButton);  // "+1" of rows 0..2
  EXPECT_EQ(voiceCaptions(0, 3), (std::vector<std::string>{"-v1 note -2147483647", "+v2 note 2147483647", " v3 note 1"}));
  click(ctl::kGroupFirstButton + 2);  // "-1"
  click(ctl::kGroupFirstButton + 2);
  EXPECT_EQ(voiceCaptions(0, 3), (std::vector<std::string>{"-v1 note -2147483648", "+v2 note 2147483645", " v3 note -1"}));
  slide(ctl::kVoiceNoteSlider0, 0);
  EXPECT_EQ(voiceCaptions(0, 1)[0], "-v1 note -2147483648");
  EXPECT_EQ(control(ctl::kVoiceNoteSlider0).pos(), 4);
  slide(ctl::kVoiceNoteSlider0 + 1, 11);  // 2147483645 has note 9
  EXPECT_EQ(voiceCaptions(0, 2)[1], "+v2 note 2147483647");
  EXPECT_EQ(control(ctl::kVoiceNoteSlider0 + 1).pos(), 7);
}

TEST_F(DialogTest, MakeSeqCaptionAndSubsets) {
  slide(ctl::kVoiceCountSpin, 2);
  EXPECT_EQ(text(ctl::kMakeSeq), "Make Seq of max  3  Accords with 2 Voices of 3");
  click(ctl::kMakeSeq);
  const AccordDialog& main = mainDialog();
  ASSERT_EQ(main.accordCount, 3);
  EXPECT_EQ(text(ctl::kAccordLabel), "ACC 1 of 3");
  EXPECT_TRUE(control(ctl::kPlaySeq).enabled());
  // The rows show the first subset (0 left, 4 middle); the third is 4 and 7 moved down to 0 and 3.
  EXPECT_EQ(voiceCaptions(0, 3), (std::vector<std::string>{"-v1 note 0", " v2 note 4", "+v3 note 7"}));
  EXPECT_EQ(control(ctl::kVoiceCheck0 + 2).check(), 0);
  EXPECT_EQ(main.sequence[2].notes[0].pitch, 0);
  EXPECT_EQ(main.sequence[2].notes[1].pitch, 3);

  // More voices than are on: N is 0 and nothing happens.
  slide(ctl::kVoiceCountSpin, 4);
  EXPECT_EQ(text(ctl::kMakeSeq), "Make Seq of max  0  Accords with 4 Voices of 2");
  click(ctl::kMakeSeq);
  EXPECT_EQ(main.accordCount, 3);
}

TEST_F(DialogTest, SequenceOperationButtons) {
  std::vector<Accord> seq = {accord({{0, -1}, {4, 0}, {7, 1}}), accord({}), accord({{2, 0}, {3, 0, true}, {5, 0}})};
  load(writeAccords("ops.daccords", seq));
  AccordDialog& main = mainDialog();
  click(ctl::kPressSeq);
  EXPECT_EQ(main.sequence[2].noteCount, 2);
  EXPECT_EQ(main.sequence[2].notes[1].pitch, 5);

  click(ctl::kAddInversePan);
  ASSERT_EQ(main.accordCount, 6);
  EXPECT_EQ(main.sequence[1].notes[0].pan, 1);
  EXPECT_EQ(main.sequence[1].notes[2].pan, -1);
  EXPECT_EQ(control(ctl::kAccordSlider).rangeMax(), 6);

  // Sort Seq Diss drops the two empty accords.
  click(ctl::kSortSeqDiss);
  EXPECT_EQ(main.accordCount, 4);
  EXPECT_EQ(text(ctl::kAccordLabel), "ACC 1 of 4");
}

TEST_F(DialogTest, DelIdenticShrinksTheSequenceAndOffersItForSaving) {
  std::vector<Accord> seq = {accord({{60, 0}, {64, 0}, {67, 0}, {55, 0}, {59, 0}, {62, 0}}),
                             accord({{55, 0}, {59, 0}, {62, 0}, {60, 0}, {64, 0}, {67, 0}})};
  load(writeAccords("identic.daccords", seq));
  slide(ctl::kAccordSlider, 2);
  EXPECT_EQ(mainDialog().currentAccord, 1);
  const std::string saved = dir() + "/thinned.daccords";
  answer(saved);
  click(ctl::kDelIdentic33);
  AccordDialog& main = mainDialog();
  EXPECT_EQ(main.accordCount, 1);
  // The current accord and the slider follow the smaller count.
  EXPECT_EQ(main.currentAccord, 0);
  EXPECT_EQ(text(ctl::kAccordLabel), "ACC 1 of 1");
  auto dialogs = ui::headless::fileDialogs();
  ASSERT_EQ(dialogs.size(), 2u);  // the load and the save
  EXPECT_TRUE(dialogs.back().save);
  EXPECT_EQ(toNarrow(dialogs.back().title), "Save Accords Sequence");
  const std::string expected = dir() + "/expected.daccords";
  ASSERT_TRUE(saveAccordsFile(toWide(expected), SaveSequenceAgain, main.readSequenceSettings(), u"",
                              main.sequence.data, 1, nullptr));
  EXPECT_EQ(readFile(saved), readFile(expected));
  // Sort Similar now reads within the count.
  click(ctl::kSortSimilar);
  EXPECT_EQ(main.accordCount, 1);
}

TEST_F(DialogTest, SaveAndAppendWriteWhatTheWriterWrites) {
  const std::string path = dir() + "/one.daccords";
  answer(path);
  click(ctl::kSaveAccord);
  AccordDialog& main = mainDialog();
  EXPECT_EQ(toNarrow(main.window.caption()), "Save file " + withoutExtension(path) + ".daccords");
  Accord working = main.readAccordFromControls();
  const std::string expected = dir() + "/expected.daccords";
  ASSERT_TRUE(saveAccordsFile(toWide(expected), SaveAccord, main.readSequenceSettings(), u"", &working, 1, nullptr));
  const std::string first = readFile(expected);
  EXPECT_EQ(readFile(path), first);

  // Append Accord adds the line of the accord (numbered 1) to the file.
  answer(path);
  click(ctl::kAppendAccord);
  const std::string twice = readFile(path);
  ASSERT_GT(twice.size(), first.size());
  const std::string crlf("\r\0\n\0", 4);
  const std::string line = first.substr(first.rfind(crlf, first.size() - 5) + 4);
  EXPECT_EQ(twice, first + line);

  // Save with Manipulators writes the manipulated accord: "Swap Output" exchanges the ears.
  click(ctl::kSaveWithManipulators);
  click(ctl::kSwapOutput);
  answer(path);
  click(ctl::kSaveAccord);
  ManipulatorSettings m = main.manipulatorSettings();
  ASSERT_TRUE(saveAccordsFile(toWide(expected), SaveAccord, main.readSequenceSettings(), u"", &working, 1, &m));
  EXPECT_EQ(readFile(path), readFile(expected));
  EXPECT_NE(readFile(path), first);

  // A cancelled dialog writes nothing.
  click(ctl::kSaveAccord);
  EXPECT_EQ(readFile(path), readFile(expected));
}

TEST_F(DialogTest, LoadedSequenceSavesBackByteForByte) {
  std::vector<Accord> seq = {accord({{0, -1}, {4, 0, true}, {7, 1}}, 3, 2, 5), accord({}), accord({{-3, 0}}, 1, 1, 5)};
  SequenceSettings settings = fileSettings();
  settings.instrumentNumber = 5;  // the instrument the dialog will show
  std::string path = writeAccords("round.daccords", seq, settings, u"a comment");
  load(path);
  AccordDialog& main = mainDialog();
  EXPECT_EQ(main.accordCount, 3);
  EXPECT_EQ(text(ctl::kComment), "a comment");
  EXPECT_EQ(toNarrow(main.window.caption()), "Load file " + withoutExtension(path) + ".daccords");
  EXPECT_EQ(control(ctl::kInstrumentCombo).curSel(), 5);
  const std::string copy = dir() + "/copy.daccords";
  answer(copy);
  click(ctl::kSaveSequence);
  EXPECT_EQ(readFile(copy), readFile(path));
  // The file dialogs start in the accords folder with the remembered name.
  auto dialogs = ui::headless::fileDialogs();
  EXPECT_EQ(toNarrow(dialogs.back().initialFolder), "accords");
  EXPECT_EQ(toNarrow(dialogs.back().initialName), withoutExtension(path));
}

TEST_F(DialogTest, MalformedFilesAreReportedAndLeaveTheSequenceEmpty) {
  struct Case {
    std::string bytes;
    const char* message;
  };
  const std::string bom = "\xFF\xFE";
  auto utf16 = [](const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
      out += c;
      out += '\0';
    }
    return out;
  };
  const std::string header = "Dichotic_Accords_File_Format_Version 0\r\n\r\nTransposition 60\r\nx\r\n";
  const Case cases[] = {
      {utf16(header + "0\t1\t1\t0 ;1\r\n"), "Unicode type or daccords header data error in file"},
      {bom + utf16(header), "Error data format in file"},
      {bom + utf16("Dichotic_Accords_File_Format_Version 1\r\n\r\n\r\n\r\n0\t1\t1\t0 ;1\r\n"), "Error data format in file"},
      {bom + utf16("Dichotic_Accords_File_Format_Version 0\n\n\n\n0\t1\t1\t0 ;1\n"), "Error data format in file"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SetUp();
    load(writeAccords("good.daccords", {accord({{1, 0}}), accord({{2, 0}})}));
    const std::string path = dir() + "/bad" + std::to_string(index++) + ".daccords";
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    fclose(f);
    load(path);
    EXPECT_EQ(messages(), (std::vector<std::string>{std::string("Mbox|") + c.message + "\n" + path}));
    EXPECT_EQ(mainDialog().accordCount, 0);
    EXPECT_FALSE(control(ctl::kPlaySeq).enabled());
    EXPECT_EQ(readFile(path), c.bytes);
    TearDown();
  }
}

// A file of more accords than a sequence holds loads its first 7000 and says so, naming the file;
// so does one whose second accord line gives more notes than an accord holds, which loads its first
// 128. One that fits loads without a word, also when blank lines follow its last accord; a blank
// line within the first 7000 is an empty accord. Both kinds of file, each loaded as its command
// loads it.
TEST_F(DialogTest, LongFilesLoadTheirFirst7000AccordsAndSaySo) {
  struct Case {
    bool notarion;
    int accords;
    int voices;                  // of the second accord line; 0: one note, as on every other line
    const char16_t* tail = u"";  // after the last accord line
    int blanks = 0;              // of the tail's lines loaded as empty accords
    bool cut = false;            // whether the tail holds words past the 7000th accord
  } cases[] = {{false, 7000, 0},
               {false, 7001, 0},
               {false, 8000, 0},
               {true, 7000, 0},
               {true, 8000, 0},
               {false, 3, 128},
               {false, 3, 129},
               {false, 3, 200},
               {false, 8000, 256},
               {false, 7000, 0, u"\r\n"},
               {false, 7000, 0, u" \t\r\n\r\n\u3000 \r\n"},
               {false, 7000, 0, u"\r\n\r\n0\t1\t1\t1\t100\t  60 +0 ;2\r\n", 0, true},
               {false, 6998, 0, u"\r\n\r\n\r\n", 2},
               {true, 7000, 0, u"\r\n \r\n"},
               {true, 7000, 0, u". , ( )\r\n"},
               {true, 7000, 0, u"\r\n60 0 0 0 0 8\r\n", 0, true},
               {true, 6999, 0, u"\r\n\r\n", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.accords) + (c.notarion ? " Notarion lines" : " accords") + ", " +
                 std::to_string(c.voices) + " voices, a tail of " + std::to_string(std::u16string_view(c.tail).size()) +
                 " units");
    SetUp();
    std::string path;
    if (c.notarion) {
      path = dir() + "/long.txt";
      std::u16string text = u"\xFEFFTempo 60 Transp 0 Instr 0\r\n";
      for (int i = 0; i < c.accords; ++i) text += toWide(std::to_string(i % 100 + 1) + " 0 0 0 0 8\r\n");
      writeUtf16(path, text + c.tail);
      answer(path);
      key(ui::kKeyUp, 'P');
    } else {
      path = dir() + "/long.daccords";
      DualString header, body;
      formatAccordsHeader(fileSettings(), u"", header);
      for (int i = 0; i < c.accords; ++i) {
        if (i != 1 || c.voices == 0) {
          formatAccordLine(accord({{i % 100 + 1, 0}}), i + 1, body);
          continue;
        }
        body << u"0\t1\t1\t" << c.voices << u"\t100\t";
        for (int v = 0; v < c.voices; ++v) body << u"  " << 20 + v % 80 << u" +0";
        body << u" ;2\r\n";
      }
      writeUtf16(path, header.wide() + body.wide() + c.tail);
      load(path);
    }
    const int loaded = std::min(c.accords + c.blanks, 7000);
    std::vector<std::string> told;
    if (c.accords > 7000 || c.cut) told.push_back("Mbox|Only the first 7000 accords were loaded from file\n" + path);
    if (c.voices > 128) told.push_back("Mbox|Only the first 128 notes of each accord were loaded from file\n" + path);
    EXPECT_EQ(messages(), told);
    AccordDialog& main = mainDialog();
    ASSERT_EQ(main.accordCount, loaded);
    EXPECT_EQ(text(ctl::kAccordLabel), "ACC 1 of " + std::to_string(loaded));
    const int last = std::min(c.accords, 7000);
    EXPECT_EQ(main.sequence[last - 1].notes[0].pitch, (last - 1) % 100 + 1);
    for (int i = last; i < loaded; ++i) EXPECT_EQ(main.sequence[i].noteCount, 0) << i;
    if (c.voices > 0) {
      const Accord& wide = main.sequence[1];
      ASSERT_EQ(wide.noteCount, std::min(c.voices, 128));
      EXPECT_EQ(wide.notes[wide.noteCount - 1].pitch, 20 + (wide.noteCount - 1) % 80);
    }
    EXPECT_TRUE(control(ctl::kPlaySeq).enabled());
    TearDown();
  }
}

TEST_F(DialogTest, HotKeys) {
  load(writeAccords("keys.daccords", {accord({{0, 0}}), accord({{2, 0}}), accord({{4, 0}})}));
  midi();
  AccordDialog& main = mainDialog();
  // Ctrl sounds while held; auto-repeats do not press again.
  key(ui::kKeyDown, ui::key::kControl);
  key(ui::kKeyDown, ui::key::kControl, true);
  EXPECT_EQ(midi(), (std::vector<std::string>{"B0 0A 40", "90 3C 64"}));
  // 6 steps on without sounding; its release re-sounds the accord shown.
  key(ui::kKeyDown, '6');
  key(ui::kKeyDown, '6', true);
  EXPECT_EQ(main.currentAccord, 2);
  key(ui::kKeyDown, '6', true);
  EXPECT_EQ(main.currentAccord, 2);
  EXPECT_TRUE(midi().empty());
  key(ui::kKeyUp, '6');
  EXPECT_EQ(midi(), (std::vector<std::string>{"80 3C 00", "B0 0A 40", "90 40 64"}));
  key(ui::kKeyDown, ui::key::numpad(4));
  EXPECT_EQ(main.currentAccord, 1);
  // 5 swaps the ears of what sounds.
  key(ui::kKeyDown, '5');
  EXPECT_EQ(control(ctl::kSwapOutput).check(), 1);
  midi();
  // F2 chooses program 2 everywhere.
  key(ui::kKeyUp, ui::key::function(2));
  std::vector<std::string> sent = midi();
  ASSERT_GE(sent.size(), 15u);
  EXPECT_EQ(sent[0], "C0 02");
  EXPECT_EQ(control(ctl::kInstrumentCombo, 1).curSel(), 2);
  key(ui::kKeyUp, ui::key::kControl);
  sent = midi();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].substr(0, 2), "80");
}

TEST_F(DialogTest, OneAccordSequenceIgnoresStepping) {
  load(writeAccords("single.daccords", {accord({{0, 0}})}));
  key(ui::kKeyDown, '6');
  key(ui::kKeyDown, '4');
  EXPECT_EQ(mainDialog().currentAccord, 0);
}

TEST_F(DialogTest, PImportsNotarionTextAccords) {
  std::u16string text = u"\xFEFFTempo 60 Transp 12 Instr 3\r\n60, 64, 67, 0, 0 (8)\r\n0 0 0 0 0 4";
  const std::string path = dir() + "/notes.txt";
  writeUtf16(path, text);
  answer(path);
  key(ui::kKeyUp, 'P');
  AccordDialog& main = mainDialog();
  ASSERT_EQ(main.accordCount, 2);
  EXPECT_EQ(main.sequence[0].noteCount, 5);
  EXPECT_EQ(main.sequence[0].duration, 100);
  EXPECT_EQ(main.sequence[1].noteCount, 0);
  EXPECT_EQ(toNarrow(main.window.caption()), "Load file " + withoutExtension(path) + ".txt");
  EXPECT_EQ(control(ctl::kTranspositionSlider).pos(), 12);
  EXPECT_EQ(control(ctl::kDontChangeInstrument).check(), 1);
  EXPECT_EQ(control(ctl::kInstrumentCombo).curSel(), 3);
  EXPECT_EQ(toNarrow(ui::headless::fileDialogs().back().title), "Notarion (text) Accords Open");
}

TEST_F(DialogTest, ChoosingTheOutputAgainReopensItAndResounds) {
  click(ctl::kGenerateAccord);
  midi();
  EXPECT_TRUE(ui::headless::select(control(ctl::kDeviceCombo), 0));
  ui::headless::pump();
  std::vector<std::string> sent = midi();
  // Reset on the old handle (sustain and all notes off on 16 channels), then
  // the program of the list on the new one, then the accord again.
  ASSERT_EQ(sent.size(), 32u + 15u + 3u + 6u);
  EXPECT_EQ(sent[0], "B0 40 00");
  EXPECT_EQ(sent[31], "BF 7B 00");
  EXPECT_EQ(sent[32], "C0 01");
  EXPECT_EQ(sent[47], "80 3C 00");
  EXPECT_EQ(sent.back(), "92 43 64");
  EXPECT_TRUE(messages().empty());
}

TEST_F(DialogTest, EditSequenceSavesTheRowsIntoTheCurrentAccord) {
  Accord named = accord({{1, 0}}, 1, 1, 9);
  named.name[0] = u'n';
  load(writeAccords("edit.daccords", {named, accord({{2, 0}})}));
  click(ctl::kEditSequence);
  click(ctl::kDontChangeInstrument);  // the stored accord keeps its instrument
  click(ctl::kGroupFirstButton);      // "+1" of group 1: rows 0..2 up
  const std::string path = dir() + "/edited.daccords";
  answer(path);
  click(ctl::kSaveSequence);
  const Accord& stored = mainDialog().sequence[0];
  EXPECT_EQ(stored.noteCount, 1);
  EXPECT_EQ(stored.notes[0].pitch, 2);
  EXPECT_EQ(stored.instrument, 9);
  EXPECT_EQ(stored.name[0], u'n');
  // While the sequence plays nothing is saved.
  click(ctl::kPlaySeq);
  click(ctl::kSaveSequence);
  EXPECT_EQ(ui::headless::fileDialogs().size(), 2u);
}

TEST_F(DialogTest, AutoConvertOfAnEmptySequenceTakesSettingsAndComment) {
  click(ctl::kTextEditing);
  EXPECT_FALSE(control(ctl::kComment).readOnly());
  control(ctl::kComment).setText(u"notes");
  click(ctl::kChordmillMode);
  click(ctl::kAutoConvert);
  EXPECT_EQ(dialogObject(2).accordCount, 0);
  EXPECT_EQ(text(ctl::kComment, 2), "notes");
  EXPECT_TRUE(control(ctl::kPlaySeq, 2).enabled());
  EXPECT_TRUE(messages().empty());
}

TEST_F(DialogTest, WrappersOfMissingControlsKeepAndClampTheirValues) {
  // The results layout has no Duration slider: its wrapper clamps to the
  // "Big Duration" range it keeps from the table (on).
  SliderCtrl& results = dialogObject(1).slider(kDurationSliderIndex).slider;
  results.setPos(20000);
  EXPECT_EQ(results.pos, 10000);
  // In the main layout with "Big Duration" off the control clamps to 1000.
  click(ctl::kBigDuration);
  SliderCtrl& main = mainDialog().slider(kDurationSliderIndex).slider;
  main.setPos(20000);
  EXPECT_EQ(main.pos, 1000);
  EXPECT_EQ(control(ctl::kDurationSlider).pos(), 1000);

  load(writeAccords("seven.daccords", std::vector<Accord>(7, accord({{0, 0}}))));
  slide(ctl::kAccordSlider, 3);
  EXPECT_EQ(text(ctl::kAccordLabel), "ACC 3 of 7");
  slide(ctl::kSeqSpeedSlider, 15);
  EXPECT_EQ(text(ctl::kSeqSpeedLabel), "Seq Speed  1.5");
  click(ctl::kRewind);
  EXPECT_EQ(text(ctl::kAccordLabel), "ACC 1 of 7");
  click(ctl::kSortMode);
  EXPECT_EQ(text(ctl::kSortMode), "Sort Mode Mono");
  click(ctl::kNotesShow);
  EXPECT_EQ(text(ctl::kNotesShow), "Zero Ground Notes");
}
