// The state dump of every dialog, for scripted whole-program tests.
#include <cstdio>

#include "platform/core/file_io.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {
namespace {

// Maps each control kind to the word the dump prints. The switch has no default, so "?" covers
// only a value outside the enumeration.
const char* kindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton: return "button";
    case ControlKind::CheckBox: return "check";
    case ControlKind::RadioButton: return "radio";
    case ControlKind::StaticText: return "static";
    case ControlKind::Edit: return "edit";
    case ControlKind::ComboBox: return "combo";
    case ControlKind::Trackbar: return "trackbar";
    case ControlKind::UpDown: return "updown";
    case ControlKind::GroupBox: return "group";
  }
  return "?";
}

// Converts to UTF-8 and wraps the text in double quotes. Quotes, backslashes, CR and LF are
// escaped so that every dump record stays on one line: a caption a"b prints as "a\"b".
std::string quoted(const std::u16string& text) {
  std::string out = "\"";
  for (char c : detail::utf8(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// path is where writeDump writes. started records whether the file has already been truncated
// since the path was set, so that later dumps append to it.
struct DumpFile {
  std::string path;
  bool started = false;
};

// A function-local static: there is one shared dump target, built on first use.
DumpFile& dumpFile() {
  static DumpFile d;
  return d;
}

}  // namespace

namespace headless {

// Prints the recorded message boxes first, then the file dialogs, then each live dialog followed
// by one line per control. Destroyed dialogs are skipped.
std::string dumpState() {
  std::string out;
  for (const MessageBoxRecord& box : messageBoxes()) {
    out += "message " + quoted(box.caption) + " " + quoted(box.text) + "\n";
  }
  for (const FileDialogRecord& f : fileDialogs()) {
    out += std::string("file-dialog ") + (f.save ? "save " : "open ") + quoted(f.title) +
           " folder=" + quoted(f.initialFolder) + " answer=" + quoted(f.answer) + "\n";
  }
  for (auto& d : detail::allDialogs()) {
    if (!d->alive) continue;
    const std::string index = std::to_string(d->index);
    out += "dialog " + index + " " + quoted(d->caption) + " visible=" + (d->visible ? "1" : "0") + "\n";
    for (auto& c : d->controls) {
      const Control control(Window(d->serial), c->id);
      int pos = 0;
      // Only trackbars and up-downs report a position; every other kind prints pos=0. An up-down's
      // position comes from upDownPos rather than the stored pos field.
      if (c->kind == ControlKind::Trackbar) pos = c->pos;
      if (c->kind == ControlKind::UpDown) pos = detail::upDownPos(*d, *c);
      // A combo box prints its selected item as its text, or empty text when curSel is outside the
      // items. Every other kind prints sel=-1 and its own text.
      const int sel = c->kind == ControlKind::ComboBox ? c->curSel : -1;
      std::u16string text = c->text;
      if (c->kind == ControlKind::ComboBox) {
        text = sel >= 0 && sel < static_cast<int>(c->items.size()) ? c->items[sel] : std::u16string();
      }
      out += index + " " + std::to_string(c->id) + " " + kindName(c->kind) + " text=" + quoted(text) +
             " check=" + std::to_string(c->check) + " sel=" + std::to_string(sel) + " pos=" + std::to_string(pos) +
             " enabled=" + (c->enabled ? "1" : "0") + " visible=" + (c->visible ? "1" : "0") + "\n";
    }
  }
  return out;
}

// Resetting started makes the next writeDump truncate the file, even when the path is unchanged.
// An empty path turns dumping off.
void setDumpFile(const std::string& path) {
  dumpFile().path = path;
  dumpFile().started = false;
}

// Does nothing without a path. The first successful open uses "wb" (truncate) and later ones use
// "ab" (append); each block is headed by [label]. If the open fails, started stays false, so the
// next call truncates again.
void writeDump(const char* label) {
  const std::string& path = dumpFile().path;
  if (path.empty()) return;
  std::FILE* f = platform::openFile(detail::utf16(path), dumpFile().started ? "ab" : "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "ui dump %s cannot be written\n", path.c_str());
    return;
  }
  dumpFile().started = true;
  const std::string text = std::string("[") + label + "]\n" + dumpState();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace headless
}  // namespace platform::ui
