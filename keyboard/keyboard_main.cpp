// The keyboard's entry point and message loop.

#include "base/dual_string.h"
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

}  // namespace

int keyboardMain(KeyboardApp& app) {
  KeyboardTables tables;
  for (int i = 0; i < kWeightCount; ++i) tables.weights[i] = kDefaultWeights[i];
  const EngineSettings settings = app.engine.settings();
  for (int i = 0; i < kThresholdCount; ++i) tables.thresholds[i] = settings.thresholds[i];
  loadDataFiles(tables, app.chain);
  installWeights(tables.weights);
  app.engine.setThresholds(tables.thresholds);

  ui::initialize();
  ui::Window dialog = createKeyboardDialog(app);
  DualString caption;
  caption << kProductTitle << u" version " << kVersion;
  dialog.setCaption(caption.wide());
  dialog.show(true);

  ui::Message m;
  while (ui::getMessage(m)) {
    if (app.editMode) {
      if (!ui::isDialogMessage(dialog, m)) ui::dispatchMessage(m);
    } else {
      // Esc closes as CLOSE does, as the dialog manager makes it in edit mode.
      ui::cancelOnEscape(m);
      hotKeys(app, m);
      ui::dispatchMessage(m);
    }
  }
  // However the loop ended, no input callback may outlive the program's objects.
  closeMidiIn(app);
  closeMidiOut(app);
  app.engine.setNotifier({});
  dialog.destroy();
  return 0;
}

}  // namespace keyboard
