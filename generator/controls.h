#pragma once
// Control wrappers: small records that hold a control's value and write or
// read it through the dialog layer. A control that the dialog's layout lacks
// is absent: the wrapper sends nothing and keeps and returns its stored value.

#include <cstdint>
#include <string>

#include "platform/ui/window.h"

using platform::ui::Control;
using platform::ui::Window;

// A check box (also push-like and three-state ones).
struct CheckCtrl {
  int id;
  int state;                    // 0 unchecked, 1 checked, 2 indeterminate
  const char16_t* captions[3];  // caption per state; empty or null: unused
  Window dialog;
  int captionCount;             // leading non-empty captions, counted at binding

  void init(Window window);
  void setCheck(int newState, bool withText);
  int getCheck();
  void enable(bool on) const;
};

// A push button with two captions (state 0 shows caption0, any other caption1).
struct ButtonCtrl {
  int id;
  const char16_t* caption0;
  const char16_t* caption1;
  int state;
  bool enabled;
  Window dialog;

  void init(Window window);
  void setState(int newState);
  void enable(bool on);
};

struct EditCtrl {
  int id;
  bool readOnly;
  bool enabled;
  Window dialog;

  void init(Window window);
  void setReadOnly(bool on);
  // The text, at most limit - 1 characters (the limit counts a terminator).
  std::u16string getText(int limit) const;
  void setText(const std::u16string& text) const;
};

// An up-down control created at run time with a buddy edit.
struct SpinEditCtrl {
  int upDownId;
  int alignLeft;
  int min, max, pos;
  int buddyId;
  bool buddyReadOnly;
  EditCtrl buddy;
  Window dialog;

  void init(Window window);
  int getPos();
};

// A drop-down list with its remembered selection.
struct ComboBoxCtrl {
  int id;
  Window dialog;
  int curSel;

  int getCurSel();
  void setCurSel(int index);
};

// A static text with a fixed prefix.
struct TextCtrl {
  int id;
  const char16_t* text;
  Window dialog;

  void init(Window window);
  void setText(const std::u16string& value) const;
};

// A trackbar.
struct SliderCtrl {
  int min, max, lineSize, pageSize, id, pos;
  double scale;  // factor by which pos is shown and used
  int showMax;   // the label also shows the maximum
  Window dialog;

  void init(Window window);
  int getPos();
  void setPos(int value);
  void setRange(int minimum, int maximum);
  void enable(bool on) const;
  Control control() const { return dialog.control(id); }
};

// A trackbar with a label that shows its value.
struct TextSliderCtrl {
  struct Members {
    SliderCtrl slider;
    TextCtrl label;

    void updateLabel() const;
    int readPos();
    void enable(bool on) const;
    void setPos(int value) {
      slider.setPos(value);
      updateLabel();
    }
    double value() const { return slider.pos * slider.scale; }
  };
};

// A row of the text-slider table.
struct TextSliderEntry {
  int min, max, lineSize, pageSize;
  int sliderId, labelId;
  const char16_t* prefix;
  int pos;
  double scale;
  int showMax;
};

// One accord note, edited with a note slider, a pan slider and a check box.
struct VoiceRow {
  Window dialog;
  int index = 0;
  int channel = 0;
  bool bound = false;
  int checkId = 0;
  int checkState = 0;
  const char16_t* checkCaption = nullptr;
  Window checkDialog;
  SliderCtrl panSlider{};
  SliderCtrl noteSlider{};
  int note = 0;    // 0..11
  int octave = 0;  // the pitch is note + 12 * octave, within the 32 bits of an accord note
  int pan = 0;     // -1 left, 0 middle, +1 right
  bool on = false;

  VoiceRow() = default;

  // In 64 bits: for a pitch near the 32-bit limits, 12 * octave alone leaves them.
  std::int64_t pitch() const { return note + 12 * std::int64_t{octave}; }
  void bind(Window window, int rowIndex, int checkControl, int noteControl, int panControl);
  void init();
  void initCheck();
  void syncCheck();
  void updateLabel();
  bool readCheck();
  std::int64_t noteFromSlider();
  // Pitches beyond the 32 bits of an accord note are limited to them.
  void setPitch(std::int64_t p);
  void set(int p, int newPan);
  void setPan(int newPan);
  void setOn(bool value);
};
