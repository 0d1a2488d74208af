// The accords file reader on any bytes: no crash, no read outside the buffer,
// every failure shown with one of the reader's messages, every accord within
// the model's limits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/message.h"
#include "generator/accords/accords_file.h"

namespace {

int messages = 0;

std::int32_t checkMessage(platform::WindowHandle, const char16_t* text, const char16_t*, std::uint32_t) {
  const std::u16string t(text);
  const std::u16string expected[] = {u"Unicode type or daccords header data error in file\nfuzz",
                                     u"Error data format in file\nfuzz"};
  if (t != expected[0] && t != expected[1]) std::abort();
  ++messages;
  return 1;
}

Accord sequence[kMaxSequenceAccords];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MessageCallback = checkMessage;
  messages = 0;
  // A small capacity now and then, so the line-table limit is reached too.
  int count = size > 0 && data[0] == '7' ? 3 : kMaxSequenceAccords;
  const int capacity = count;
  SequenceSettings settings;
  std::u16string comment;
  const bool ok = readAccordsBuffer(data, size, u"fuzz", settings, comment, sequence, count);
  if (ok == (messages != 0)) std::abort();
  if (ok) {
    if (count < 1 || count > capacity) std::abort();
    for (int i = 0; i < count; ++i) {
      const Accord& a = sequence[i];
      if (a.noteCount < 0 || a.noteCount > kMaxAccordNotes || a.name[kAccordNameSize - 1] != 0) std::abort();
      a.dichoticDissonance();
    }
  }
  return 0;
}
