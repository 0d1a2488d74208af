/*
 * Program entry: hands control to keyboardProgram and returns its result as exit status.
 */
#include "keyboard/keyboard_app.h"

int main() { return keyboard::keyboardProgram(); }
