#pragma once
// File stretches at a byte offset by UTF-16 name, a little-endian byte source over an open file
// or a memory block, the generator's period count, beeps and plain message boxes.
#include <cstdint>
#include <cstdio>
#include <string>

struct CongruentialGenerator;

// Up to `length` bytes at `offset`; 0 on any failure (a short read at the end is no failure).
int32_t readFileAt(const std::u16string& name, void* destination, int32_t length, int32_t offset);
// Writes `length` bytes at `offset` into an existing file (neither created nor emptied).
bool writeFileAt(const std::u16string& name, const void* data, int32_t length, int32_t offset);

// Bytes read low byte first; at the end of the data every further byte reads as 0.
struct ByteSource {
  bool from_file;
  std::FILE* file;      // not owned
  const uint8_t* data;  // not owned
  int32_t size;
  int32_t pos;
  bool at_end;

  explicit ByteSource(std::FILE* stream);
  ByteSource(const uint8_t* bytes, int32_t byteCount);

  int32_t readByte();
  int32_t read16();
  int32_t read32();
  bool isAtEnd() const;
  // Origin 0 start, 1 current, 2 end. In memory the end counts backwards (size - offset), a
  // target outside 0..size gives 1 and changes nothing; a file seeks as the runtime does.
  int32_t seek(int32_t offset, int32_t origin);
};

// Steps from seed AND mask until the state returns to it (or mask steps were made): the cycle
// length through the seed less one; 0 when the first step returns to it or mask is 0.
uint32_t stepsUntilRepeat(CongruentialGenerator& generator, uint32_t seed);

int32_t beep(int32_t frequency, int32_t duration);
int32_t beepShort();
int32_t messageBeep();
// A plain message box that bypasses the message function.
int32_t ShowMessageBox(const std::u16string& text);
void showEmptyMessage();
void showEmptyMessageBox();
