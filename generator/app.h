#pragma once
// The entry point of accordgen: builds the three dialog objects and dialogs,
// runs the message loop with the program's hot keys, and ends when the main
// dialog closes. A start-up that runs out of memory ends with a plain line on
// standard error (and a box when the dialog layer is up); a command that runs
// out of memory is reported and the loop goes on, unless not even the memory
// reserve can be taken back after it: the session then ends. Always returns 0.

// argv[1] (when it is the only argument) names an accords file to load and play.
int accordgenMain(int argc, char** argv);

// The message loop: runs until the main dialog closes, or until memory has run
// out for good (as above).
void runMessageLoop();

// Creates the three dialogs (each initialised as it is created; the main one
// opens the MIDI output) and shows the main one.
void createDialogs();

// The message function of accordgen: a box owned by the current dialog,
// captioned "Mbox", whatever owner, caption and type the caller passes.
#include <cstdint>

#include "platform/core/ui_hooks.h"

std::int32_t dialogMessageBox(platform::WindowHandle owner, const char16_t* text, const char16_t* caption,
                              std::uint32_t type);

// Handles the hot keys of a key message on the current dialog (when "Text
// Editing" is off); the loop dispatches the message afterwards.
namespace platform::ui {
struct Message;
}
void handleHotKeys(const platform::ui::Message& message);
