// The windowed backend (FLTK 1.3). The dialog model of ui_core.cpp stays the
// authority: widgets show it, and user actions on widgets are turned into
// the same model changes and queued notifications as in the headless backend.
// Every key event of a dialog window is taken away from the widgets and
// queued as a key message; isDialogMessage decides what it does.
#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Repeat_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Toggle_Button.H>
#include <FL/fl_ask.H>
#include <FL/x.H>
#include <X11/XKBlib.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/core/file_io.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui::detail {
namespace {

// What a widget's user_data points to.
struct Tag {
  // The serial names the dialog and is looked up again on every callback, so a tag whose dialog
  // has gone finds nothing and the callback does nothing.
  std::uint32_t serial;
  int id;
  int delta;  // up-down arrow: +1 or -1
};

// FLTK draws '@' as a symbol and '&' as a shortcut mark: doubled, they show as themselves.
std::string label(const std::u16string& text) {
  // For example, "R&B @ home" becomes "R&&B @@ home".
  std::string out;
  for (char c : utf8(text)) {
    if (c == '@' || c == '&') out += c;
    out += c;
  }
  return out;
}

class FltkBackend;
// The static callbacks and tag() reach the backend through this pointer, which the constructor
// sets.
FltkBackend* instance = nullptr;

// Maps the current toolkit key to the key codes of platform/ui/keys.h. Unmapped keys give 0,
// letters are upper-cased ('q' gives 'Q'), and F1 to F12 give key::function(1) to
// key::function(12).
int mapKey() {
  const int original = Fl::event_original_key();
  // The original key is checked first, so keypad keys keep their own codes instead of reading as
  // row digits or symbols.
  if (original >= FL_KP && original <= FL_KP_Last) {
    const int k = original - FL_KP;
    if (k >= '0' && k <= '9') return key::numpad(k - '0');
    switch (k) {
      case '*': return key::kMultiply;
      case '+': return key::kAdd;
      case '-': return key::kSubtract;
      case '.': return key::kDecimal;
      case '/': return key::kDivide;
      default: break;
    }
    // Keypad Enter is matched by its full code, since it is not a digit or one of the operators
    // above.
    if (original == FL_KP_Enter) return key::kEnter;
  }
  const int k = Fl::event_key();
  if (k >= 'a' && k <= 'z') return k - 'a' + 'A';
  if (k >= '0' && k <= '9') return k;
  if (k >= FL_F + 1 && k <= FL_F + 12) return key::function(k - FL_F);
  switch (k) {
    case ' ': return key::kSpace;
    case FL_Tab: return key::kTab;
    case FL_Enter: return key::kEnter;
    case FL_BackSpace: return key::kBackspace;
    case FL_Escape: return key::kEscape;
    case FL_Insert: return key::kInsert;
    case FL_Delete: return key::kDelete;
    case FL_Home: return key::kHome;
    case FL_End: return key::kEnd;
    case FL_Page_Up: return key::kPageUp;
    case FL_Page_Down: return key::kPageDown;
    case FL_Left: return key::kLeft;
    case FL_Right: return key::kRight;
    case FL_Up: return key::kUp;
    case FL_Down: return key::kDown;
    case FL_Shift_L:
    case FL_Shift_R: return key::kShift;
    case FL_Control_L:
    case FL_Control_R: return key::kControl;
    case FL_Alt_L:
    case FL_Alt_R: return key::kAlt;
    default: return 0;
  }
}

// Returns the first UTF-16 unit of the typed text. Control characters and DEL give 0, as does an
// event without text.
char16_t eventCharacter() {
  const char* text = Fl::event_text();
  if (text == nullptr || text[0] == 0 || Fl::event_length() <= 0) return 0;
  const std::u16string u = utf16(std::string(text, Fl::event_length()));
  return !u.empty() && u[0] >= 0x20 && u[0] != 0x7F ? u[0] : 0;
}

class FltkBackend : public Backend {
 public:
  FltkBackend() {
    instance = this;
    Fl::lock();  // enables Fl::awake from other threads
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);  // FLTK's own chooser keeps timers running
    Fl::visible_focus(1);
    FL_NORMAL_SIZE = 12;
    fl_close = "OK";  // the one button of a message box
    // dispatch sees every event before any widget does.
    Fl::event_dispatch(dispatch);
  }

  bool windowed() const override { return true; }

  // Builds the window hidden, with its widgets created between begin() and end() so the window
  // holds them. Each control is then brought up to the model's state.
  void dialogCreated(DialogState& d) override {
    auto* win = new Fl_Double_Window(d.width, d.height);
    win->copy_label(utf8(d.caption).c_str());
    win->callback(closeBox, tag(d.serial, 0));
    win->begin();
    for (auto& c : d.controls) createWidget(d, *c);
    win->end();
    d.peer = win;
    for (auto& c : d.controls) controlChanged(d, *c);
  }

  void dialogDestroyed(DialogState& d) override {
    auto* win = static_cast<Fl_Double_Window*>(d.peer);
    if (win == nullptr) return;
    win->hide();
    // Deletion is put off until the event loop regains control, so this may run from inside a
    // widget callback. Clearing the peers makes later model changes skip the widgets.
    Fl::delete_widget(win);
    d.peer = nullptr;
    for (auto& c : d.controls) c->peer = nullptr;
  }

  void dialogChanged(DialogState& d) override {
    auto* win = static_cast<Fl_Double_Window*>(d.peer);
    if (win == nullptr) return;
    win->copy_label(utf8(d.caption).c_str());
    if (d.visible && !win->shown()) win->show();
    if (!d.visible && win->shown()) win->hide();
  }

  void controlAdded(DialogState& d, ControlState& c) override {
    auto* win = static_cast<Fl_Double_Window*>(d.peer);
    if (win == nullptr) return;
    win->begin();
    createWidget(d, c);
    win->end();
    controlChanged(d, c);
  }

  // Writes the model into the widget. Geometry is resized only when it differs, and that also
  // redraws the whole window.
  void controlChanged(DialogState& d, ControlState& c) override {
    auto* w = static_cast<Fl_Widget*>(c.peer);
    if (w == nullptr) return;
    if (w->x() != c.x || w->y() != c.y || w->w() != c.width || w->h() != c.height) {
      w->resize(c.x, c.y, c.width, c.height);
      if (auto* win = static_cast<Fl_Window*>(d.peer)) win->redraw();
    }
    if (c.enabled) {
      w->activate();
    } else {
      w->deactivate();
    }
    if (c.visible) {
      w->show();
    } else {
      w->hide();
    }
    switch (c.kind) {
      case ControlKind::PushButton:
      case ControlKind::StaticText:
      case ControlKind::GroupBox:
        w->copy_label(label(c.text).c_str());
        break;
      case ControlKind::CheckBox:
      case ControlKind::RadioButton:
        w->copy_label(label(c.text).c_str());
        static_cast<Fl_Button*>(w)->value(c.check != 0 ? 1 : 0);
        break;
      case ControlKind::Edit: {
        auto* in = static_cast<Fl_Input*>(w);
        const std::string value = utf8(c.text);
        // The text is written only when it differs from what the widget already shows.
        if (value != in->value()) in->value(value.c_str());
        in->readonly(c.readOnly ? 1 : 0);
        break;
      }
      case ControlKind::ComboBox: {
        auto* choice = static_cast<Fl_Choice*>(w);
        syncItems(choice, c);
        break;
      }
      case ControlKind::Trackbar: {
        auto* slider = static_cast<Fl_Slider*>(w);
        slider->bounds(c.minimum, c.maximum);
        slider->value(c.pos);
        break;
      }
      // The arrows hold no value; the position lives in the model and is read through upDownPos.
      case ControlKind::UpDown:
        break;
    }
    w->redraw();
  }

  void focusChanged(DialogState& d) override {
    ControlState* c = d.find(d.focusId);
    if (c != nullptr && c->peer != nullptr) static_cast<Fl_Widget*>(c->peer)->take_focus();
  }

  // Copies the toolkit's focus into the model. A group counts when it contains the focused widget,
  // so a focused arrow reports its up-down control. If nothing matches, focusId is left unchanged.
  void pullFocus(DialogState& d) override {
    const Fl_Widget* f = Fl::focus();
    for (auto& c : d.controls) {
      auto* w = static_cast<Fl_Widget*>(c->peer);
      if (w != nullptr && (w == f || (w->as_group() != nullptr && w->contains(f)))) {
        d.focusId = c->id;
        return;
      }
    }
  }

  void waitEvents(double timeoutSeconds) override {
    // A negative timeout waits until an event comes, using 1e20 seconds as a wait with no end.
    Fl::wait(timeoutSeconds < 0 ? 1e20 : timeoutSeconds);
    // Cleared after waking, so the next wake() sends a new wake-up.
    wakePending_ = false;
  }

  void pollEvents() override { Fl::check(); }

  void wake() override {
    // One wake-up at a time: a busy loop never lets the toolkit's pipe fill.
    if (!wakePending_.exchange(true)) Fl::awake();
  }

  // The flags are not used: the box shows one button and always answers IDOK.
  std::int32_t messageBox(Window, const std::u16string& text, const std::u16string& caption, std::uint32_t) override {
    fl_message_title(utf8(caption).c_str());
    fl_message("%s", utf8(text).c_str());
    return platform::IDOK;
  }

  // Records the call like the headless backend. The open chooser is shown again after an alert
  // whenever the chosen file cannot be opened.
  bool fileDialog(bool save, const FileDialogOptions& options, std::u16string& path) override {
    headless::FileDialogRecord record;
    record.save = save;
    record.title = options.title;
    record.defaultExtension = options.defaultExtension;
    record.initialFolder = options.initialFolder;
    record.initialName = options.initialName;
    for (;;) {
      // A fresh chooser is made on each pass, with the same options.
      Fl_Native_File_Chooser chooser;
      chooser.type(save ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE : Fl_Native_File_Chooser::BROWSE_FILE);
      const std::string title = utf8(options.title);
      const std::string filter = fltkFilter(options.filter);
      const std::string folder = utf8(options.initialFolder);
      const std::string name = utf8(options.initialName);
      chooser.title(title.c_str());
      if (!filter.empty()) chooser.filter(filter.c_str());
      if (!folder.empty()) chooser.directory(folder.c_str());
      if (!name.empty()) chooser.preset_file(name.c_str());
      chooser.options(save && options.overwritePrompt ? Fl_Native_File_Chooser::SAVEAS_CONFIRM : 0);
      // A nonzero show() result, or an empty name, breaks out with an empty answer, which returns
      // false.
      if (chooser.show() != 0 || chooser.filename() == nullptr || chooser.filename()[0] == 0) break;
      std::u16string chosen = utf16(chooser.filename());
      const std::size_t slash = chosen.rfind(u'/');
      const std::size_t dot = chosen.rfind(u'.');
      // The same extension rule as the headless resolve: a dot before the last slash does not
      // count.
      if (!options.defaultExtension.empty() &&
          (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))) {
        chosen += u"." + options.defaultExtension;
      }
      if (!save) {
        std::FILE* f = platform::openFile(chosen, "rb");
        if (f == nullptr) {
          fl_message_title(title.c_str());
          fl_alert("%s\nFile not found.", utf8(chosen).c_str());
          continue;
        }
        std::fclose(f);
      }
      record.answer = chosen;
      break;
    }
    recordFileDialog(record);
    if (record.answer.empty()) return false;
    path = record.answer;
    return true;
  }

 private:
  // Tags are kept for the backend's whole life, so a pointer handed to a widget stays valid even
  // after its dialog is gone. Every widget made adds one.
  static Tag* tag(std::uint32_t serial, int id, int delta = 0) {
    instance->tags_.push_back(std::make_unique<Tag>(Tag{serial, id, delta}));
    return instance->tags_.back().get();
  }

  // "Accords Files\0*.daccords\0Any Files\0*.*\0" -> "Accords Files\t*.daccords\nAny Files\t*"
  static std::string fltkFilter(const std::u16string& list) {
    // The text is split at zeros, dropping empty pieces, and read as description and pattern
    // pairs. A description left without a pattern is dropped.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
      if (i == list.size() || list[i] == 0) {
        if (i > start) parts.push_back(utf8(list.substr(start, i - start)));
        start = i + 1;
      }
    }
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
      std::string pattern = parts[i + 1];
      // "*.*" becomes "*".
      if (pattern == "*.*") pattern = "*";
      if (pattern.find(';') != std::string::npos) {
        // "*.a;*.b" -> "*.{a,b}"
        std::string exts;
        std::size_t p = 0;
        while (p < pattern.size()) {
          std::size_t q = pattern.find(';', p);
          if (q == std::string::npos) q = pattern.size();
          std::string one = pattern.substr(p, q - p);
          // For example, "*.txt;*.text" becomes "*.{txt,text}".
          if (one.rfind("*.", 0) == 0) one = one.substr(2);
          exts += (exts.empty() ? "" : ",") + one;
          p = q + 1;
        }
        pattern = "*.{" + exts + "}";
      }
      if (!out.empty()) out += "\n";
      out += parts[i] + "\t" + pattern;
    }
    return out;
  }

  // Makes the widget for one control inside the window currently open for adding, and stores it as
  // the control's peer.
  void createWidget(DialogState& d, ControlState& c) {
    Fl_Widget* w = nullptr;
    switch (c.kind) {
      case ControlKind::PushButton:
        w = new Fl_Button(c.x, c.y, c.width, c.height);
        break;
      case ControlKind::CheckBox:
        if (c.style & kStylePushLike) {
          w = new Fl_Toggle_Button(c.x, c.y, c.width, c.height);
        } else {
          w = new Fl_Check_Button(c.x, c.y, c.width, c.height);
        }
        break;
      case ControlKind::RadioButton: {
        auto* b = new Fl_Round_Button(c.x, c.y, c.width, c.height);
        b->type(FL_TOGGLE_BUTTON);  // the group is kept by the model
        w = b;
        break;
      }
      case ControlKind::StaticText: {
        auto* b = new Fl_Box(c.x, c.y, c.width, c.height);
        b->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
        w = b;
        break;
      }
      case ControlKind::GroupBox: {
        auto* b = new Fl_Box(FL_ENGRAVED_FRAME, c.x, c.y, c.width, c.height, nullptr);
        b->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        w = b;
        break;
      }
      case ControlKind::Edit: {
        auto* in = new Fl_Input(c.x, c.y, c.width, c.height);
        in->when(FL_WHEN_CHANGED);
        w = in;
        break;
      }
      case ControlKind::ComboBox:
        w = new Fl_Choice(c.x, c.y, c.width, c.height);
        w->when(FL_WHEN_RELEASE | FL_WHEN_NOT_CHANGED);  // choosing the same item again notifies too
        break;
      case ControlKind::Trackbar: {
        const bool vertical = (c.style & kStyleVertical) != 0;
        auto* s = new Fl_Slider(c.x, c.y, c.width, c.height);
        s->type(vertical ? FL_VERT_NICE_SLIDER : FL_HOR_NICE_SLIDER);
        // A step of 1 keeps slider values whole, matching the model's integer position.
        s->step(1);
        s->when(FL_WHEN_CHANGED);
        w = s;
        break;
      }
      case ControlKind::UpDown: {
        auto* g = new Fl_Group(c.x, c.y, c.width, c.height);
        // For example, a height of 21 gives an up arrow 10 high and a down arrow 11 high.
        const int half = c.height / 2;
        auto* upArrow = new Fl_Repeat_Button(c.x, c.y, c.width, half, "@-18>");
        auto* downArrow = new Fl_Repeat_Button(c.x, c.y + half, c.width, c.height - half, "@-12>");
        upArrow->callback(upDownArrow, tag(d.serial, c.id, +1));
        downArrow->callback(upDownArrow, tag(d.serial, c.id, -1));
        upArrow->labelsize(8);
        downArrow->labelsize(8);
        g->end();
        g->resizable(nullptr);
        w = g;
        break;
      }
    }
    // Static text and group boxes take no callback, and the up-down control's arrows already have
    // their own.
    if (c.kind != ControlKind::UpDown && c.kind != ControlKind::StaticText && c.kind != ControlKind::GroupBox) {
      w->callback(widgetChanged, tag(d.serial, c.id));
    }
    c.peer = w;
  }

  // The toolkit's size counts a terminating item, so size() - 1 is the item count. The items are
  // rebuilt only when that count differs from the model's.
  static void syncItems(Fl_Choice* choice, ControlState& c) {
    if (choice->size() - 1 != static_cast<int>(c.items.size())) {
      choice->clear();
      for (const auto& item : c.items) {
        // add() would take '/', '|' and '&' as menu syntax: insert the plain label instead.
        const int at = choice->add("x", 0, nullptr, nullptr, 0);
        choice->replace(at, label(item).c_str());
      }
    }
    // A selection outside the items shows no selection.
    choice->value(c.curSel >= 0 && c.curSel < static_cast<int>(c.items.size()) ? c.curSel : -1);
  }

  // The window's close box becomes a click on the cancel id. The window is not hidden here; the
  // model decides that.
  static void closeBox(Fl_Widget*, void* data) {
    const Tag* t = static_cast<Tag*>(data);
    DialogState* d = findDialog(t->serial);
    if (d != nullptr) queueCommand(*d, kCancelId, kClicked);
  }

  // Turns a user action on a widget into the same model change and queued notification that the
  // headless backend makes. The dialog becomes active first.
  static void widgetChanged(Fl_Widget* w, void* data) {
    const Tag* t = static_cast<Tag*>(data);
    DialogState* d = findDialog(t->serial);
    ControlState* c = d != nullptr ? d->find(t->id) : nullptr;
    if (c == nullptr) return;
    setActive(Window(d->serial));
    switch (c->kind) {
      case ControlKind::PushButton:
        queueCommand(*d, c->id, kClicked);
        break;
      case ControlKind::CheckBox:
        // The state comes from the model's rule in nextCheckState and is then written back to the
        // widget.
        c->check = nextCheckState(*c);
        instance->controlChanged(*d, *c);
        queueCommand(*d, c->id, kClicked);
        break;
      case ControlKind::RadioButton:
        // The model keeps the radio group, since these buttons are plain toggles.
        clickRadio(*d, *c);
        queueCommand(*d, c->id, kClicked);
        break;
      case ControlKind::Edit: {
        const std::u16string value = utf16(static_cast<Fl_Input*>(w)->value());
        // Only a real change of text notifies.
        if (value != c->text) {
          c->text = value;
          queueCommand(*d, c->id, kEditChange);
        }
        break;
      }
      case ControlKind::ComboBox: {
        const int v = static_cast<Fl_Choice*>(w)->value();
        c->curSel = v >= 0 && v < static_cast<int>(c->items.size()) ? v : -1;
        // Both notifications are queued, selection-end first.
        queueCommand(*d, c->id, kSelEndOk);
        queueCommand(*d, c->id, kSelChange);
        break;
      }
      case ControlKind::Trackbar: {
        const int v = static_cast<int>(static_cast<Fl_Slider*>(w)->value());
        c->pos = v;
        // The release that ends a drag reports the final thumb position; moves during the drag
        // report tracking.
        queueScroll(*d, *c, Fl::event() == FL_RELEASE ? kScrollThumbPosition : kScrollThumbTrack);
        break;
      }
      default:
        break;
    }
  }

  // The step is reversed when maximum < minimum, so up always moves toward maximum. For example,
  // with minimum 10 and maximum 0, up steps by -1. A step that the clamp stops, as at a limit,
  // neither moves nor notifies.
  static void upDownArrow(Fl_Widget*, void* data) {
    const Tag* t = static_cast<Tag*>(data);
    DialogState* d = findDialog(t->serial);
    ControlState* c = d != nullptr ? d->find(t->id) : nullptr;
    if (c == nullptr || !c->enabled) return;
    const int step = (c->maximum >= c->minimum) ? t->delta : -t->delta;
    const int from = clampUpDown(*c, upDownPos(*d, *c));
    const int to = clampUpDown(*c, from + step);
    if (to == from) return;
    upDownSet(*d, *c, to, false);
    queueScroll(*d, *c, kScrollThumbPosition);
  }

  // A linear search over the live dialogs for the one shown in this window.
  static DialogState* dialogOf(Fl_Window* w) {
    if (w == nullptr) return nullptr;
    for (auto& d : allDialogs()) {
      if (d->alive && d->peer == w) return d.get();
    }
    return nullptr;
  }

  // Key events of a dialog window become key messages; the widgets never see them.
  static int dispatch(int event, Fl_Window* w) {
    DialogState* d = dialogOf(w);
    if (d != nullptr) {
      if (event == FL_KEYDOWN || event == FL_KEYUP || event == FL_SHORTCUT) {
        // Shortcut events are claimed, so no widget acts on a key the dialog has already queued.
        if (event == FL_SHORTCUT) return 1;
        const int vk = mapKey();
        const bool down = event == FL_KEYDOWN;
        // trackKey gives the auto-repeat flag for this key from its last down and up.
        const bool repeat = trackKey(vk, down);
        setActive(Window(d->serial));
        // A character goes only with a key down.
        queueKey(Window(d->serial), down ? kKeyDown : kKeyUp, vk, repeat, down ? eventCharacter() : 0);
        return 1;
      }
      // A click or focus gain makes the dialog active, and the event still goes on to the widgets.
      if (event == FL_PUSH || event == FL_FOCUS) setActive(Window(d->serial));
    }
    // All other events, and every event of a window that is not a dialog, take the toolkit's
    // normal path.
    return Fl::handle_(event, w);
  }

  std::vector<std::unique_ptr<Tag>> tags_;
  std::atomic<bool> wakePending_{false};
};

}  // namespace

// Returns null when no X display can be opened, leaving the choice of a fallback to the caller.
std::unique_ptr<Backend> makeWindowedBackend() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  // A held key then repeats as key downs only, with no key up in between, so
  // the auto-repeat flag can be told from a new press.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);
  // The toolkit uses this display connection, with detectable auto-repeat already set on it.
  fl_open_display(display);
  return std::make_unique<FltkBackend>();
}

}  // namespace platform::ui::detail
