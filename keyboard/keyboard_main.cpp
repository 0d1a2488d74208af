// The keyboard's entry point and message loop.

#include <new>

#include "base/dual_string.h"
#include "base/memory_reserve.h"
#include "keyboard/control_ids.h"
#include "keyboard/data_files.h"
#include "keyboard/keyboard_app.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_loop.h"

namespace keyboard {

namespace {

namespace ui = platform::ui;
namespace key = platform::ui::key;

constexpr const char16_t* kProductTitle = u"Ambitone Keyboard";
constexpr double kVersion = 1.2;

// Programs of the keys F1..F8.
constexpr int kFunctionKeyPrograms[8] = {0, 2, 16, 19, 20, 25, 40, 43};

bool isAccordKey(int virtualKey) { return virtualKey == key::kInsert || virtualKey == key::kNumpad0; }

void hotKeys(KeyboardApp& app, const ui::Message& m) {
  if (m.type == ui::kKeyDown && !m.repeat && isAccordKey(m.id)) {
    requestAccordKey(app, PressRequested);
  } else if (m.type == ui::kKeyUp) {
    if (isAccordKey(m.id)) {
      requestAccordKey(app, ReleaseRequested);
    } else if (m.id >= '1' && m.id <= '3') {
      app.engine.setPanoramaPoints(m.id - '0');
      updatePanoramaRadio(app);
    } else if (m.id >= key::function(1) && m.id <= key::function(8)) {
      setProgram(app, kFunctionKeyPrograms[m.id - key::function(1)]);
    }
  }
}

constexpr char kOutOfMemoryLine[] = "Ambitone Keyboard: Out of memory\n";

// A want of memory: the plain line, then the message box unless the dialog
// layer itself failed to start (the reserve given up by the failed allocation
// makes room for the box).
void reportOutOfMemory(bool canShowBox) {
  writeLinePlainly(kOutOfMemoryLine);
  if (!canShowBox) return;
  try {
    keyboardMessageBox(u"Out of memory");
  } catch (const std::bad_alloc&) {
  }
}

void handleMessage(KeyboardApp& app, ui::Window dialog, const ui::Message& m) {
  if (app.editMode) {
    if (!ui::isDialogMessage(dialog, m)) ui::dispatchMessage(m);
  } else {
    // Esc closes as CLOSE does, as the dialog manager makes it in edit mode.
    ui::cancelOnEscape(m);
    hotKeys(app, m);
    ui::dispatchMessage(m);
  }
}

}  // namespace

void runMessageLoop(KeyboardApp& app, ui::Window dialog) {
  ui::Message m;
  for (;;) {
    try {
      // The input thread's notification may have given the reserve up.
      holdMemoryReserve(kDialogMemoryReserveBytes);
      if (!ui::getMessage(m)) return;
      handleMessage(app, dialog, m);
    } catch (const std::bad_alloc&) {
      reportOutOfMemory(true);
      if (!holdMemoryReserve(kDialogMemoryReserveBytes)) return;
    }
  }
}

int keyboardMain(KeyboardApp& app) {
  ui::Window dialog;
  bool uiFailed = false;  // true while the dialog layer starts, until it is up
  bool started = false;
  try {
    KeyboardTables tables;
    for (int i = 0; i < kWeightCount; ++i) tables.weights[i] = kDefaultWeights[i];
    const EngineSettings settings = app.engine.settings();
    for (int i = 0; i < kThresholdCount; ++i) tables.thresholds[i] = settings.thresholds[i];
    loadDataFiles(tables, app.chain);
    installWeights(tables.weights);
    app.engine.setThresholds(tables.thresholds);

    uiFailed = true;
    ui::initialize();
    uiFailed = false;
    dialog = createKeyboardDialog(app);
    DualString caption;
    caption << kProductTitle << u" version " << kVersion;
    dialog.setCaption(caption.wide());
    dialog.show(true);
    started = true;
  } catch (const std::bad_alloc&) {
    reportOutOfMemory(!uiFailed);
  }
  if (started) runMessageLoop(app, dialog);

  // However the session ended, no input callback may outlive the program's objects.
  closeMidiIn(app);
  closeMidiOut(app);
  app.engine.setNotifier({});
  dialog.destroy();
  return 0;
}

int keyboardProgram() {
  if (!holdMemoryReserve(kDialogMemoryReserveBytes)) {
    writeLinePlainly(kOutOfMemoryLine);
    return 0;
  }
  try {
    // The program-wide objects live for the whole run.
    static KeyboardApp app;
    keyboardMain(app);
  } catch (const std::bad_alloc&) {
    reportOutOfMemory(false);
  }
  releaseMemoryReserve();
  return 0;
}

}  // namespace keyboard
