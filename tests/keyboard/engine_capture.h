#pragma once
// Test helpers: an output sink that records the engine's messages as hex text,
// and packed input messages from bytes.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "keyboard/voice_engine.h"

namespace keyboard_test {

inline int messageLength(std::uint32_t message) {
  int status = message & 0xFF;
  if (status == 0xC0 || status == 0xD0 || (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) return 2;
  if (status == 0xF1 || status == 0xF3) return 2;
  if (status >= 0xF4) return 1;
  return 3;
}

// "90 3C 64": the bytes a message puts on the wire.
inline std::string hexOf(std::uint32_t message) {
  std::string text;
  char byte[4];
  for (int i = 0; i < messageLength(message); ++i) {
    std::snprintf(byte, sizeof byte, "%02X", (message >> (8 * i)) & 0xFF);
    if (i) text += ' ';
    text += byte;
  }
  return text;
}

struct Capture {
  std::vector<std::uint32_t> messages;

  static void send(void* context, std::uint32_t message) {
    static_cast<Capture*>(context)->messages.push_back(message);
  }
  keyboard::MidiSink sink() { return {&Capture::send, this}; }

  // Messages since the last take, joined by " | ".
  std::string take() {
    std::string text;
    for (std::uint32_t m : messages) {
      if (!text.empty()) text += " | ";
      text += hexOf(m);
    }
    messages.clear();
    return text;
  }
};

inline std::uint32_t pack(int status, int data1 = 0, int data2 = 0) {
  return static_cast<std::uint32_t>(status) | static_cast<std::uint32_t>(data1) << 8 |
         static_cast<std::uint32_t>(data2) << 16;
}

}  // namespace keyboard_test
