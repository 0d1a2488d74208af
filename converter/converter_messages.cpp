/*
 * Each composeMessage builds its text in a DualString and hands the wide form to showMessage.
 * consoleMessageBox is a message function that prints that text to standard error instead of
 * showing a box.
 */
#include "converter/converter_messages.h"

#include <cstdio>

#include "base/dual_string.h"
#include "base/message.h"
#include "converter/converter_options.h"
#include "platform/core/text_codec.h"

void composeMessage(const char* text) {
  DualString s;
  s << text;
  showMessage(s.wide());
}

void composeMessage(const char* text, int32_t a, int32_t b, int32_t c) {
  DualString s;
  s << text << u' ' << a << u' ' << b << u' ' << c;
  showMessage(s.wide());
}

void composeMessage(const char16_t* text, const std::u16string& name) {
  DualString s;
  s << text << u'\n' << name;
  showMessage(s.wide());
}

void composeMessage(const char16_t* text, const std::u16string& name, const char16_t* second, int32_t number) {
  DualString s;
  s << text << u'\n' << name << u'\n' << second << u'\n' << number;
  showMessage(s.wide());
}

void composeMessage(const char16_t* text, const char16_t* second) {
  DualString s;
  s << text << u' ' << second;
  showMessage(s.wide());
}

std::int32_t consoleMessageBox(platform::WindowHandle owner, const char16_t* text, const char16_t* caption,
                               std::uint32_t type) {
  (void)owner;
  (void)caption;
  (void)type;
  // The caption argument is ignored and kConverterCaption is printed in its place, so the line
  // reads "Ambitone Files Converter: " and the text. A null text prints as empty.
  std::string line = platform::encodeUtf8(std::u16string(kConverterCaption)) + ": " +
                     platform::encodeUtf8(std::u16string(text ? text : u"")) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // It returns IDOK at once, as though the user had confirmed the box.
  return IDOK;
}
