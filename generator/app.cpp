#include "generator/app.h"

#include <new>
#include <string>

#include "base/dual_string.h"
#include "base/memory_reserve.h"
#include "base/message.h"
#include "generator/accord_dialog.h"
#include "generator/accords/dissonance_file.h"
#include "generator/control_ids.h"
#include "generator/layouts.h"
#include "generator/midi_out.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"

namespace ui = platform::ui;
namespace key = platform::ui::key;

std::int32_t dialogMessageBox(platform::WindowHandle, const char16_t* text, const char16_t*, std::uint32_t) {
  return ui::messageBox(currentDialog().window, text == nullptr ? u"" : text, u"Mbox", platform::MB_OK);
}

namespace {

bool isPressKey(int k) { return k == key::kControl || k == key::kInsert || k == key::numpad(0); }
bool isStepKey(int k) { return k == '4' || k == '6' || k == key::numpad(4) || k == key::numpad(6); }

}  // namespace

void handleHotKeys(const ui::Message& m) {
  static const int kFunctionPrograms[8] = {0, 2, 16, 19, 20, 25, 40, 43};
  AccordDialog& d = currentDialog();
  const int k = m.id;
  if (m.type == ui::kKeyDown) {
    if (isPressKey(k) && !m.repeat) d.requestSound(PressRequested);
    if (isStepKey(k) && d.accordCount >= 2) {
      const bool back = k == '4' || k == key::numpad(4);
      if (back) {
        if (d.currentAccord > 0) --d.currentAccord;
      } else if (d.currentAccord < d.accordCount - 1) {
        ++d.currentAccord;
      }
      d.showAccord(d.currentAccord);
    }
    if ((k == '5' || k == key::numpad(5)) && !m.repeat) {
      CheckCtrl& swap = d.check(ctl::kSwapOutput);
      swap.setCheck(swap.state != 1 ? 1 : 0, false);
      d.resound();
    }
  } else if (m.type == ui::kKeyUp) {
    if (isPressKey(k)) d.requestSound(ReleaseRequested);
    if (isStepKey(k)) d.resound();
    if (k == 'P') {
      if (d.loadAccords(true, u"")) d.resound();
    }
    if (k >= key::function(1) && k <= key::function(8)) {
      selectInstrumentEverywhere(kFunctionPrograms[k - key::function(1)]);
      d.resound();
    }
  }
}

namespace {

bool dialogProcedure(int index, const ui::Message& m) {
  setCurrentDialog(index);
  AccordDialog& d = dialogObject(index);
  if (m.type == ui::kInitDialog) {
    d.window = m.window;
    d.dialogId = ctl::kLayoutMain + index;
    d.onInitDialog(index);
    return true;
  }
  return d.onDialogMessage(m) != 0;
}

bool mainDialogProc(const ui::Message& m) { return dialogProcedure(0, m); }
bool resultsDialogProc(const ui::Message& m) { return dialogProcedure(1, m); }
bool autoConvertDialogProc(const ui::Message& m) { return dialogProcedure(2, m); }

constexpr char kOutOfMemoryLine[] = "Ambitone Accords Generator: Out of memory\n";
constexpr const char16_t* kOutOfMemoryText = u"Out of memory";

// The report of a command that ran out of memory; a line on standard error when not even the
// message can be put together.
void reportOutOfMemory() {
  try {
    showMessage(kOutOfMemoryText);
  } catch (const std::bad_alloc&) {
    writeLinePlainly(kOutOfMemoryLine);
  }
}

// Runs one command, everything that one message sets off. A command that runs out of memory is
// reported and the session goes on from where the command was left; what it built is released
// as it unwinds. False when it ran out and the reserve cannot be taken back: memory has run out
// for good, and the session ends rather than report the same want of memory again and again
// (a message fetch that needs memory would fail every time).
template <typename Fn>
bool runCommand(Fn command) {
  try {
    command();
  } catch (const std::bad_alloc&) {
    reportOutOfMemory();
    return holdMemoryReserve(kDialogMemoryReserveBytes);
  }
  // A command may give the reserve up and go on (a save tells its own failure): taken again for
  // the next command, when it can be.
  (void)holdMemoryReserve(kDialogMemoryReserveBytes);
  return true;
}

void handleMessage(const ui::Message& m) {
  if (currentDialog().check(ctl::kTextEditing).state == 1) {
    bool taken = false;
    for (int i = 0; i < kDialogCount && !taken; ++i) taken = ui::isDialogMessage(dialogObject(i).window, m);
    if (!taken) ui::dispatchMessage(m);
  } else {
    // Esc is the cancel command here too, as the dialog manager makes it.
    ui::cancelOnEscape(m);
    handleHotKeys(m);
    ui::dispatchMessage(m);
  }
}

}  // namespace

void runMessageLoop() {
  ui::Message m;
  bool more = true;
  while (more) {
    if (!runCommand([&] {
          more = ui::getMessage(m);
          if (more) handleMessage(m);
        }))
      return;
  }
}

namespace {

// The report of a start-up that could not get the memory it needs: the plain line, and a box
// when the dialog layer is up. The dialogs go first, which gives their memory back for the box.
void reportStartupOutOfMemory(bool dialogLayerUp) {
  writeLinePlainly(kOutOfMemoryLine);
  try {
    closeMidiAtExit();
    destroyDialogObjects();
    if (dialogLayerUp) ui::messageBox(ui::Window(), kOutOfMemoryText, u"Mbox", platform::MB_OK);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

void createDialogs() {
  static bool (*const kProcedures[kDialogCount])(const ui::Message&) = {mainDialogProc, resultsDialogProc,
                                                                         autoConvertDialogProc};
  for (int i = 0; i < kDialogCount; ++i) {
    AccordDialog& d = dialogObject(i);
    d.dialogId = ctl::kLayoutMain + i;
    d.window = ui::createDialog(dialogLayout(i), kProcedures[i]);
  }
  mainDialog().show(true);
  // Showing the main window makes it the dialog that handles what follows.
  setCurrentDialog(0);
}

int accordgenMain(int argc, char** argv) {
  if (!holdMemoryReserve(kDialogMemoryReserveBytes)) {
    writeLinePlainly(kOutOfMemoryLine);
    return 0;
  }
  bool dialogLayerUp = false;
  bool started = false;
  std::u16string fileName;
  try {
    // The dialog layer first, so that a start-up that runs out of memory can still be told in a box.
    ui::initialize();
    dialogLayerUp = true;
    // The three dialog objects, then the exit handler that closes the MIDI output: exit handlers
    // run in reverse, so the output closes before the dialogs go.
    initDialogObjects();
    registerMidiCloseAtExit();
    MessageCallback = dialogMessageBox;
    loadDissonanceFile(u"drfile.txt");

    if (argc == 2) fileName = toWide(argv[1]);
    createDialogs();
    started = true;
  } catch (const std::bad_alloc&) {
    reportStartupOutOfMemory(dialogLayerUp);
  }

  if (started && runCommand([&] {
        AccordDialog& main = mainDialog();
        if (!fileName.empty() && main.loadAccords(false, fileName)) main.togglePlay();
      })) {
    runMessageLoop();
  }

  try {
    closeMidiAtExit();
    destroyDialogObjects();
  } catch (const std::bad_alloc&) {
    writeLinePlainly(kOutOfMemoryLine);
  }
  releaseMemoryReserve();
  return 0;
}
