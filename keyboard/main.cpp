#include "keyboard/keyboard_app.h"

int main() {
  // The program-wide objects live for the whole run.
  static keyboard::KeyboardApp app;
  return keyboard::keyboardMain(app);
}
