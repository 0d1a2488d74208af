/*
 * Lets the user-interface layer install hooks for message boxes and for draining window messages.
 * Without hooks, a message box is printed to stderr and answered with IDOK, and draining reports
 * 0.
 */
#include "platform/core/ui_hooks.h"

#include <cstdio>
#include <string>

#include "platform/core/text_codec.h"

namespace platform {
namespace {

// Null until a hook is installed; each call checks the hook at the time it runs.
MessageBoxHook messageBoxHook = nullptr;
DrainHook drainHook = nullptr;

std::string narrow(const char16_t* text) {
  if (text == nullptr) return {};
  // Counts units up to the terminating zero.
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return encodeUtf8(text, n);
}

}  // namespace

void installMessageBoxHook(MessageBoxHook hook) { messageBoxHook = hook; }
void installDrainHook(DrainHook hook) { drainHook = hook; }

std::int32_t systemMessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption,
                              std::uint32_t type) {
  if (messageBoxHook != nullptr) return messageBoxHook(owner, text, caption, type);
  const std::string c = narrow(caption);
  const std::string t = narrow(text);
  if (c.empty()) {
    std::fprintf(stderr, "%s\n", t.c_str());
  } else {
    std::fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
  }
  std::fflush(stderr);
  // The stderr fallback never asks the user and always reports IDOK.
  return IDOK;
}

std::int32_t drainPendingMessages(WindowHandle window, std::uint32_t messageId) {
  return drainHook != nullptr ? drainHook(window, messageId) : 0;
}

}  // namespace platform
