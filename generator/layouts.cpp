/*
 * Lays out the three dialogs of the program as tables of control specs, each giving a kind, an id,
 * a caption, a position, a size and a style. Builder adds specs to one vector in call order. Its
 * helpers give each kind of control a fixed height and line up checks and text with buttons on the
 * same row. buildMain and buildResults arrange whole dialogs from these helpers. dialogLayout
 * hands out DialogLayout views that point into the builders' vectors, which are built once on
 * first call.
 */
#include "generator/layouts.h"

#include <vector>

#include "generator/control_ids.h"

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::DialogLayout;
using namespace ctl;

// These style flags go into the specs as they are, and kPush also changes the size check() gives a
// box.
constexpr std::uint32_t kPush = platform::ui::kStylePushLike;
constexpr std::uint32_t kThree = platform::ui::kStyleThreeState;
constexpr std::uint32_t kReadOnly = platform::ui::kStyleReadOnly;

// Ids of group boxes and plain labels, which the program never addresses.
constexpr int kFrameIds = 3000;

// Frames and labels take ids from one counter that starts at kFrameIds, so each gets its own id
// within a builder: the first gets 3000, the next 3001, whether it is a frame or a label.
class Builder {
 public:
  void add(ControlKind kind, int id, const char16_t* caption, int x, int y, int w, int h, std::uint32_t style = 0) {
    specs.push_back({kind, id, caption, x, y, w, h, style});
  }
  void frame(const char16_t* caption, int x, int y, int w, int h) {
    add(ControlKind::GroupBox, kFrameIds + nextFrame++, caption, x, y, w, h);
  }
  void label(const char16_t* caption, int x, int y, int w) {
    add(ControlKind::StaticText, kFrameIds + nextFrame++, caption, x, y, w, 22);
  }
  void button(int id, const char16_t* caption, int x, int y, int w, std::uint32_t style = 0) {
    add(ControlKind::PushButton, id, caption, x, y, w, 28, style);
  }
  void check(int id, const char16_t* caption, int x, int y, int w, std::uint32_t style = 0) {
    // A push-like check is drawn as a button, so it is 28 high like button(). A plain check is 22
    // high and moved down 3, so its middle (y + 3 + 11 = y + 14) lines up with a 28-high button on
    // the same row.
    if (style & kPush) {
      add(ControlKind::CheckBox, id, caption, x, y, w, 28, style);
    } else {
      add(ControlKind::CheckBox, id, caption, x, y + 3, w, 22, style);
    }
  }
  // Moved down 3 like a plain check, so a one-line text lines up with the buttons beside it; it
  // has no caption.
  void text(int id, int x, int y, int w, int h = 22) { add(ControlKind::StaticText, id, nullptr, x, y + 3, w, h); }
  // A label beside its trackbar.
  void slider(int labelId, int sliderId, int x, int y, int labelWidth, int sliderWidth) {
    // The label takes labelWidth, and the trackbar starts where the label ends.
    text(labelId, x, y, labelWidth);
    add(ControlKind::Trackbar, sliderId, nullptr, x + labelWidth, y, sliderWidth, 28);
  }

  // Voice rows with their group buttons ("+1", "0", "-1" beside rows 3g..3g+2).
  void voiceRows(int rows, int x, int y) {
    static const char16_t* const kSteps[3] = {u"+1", u"0", u"-1"};
    for (int i = 0; i < rows; ++i) {
      // Rows are 26 apart, with 6 more after every third row: row 3 sits at y + 84 (3 * 26 + 6),
      // row 6 at y + 168.
      const int rowY = y + i * 26 + (i / 3) * 6;
      add(ControlKind::CheckBox, kVoiceCheck0 + i, u"v", x, rowY, 125, 24);
      add(ControlKind::Trackbar, kVoiceNoteSlider0 + i, nullptr, x + 130, rowY, 200, 24);
      add(ControlKind::Trackbar, kVoicePanSlider0 + i, nullptr, x + 335, rowY, 70, 24);
      // Captions cycle through the three steps by i % 3, so each block of three rows gets "+1",
      // "0", "-1".
      add(ControlKind::PushButton, kGroupFirstButton + i, kSteps[i % 3], x + 410, rowY, 40, 24);
    }
  }

  // The ear switches, the left/middle/right notes and the display options.
  void display(int x, int y, int w) {
    frame(u"Ears and Display", x, y, w, 276);
    const int in = x + 10;
    // Each ear's note list has room for a second line.
    check(kLeftEar, nullptr, in, y + 22, 22);
    text(kLeftText, in + 26, y + 22, w - 46, 34);
    check(kMiddleEar, nullptr, in, y + 58, 22);
    text(kMidText, in + 26, y + 58, w - 46, 34);
    check(kRightEar, nullptr, in, y + 94, 22);
    text(kRightText, in + 26, y + 94, w - 46, 34);
    text(kDissonanceText, in, y + 132, w - 20);
    text(kUniqueText, in, y + 156, w - 20);
    // Two columns with 10 between them and 10 at each side: for w = 330, half = 150, and the
    // second column starts at in + 160.
    const int half = (w - 30) / 2;
    check(kNotesShow, u"Notes Show as Origin", in, y + 184, half, kPush);
    check(kShowSortedNotes, u"Show Sorted Notes", in + half + 10, y + 184, half);
    check(kOneOctave, u"One Octave", in, y + 216, half);
    check(kDichoticOutput, u"Dichotic Output", in + half + 10, y + 216, half);
    check(kSwapOutput, u"Swap Output", in, y + 242, half);
    check(kWithUnisonsAccord, u"With Unisons", in + half + 10, y + 242, half);
  }

  // The sequence controls every layout has.
  void sequence(int x, int y, int w, const char16_t* title, int height) {
    frame(title, x, y, w, height);
    const int in = x + 10;
    const int half = (w - 30) / 2;
    // A 140-wide label and a w - 160 trackbar end at x + w - 10, inside the frame.
    slider(kAccordLabel, kAccordSlider, in, y + 22, 140, w - 160);
    slider(kSeqSpeedLabel, kSeqSpeedSlider, in, y + 52, 140, w - 160);
    // Play/Stop and Rewind share the left column: for w = 360, half = 165 and quarter = 80, so
    // Rewind starts at in + 85 and ends at in + 165.
    const int quarter = (half - 5) / 2;
    button(kPlaySeq, u"Play/Stop", in, y + 86, quarter);
    button(kRewind, u"Rewind", in + half - quarter, y + 86, quarter);
    check(kLoopSequence, u"Loop Sequence", in + half + 10, y + 86, half);
    button(kLoadAccords, u"Load Accord(s)", in, y + 120, half);
    check(kEditSequence, u"Edit Sequence", in + half + 10, y + 120, half);
    button(kSaveAccord, u"Save Accord", in, y + 154, half);
    button(kAppendAccord, u"Append Accord", in + half + 10, y + 154, half);
    button(kSaveSequence, u"Save Ac-s Sequence", in, y + 188, half);
    check(kSaveWithManipulators, u"Save with Manipulators", in + half + 10, y + 188, half);
    check(kDontChangeInstrument, u"Don't Change General Midi Instrument", in, y + 220, w - 20);
  }

  // The layout points into specs, so the builder must not grow after this and must outlive the
  // layout.
  DialogLayout finish(const char16_t* caption, int width, int height) {
    return DialogLayout{caption, width, height, specs.data(), static_cast<int>(specs.size())};
  }

  std::vector<ControlSpec> specs;
  int nextFrame = 0;
};

// Three columns: voices at x = 10, sound and display at 490, sequence at 830.
Builder buildMain() {
  Builder b;
  // Voices and their editing.
  b.frame(u"Voices", 10, 10, 470, 462);
  b.voiceRows(15, 20, 34);
  b.button(kVoicesSwitch, u"Voices Switch", 10, 482, 115);
  b.button(kPanCycle, u"Pan", 130, 482, 60);
  b.button(kAllZero, u"All 0", 195, 482, 60);
  b.slider(kShiftLabel, kShiftSlider, 265, 482, 80, 135);
  b.frame(u"Sequence of Subsets", 10, 516, 470, 64);
  b.label(u"Voices:", 20, 544, 55);
  b.add(ControlKind::Edit, kVoiceCountEdit, nullptr, 78, 542, 40, 26, kReadOnly);
  // makeSequence writes the real counts into this caption.
  b.button(kMakeSeq, u"Voices of 15 in Sequence of 6999 Accords", 126, 541, 344);
  b.check(kTextEditing, u"Text Editing", 10, 590, 115, kPush);
  b.add(ControlKind::Edit, kComment, nullptr, 130, 590, 350, 28, kReadOnly);
  b.button(kHelp, u"HELP", 10, 632, 80);
  b.button(kWebSite, u"WEB SITE", 95, 632, 95);
  b.button(kClose, u"CLOSE", 390, 632, 90);

  // Sound.
  const int x = 490, in = 500;
  b.frame(u"Sound", x, 10, 330, 334);
  b.label(u"MIDI Output", in, 34, 90);
  b.add(ControlKind::ComboBox, kDeviceCombo, nullptr, in + 90, 32, 220, 26);
  b.label(u"Instrument", in, 64, 90);
  b.add(ControlKind::ComboBox, kInstrumentCombo, nullptr, in + 90, 62, 220, 26);
  b.check(kGenerateAccord, u"Generate Accord", in, 96, 200, kPush);
  b.check(kNoSound, u"No Sound", in + 210, 96, 100);
  b.check(kMuteSound, u"Mute Sound", in, 130, 150, kPush | kThree);
  b.slider(kTranspositionLabel, kTranspositionSlider, in, 164, 130, 180);
  b.slider(kVolumeLabel, kVolumeSlider, in, 194, 130, 180);
  b.slider(kStereoLabel, kStereoSlider, in, 224, 130, 180);
  b.slider(kDurationLabel, kDurationSlider, in, 254, 130, 180);
  b.slider(kTempoLabel, kTempoSlider, in, 284, 130, 180);
  b.check(kBigDuration, u"Big Duration", in, 312, 150);
  // The Sound frame ends at 10 + 334 = 344, and the display frame starts 10 below it.
  b.display(x, 354, 330);

  // Sequence and its operations.
  const int sx = 830, sin = 840, sw = 360, shalf = (sw - 30) / 2;
  // The helper's rows end by y + 242; the frame is 396 high, so the rows at 262..364 added here
  // still fall inside it.
  b.sequence(sx, 10, sw, u"Sequence", 396);
  b.button(kPressSeq, u"Press", sin, 262, shalf);
  b.button(kSortSeqDiss, u"Sort", sin + shalf + 10, 262, shalf);
  b.button(kSortSimilar, u"Sort Similar Accords", sin, 296, shalf);
  b.check(kSortMode, u"Sort Mode", sin + shalf + 10, 296, shalf, kPush);
  b.button(kAddInversePan, u"Add Inverse Pan", sin, 330, shalf);
  b.button(kDelIdentic22, u"Del Identic (2+2)", sin, 364, shalf);
  b.button(kDelIdentic33, u"Del Identic (3+3)", sin + shalf + 10, 364, shalf);

  b.frame(u"Chordmill", sx, 416, sw, 84);
  b.check(kChordmillMode, u"Chordmill Mode", sin, 438, shalf);
  b.check(kAutoConvert, u"Auto Convert", sin + shalf + 10, 438, shalf);
  b.check(kMirrorAccords, u"Mirror Accords", sin, 466, shalf);
  b.check(kWithUnisonsConverter, u"With Unisons", sin + shalf + 10, 466, shalf);
  return b;
}

// Used for both layout 1 and layout 2.
Builder buildResults() {
  Builder b;
  b.frame(u"Voices", 10, 10, 470, 190);
  b.voiceRows(6, 20, 34);
  b.button(kVoicesSwitch, u"Voices Switch", 10, 210, 115);
  b.button(kPanCycle, u"Pan", 130, 210, 60);
  b.button(kAllZero, u"All 0", 195, 210, 60);
  b.label(u"Instrument", 10, 250, 90);
  b.add(ControlKind::ComboBox, kInstrumentCombo, nullptr, 100, 248, 380, 26);
  b.check(kGenerateAccord, u"Generate Accord", 10, 284, 200, kPush);
  b.check(kNoSound, u"No Sound", 220, 284, 100);
  b.check(kMuteSound, u"Mute Sound", 330, 284, 150, kPush | kThree);
  b.check(kTextEditing, u"Edit Comment", 10, 322, 115, kPush);
  b.add(ControlKind::Edit, kComment, nullptr, 130, 322, 350, 28, kReadOnly);
  b.button(kClose, u"CLOSE", 390, 362, 90);
  b.display(490, 10, 360);
  b.sequence(490, 296, 360, u"Sequence", 256);
  return b;
}

struct Layouts {
  // Members are initialized in declaration order, so the builders exist before the layouts point
  // into their specs; layouts 1 and 2 each get a builder of their own.
  Builder builders[3] = {buildMain(), buildResults(), buildResults()};
  DialogLayout layouts[3] = {
      builders[0].finish(u"Ambitone Accords Generator", 1200, 672),
      builders[1].finish(u"Dialog Box 1", 860, 562),
      builders[2].finish(u"Dialog Box 2", 860, 562),
  };
};

}  // namespace

const DialogLayout& dialogLayout(int layout) {
  // Built on the first call and kept for the whole run; the index is not checked, so callers pass
  // 0, 1 or 2.
  static const Layouts all;
  return all.layouts[layout];
}
