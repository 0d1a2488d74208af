/*
 * Every message is built in a DualString as text, separator, value, and its wide form goes to
 * showMessage, which calls MessageCallback with no owner, no caption and MB_OK.
 */
#include "base/message.h"

#include "base/dual_string.h"

// Replacing this pointer redirects every message, since each function here ends in showMessage.
MessageBoxFunction MessageCallback = platform::systemMessageBox;

void showMessage(const std::u16string& text) { MessageCallback(nullptr, text.c_str(), nullptr, MB_OK); }

void composeMessage(const char16_t* text, std::int32_t value, char16_t separator) {
  DualString message;
  message << text << separator << value;
  showMessage(message.wide());
}

void composeMessage(const char* text, std::int32_t value, char16_t separator) {
  DualString message;
  message << text << separator << value;
  showMessage(message.wide());
}

void composeMessage(const char16_t* text, const char16_t* value, char16_t separator) {
  DualString message;
  message << text << separator << value;
  showMessage(message.wide());
}
