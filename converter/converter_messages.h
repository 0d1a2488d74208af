#pragma once
// The converter's messages: each builds one text from its pieces with a separator between them
// and shows it through the message function.
#include <cstdint>
#include <string>

#include "platform/core/ui_hooks.h"

// text
void composeMessage(const char* text);
// text, blank, a, blank, b, blank, c
void composeMessage(const char* text, int32_t a, int32_t b, int32_t c);
// text, newline, name
void composeMessage(const char16_t* text, const std::u16string& name);
// text, newline, name, newline, second, newline, number
void composeMessage(const char16_t* text, const std::u16string& name, const char16_t* second, int32_t number);
// text, blank, second
void composeMessage(const char16_t* text, const char16_t* second);

// The converter's message function: the message box goes to standard error as its caption
// (always the program's title), a colon and the text; it never waits.
std::int32_t consoleMessageBox(platform::WindowHandle owner, const char16_t* text, const char16_t* caption,
                               std::uint32_t type);
