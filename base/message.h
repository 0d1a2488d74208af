#pragma once
// The replaceable message function through which every message is shown.
//
// MessageCallback has the shape of the system message box: (owner window,
// text, caption, style flags) -> button pressed. It starts as the system box
// (platform::systemMessageBox: the dialog layer's box once that is installed,
// else a line on standard error). Each program replaces it once at start-up.
#include <cstdint>
#include <string>

#include "platform/core/ui_hooks.h"

using platform::IDOK;
using platform::MB_OK;

using MessageBoxFunction = std::int32_t (*)(platform::WindowHandle owner, const char16_t* text,
                                            const char16_t* caption, std::uint32_t type);

extern MessageBoxFunction MessageCallback;

// MessageCallback(no owner, text, no caption, MB_OK); its result is not used.
void showMessage(const std::u16string& text);

// Shows text, separator, value (numbers in plain decimal, narrow text widened
// byte by byte) through showMessage.
void composeMessage(const char16_t* text, std::int32_t value, char16_t separator);
void composeMessage(const char* text, std::int32_t value, char16_t separator);
void composeMessage(const char16_t* text, const char16_t* value, char16_t separator);
